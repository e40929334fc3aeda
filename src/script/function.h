#pragma once
// script::Function: a Lua function held by the host (a shared registry reference; copies are
// cheap and may be made and dropped on any thread). Calling it runs the function under a
// protected call on the environment's main state; a Lua error comes back as LuaError with the
// message and the traceback. Calls are main-thread only: a call from another thread is refused
// (an assertion in debug builds, an error line in release) and never enters Lua. An empty
// Function means "no callback": calling it does nothing.

#include <lua.hpp>

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/core/log.h"
#include "script/convert.h"
#include "script/reference.h"
#include "script/value.h"

namespace script {

namespace detail {

void RefuseOffThread(const char* what);

// Main thread and a live environment: the state to call on; otherwise null (after logging).
inline lua_State* BeginCall(const Reference& ref) {
  if (!ref) return nullptr;
  if (!engine::Log::IsMainThread()) [[unlikely]] {
    RefuseOffThread("a script function");
    return nullptr;
  }
  return ref.MainState();
}

// Innermost host-to-Lua calls of the main thread, for log stack traces. Fixed size: no allocation.
inline constexpr int kMaxCallDepth = 64;
inline lua_State* gActiveCalls[kMaxCallDepth];
inline int gCallDepth = 0;

// Resets the stack and the record of active host-to-Lua calls when a call ends, however it ends.
class CallScope {
 public:
  CallScope(lua_State* L, int base) noexcept : L_(L), base_(base) {
    if (gCallDepth < kMaxCallDepth) gActiveCalls[gCallDepth] = L;
    ++gCallDepth;
  }
  ~CallScope() {
    lua_settop(L_, base_);
    --gCallDepth;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  lua_State* L_;
  int base_;
};

// After a failed protected call: throws LuaError with the message and the handler's traceback.
[[noreturn]] void ThrowCallError(lua_State* L);
// Protected call with the traceback handler at `handler`; throws LuaError on failure.
inline void PCall(lua_State* L, int nargs, int nresults, int handler) {
  if (lua_pcall(L, nargs, nresults, handler) != 0) [[unlikely]]
    ThrowCallError(L);
}
void PushTracebackHandler(lua_State* L);

template <class R>
struct Results {
  static constexpr int kCount = 1;
  static R Read(lua_State* L, int first) { return Convert<std::remove_cvref_t<R>>::Get(L, first); }
};
template <>
struct Results<void> {
  static constexpr int kCount = 0;
};
template <class... T>
struct Results<std::tuple<T...>> {
  static constexpr int kCount = sizeof...(T);
  static std::tuple<T...> Read(lua_State* L, int first) { return ReadAt(L, first, std::index_sequence_for<T...>{}); }
  template <size_t... I>
  static std::tuple<T...> ReadAt(lua_State* L, int first, std::index_sequence<I...>) {
    return std::tuple<T...>{Convert<std::remove_cvref_t<T>>::Get(L, first + static_cast<int>(I))...};
  }
};

}  // namespace detail

class Function {
 public:
  Function() = default;
  // The function at idx of L (nil gives an empty Function; anything else throws ArgError).
  Function(lua_State* L, int idx);

  [[nodiscard]] bool IsValid() const noexcept { return ref_.IsValid(); }
  explicit operator bool() const noexcept { return IsValid(); }
  void Push(lua_State* L) const { ref_.Push(L); }
  [[nodiscard]] const Reference& Ref() const noexcept { return ref_; }

  // Calls with a list of values and returns all results.
  std::vector<Value> Call(const std::vector<Value>& args) const;
  std::vector<Value> Call(std::initializer_list<Value> args) const { return Call(std::vector<Value>(args)); }

  // Typed call: each argument through Convert, results as R (void, one type, or a std::tuple).
  // Returns R{} when the call is refused or the Function is empty.
  template <class R = void, class... A>
  R Invoke(A&&... args) const {
    lua_State* L = detail::BeginCall(ref_);
    if (!L) {
      if constexpr (!std::is_void_v<R>)
        return R{};
      else
        return;
    }
    const int base = lua_gettop(L);
    detail::CallScope scope(L, base);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_.Box()->Link().tracebackRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_.Ref());
    if constexpr (sizeof...(A) > 16) {
      if (!lua_checkstack(L, static_cast<int>(sizeof...(A)))) throw std::length_error("too many arguments");
    }
    (Convert<std::decay_t<A>>::Push(L, args), ...);
    detail::PCall(L, static_cast<int>(sizeof...(A)), detail::Results<R>::kCount, base + 1);
    if constexpr (!std::is_void_v<R>) return detail::Results<R>::Read(L, base + 2);
  }

  // Same Lua function (main thread).
  friend bool operator==(const Function& a, const Function& b);

 private:
  Reference ref_;
};

template <>
struct Convert<Function> {
  static void Push(lua_State* L, const Function& f) { f.Push(L); }
  static Function Get(lua_State* L, int idx) { return Function(L, idx); }
  static int Check(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TFUNCTION ? 2 : (t <= LUA_TNIL ? 1 : 0);
  }
  static std::string TypeName() { return "function|nil"; }
};

namespace detail {
// Pushes a C closure that calls `call` (arguments on the stack, returns the result count).
void PushNativeFunction(lua_State* L, std::function<int(lua_State*)> call);

template <class... A>
std::string JoinTypes() {
  std::string out;
  int i = 0;
  ((out +=
    (i ? ", " : "") + std::string("a") + std::to_string(i + 1) + ": " + Convert<std::remove_cvref_t<A>>::TypeName(),
    ++i),
   ...);
  return out;
}

template <class R>
std::string ReturnName() {
  if constexpr (std::is_void_v<R>)
    return "";
  else
    return ": " + Convert<std::remove_cvref_t<R>>::TypeName();
}
}  // namespace detail

// Typed callbacks: a Lua function where the host expects std::function<R(A...)> becomes one that
// calls it; a host std::function reaches Lua as a callable function.
template <class R, class... A>
struct Convert<std::function<R(A...)>> {
  static void Push(lua_State* L, const std::function<R(A...)>& fn) {
    if (!fn) {
      lua_pushnil(L);
      return;
    }
    detail::PushNativeFunction(L, [fn](lua_State* S) -> int { return Call(S, fn, std::index_sequence_for<A...>{}); });
  }
  static std::function<R(A...)> Get(lua_State* L, int idx) {
    Function f(L, idx);
    if (!f) return {};
    return [f = std::move(f)](A... args) -> R { return f.template Invoke<R>(std::forward<A>(args)...); };
  }
  static int Check(lua_State* L, int idx) { return Convert<Function>::Check(L, idx); }
  static std::string TypeName() { return "fun(" + detail::JoinTypes<A...>() + ")" + detail::ReturnName<R>(); }

 private:
  template <size_t... I>
  static int Call(lua_State* L, const std::function<R(A...)>& fn, std::index_sequence<I...>) {
    std::tuple<std::remove_cvref_t<A>...> args{Convert<std::remove_cvref_t<A>>::Get(L, static_cast<int>(I) + 1)...};
    if constexpr (std::is_void_v<R>) {
      fn(std::get<I>(args)...);
      return 0;
    } else {
      Convert<std::remove_cvref_t<R>>::Push(L, fn(std::get<I>(args)...));
      return 1;
    }
  }
};

}  // namespace script
