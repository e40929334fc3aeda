#pragma once
// A dynamic script value: nil, boolean, number, string (bytes allowed) held by copy, or a Lua
// table, function or userdata held through a registry Reference, or a host value of any
// convertible C++ type held until it is pushed. Used where the host passes "a list of values".

#include <lua.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "script/convert.h"
#include "script/reference.h"

namespace script {

class Value {
 public:
  enum class Type { Nil, Boolean, Number, String, Reference, Host };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : type_(Type::Boolean), b_(b) {}
  template <class T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) Value(T n)
      : type_(Type::Number), n_(static_cast<double>(n)) {}
  Value(std::string s) : type_(Type::String), s_(std::move(s)) {}
  Value(std::string_view s) : type_(Type::String), s_(s) {}
  Value(const char* s) : type_(Type::String), s_(s ? s : "") {}
  explicit Value(Reference ref) : type_(ref ? Type::Reference : Type::Nil), ref_(std::move(ref)) {}

  // Any value Convert<T> can push (host objects, lists, maps...), pushed when the value is used.
  template <class T>
  static Value Host(T v) {
    Value out;
    out.type_ = Type::Host;
    out.host_ = std::make_shared<const std::function<void(lua_State*)>>(
        [v = std::move(v)](lua_State* L) { Convert<std::decay_t<T>>::Push(L, v); });
    return out;
  }

  static Value FromStack(lua_State* L, int idx);
  void Push(lua_State* L) const;

  [[nodiscard]] Type GetType() const noexcept { return type_; }
  [[nodiscard]] bool IsNil() const noexcept { return type_ == Type::Nil; }
  [[nodiscard]] bool IsBoolean() const noexcept { return type_ == Type::Boolean; }
  [[nodiscard]] bool IsNumber() const noexcept { return type_ == Type::Number; }
  [[nodiscard]] bool IsString() const noexcept { return type_ == Type::String; }
  // The Lua type (LUA_TTABLE, LUA_TFUNCTION...) of a referenced value; LUA_TNONE otherwise.
  [[nodiscard]] int ReferenceType() const;

  [[nodiscard]] bool AsBool() const noexcept { return type_ == Type::Boolean ? b_ : type_ != Type::Nil; }
  [[nodiscard]] double AsNumber() const noexcept { return type_ == Type::Number ? n_ : 0.0; }
  [[nodiscard]] int64_t AsInteger() const noexcept { return static_cast<int64_t>(AsNumber()); }
  [[nodiscard]] const std::string& AsString() const noexcept { return s_; }
  [[nodiscard]] const Reference& Ref() const noexcept { return ref_; }

  // Converts through the Lua state of a referenced value (main thread), or directly for plain
  // values. Throws ArgError when the value does not fit T.
  template <class T>
  [[nodiscard]] T As() const;

 private:
  Type type_ = Type::Nil;
  bool b_ = false;
  double n_ = 0;
  std::string s_;
  Reference ref_;
  std::shared_ptr<const std::function<void(lua_State*)>> host_;
};

namespace detail {
// A scratch state for converting plain values that have no state of their own.
lua_State* ScratchState();
}  // namespace detail

template <class T>
T Value::As() const {
  lua_State* L = type_ == Type::Reference ? ref_.MainState() : detail::ScratchState();
  if (!L) throw ArgError(1, Convert<T>::TypeName(), "a value of a closed environment");
  int top = lua_gettop(L);
  Push(L);
  struct Reset {
    lua_State* L;
    int top;
    ~Reset() { lua_settop(L, top); }
  } reset{L, top};
  return Convert<T>::Get(L, -1);
}

template <>
struct Convert<Value> {
  static void Push(lua_State* L, const Value& v) { v.Push(L); }
  static Value Get(lua_State* L, int idx) { return Value::FromStack(L, idx); }
  static int Check(lua_State*, int) { return 1; }
  static std::string TypeName() { return "any"; }
};

}  // namespace script
