#pragma once
// The one place where C++ failures become Lua errors. A bound call runs inside Boundary(): any
// exception is caught, its message parked in a per-thread buffer, and only after the try block has
// ended (no live C++ frames of the call remain) is the Lua error raised. Lua errors unwinding
// through the call (LuaJIT unwinds with C++-compatible frames) are passed on untouched. Debug
// builds also check that the call left exactly its results on the stack.

#include <lua.hpp>

#include <type_traits>

namespace script::detail {

// Inside a catch block: records the message of the current exception and returns -1; rethrows a
// Lua error. `first` is the stack index of argument #1, for argument messages.
int CaptureException(const char* context, int first);
// Pushes the recorded message and raises it.
int RaisePending(lua_State* L);
[[noreturn]] void StackGuardFailed(const char* context, int expected, int actual);

// `context` is the member's name, or a callable giving it (read only when it is needed).
template <class C, class F>
inline int Boundary(lua_State* L, C context, int first, F&& f) {
  auto name = [&]() -> const char* {
    if constexpr (std::is_invocable_v<C>)
      return context();
    else
      return context;
  };
#ifdef VESPERIN_DEBUG
  const int top = lua_gettop(L);
#endif
  int n;
  try {
    n = f();
  } catch (...) {
    n = CaptureException(name(), first);
  }
  if (n < 0) return RaisePending(L);
#ifdef VESPERIN_DEBUG
  if (lua_gettop(L) != top + n) StackGuardFailed(name(), top + n, lua_gettop(L));
#endif
  return n;
}

}  // namespace script::detail
