#pragma once
// The engine's value types (Engine.Vector2/3/4, Engine.Quaternion, Engine.Color, Engine.Color32,
// Engine.Rect) as LuaJIT FFI structs with metatypes: the JIT compiles their fields, operators and
// pure methods inline, and a temporary it can sink allocates nothing. The layouts equal the C++
// structs, so the boundary copies the bytes. A cdata is taken for one of these types only when its
// ctype id is the one this state gave the type; any other cdata (a pointer, a script's own struct
// of the same shape) is refused like any wrong argument.
//
// The members the Lua side does not write itself (quaternion rotations, rectangle queries...) are
// the bound C++ members of the class description, called with the cdata as their object.

#include <lua.hpp>

#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/math/math.h"
#include "script/class_info.h"
#include "script/convert.h"
#include "script/lua_error.h"

namespace script {

namespace ffi_values {

enum Kind : int { kVector2, kVector3, kVector4, kQuaternion, kColor, kColor32, kRect, kKindCount };

template <class T>
constexpr Kind KindOf() {
  if constexpr (std::is_same_v<T, engine::Vector2>)
    return kVector2;
  else if constexpr (std::is_same_v<T, engine::Vector3>)
    return kVector3;
  else if constexpr (std::is_same_v<T, engine::Vector4>)
    return kVector4;
  else if constexpr (std::is_same_v<T, engine::Quaternion>)
    return kQuaternion;
  else if constexpr (std::is_same_v<T, engine::Color>)
    return kColor;
  else if constexpr (std::is_same_v<T, engine::Color32>)
    return kColor32;
  else
    return kRect;
}

// The bytes of the value at idx when it is a `kind` cdata of this state; null otherwise.
[[nodiscard]] void* Payload(lua_State* L, int idx, Kind kind) noexcept;
// Pushes a new zeroed value of `kind` and returns its bytes.
void* PushNew(lua_State* L, Kind kind);
// Marks a class description as the value class of `kind` (see class_info.h); `operators` are
// the metamethods written in C++ (the Lua side replaces the hot ones).
void MakeValueClass(ClassInfo& info, Kind kind, std::vector<std::pair<std::string, lua_CFunction>> operators);

}  // namespace ffi_values

template <class T>
struct Convert<T, std::enable_if_t<detail::IsFfiValue<T>::value>> {
  static_assert(std::is_trivially_copyable_v<T>);
  static constexpr ffi_values::Kind kKind = ffi_values::KindOf<T>();

  static void Push(lua_State* L, const T& v) { std::memcpy(ffi_values::PushNew(L, kKind), &v, sizeof(T)); }
  static T Get(lua_State* L, int idx) {
    if (const void* p = ffi_values::Payload(L, idx, kKind)) {
      T v;
      std::memcpy(&v, p, sizeof(T));
      return v;
    }
    throw ArgError(idx, TypeName(), detail::TypeOf(L, idx));
  }
  // The value itself, for methods that change it in place.
  static T* Self(lua_State* L, int idx) { return static_cast<T*>(ffi_values::Payload(L, idx, kKind)); }
  static int Check(lua_State* L, int idx) { return ffi_values::Payload(L, idx, kKind) ? 2 : 0; }
  static std::string TypeName() {
    const ClassInfo* c = ClassSlot<T>();
    return c ? c->name : "cdata";
  }
};

}  // namespace script
