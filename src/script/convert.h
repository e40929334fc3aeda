#pragma once
// Conversions between C++ values and Lua values. Convert<T> has, for every supported T:
//   Push(L, v)       pushes one Lua value
//   Get(L, idx)      reads the value at idx or throws ArgError
//   Check(L, idx)    0 no match, 1 convertible, 2 exact (overload choice)
//   TypeName()       the Lua type name for annotations
// Numbers, booleans and strings map directly; engine::Bytes is a Lua string; vectors are 1-based
// sequences; maps are tables; std::optional and null pointers are nil; enumerations are integers.
// Every other class type is a bound class: objects live in a Box userdata (see below).

#include <lua.hpp>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/object.h"
#include "script/class_info.h"
#include "script/lua_error.h"

namespace engine {
struct Vector2;
struct Vector3;
struct Vector4;
struct Quaternion;
struct Color;
struct Color32;
struct Rect;
}  // namespace engine

namespace script {

namespace detail {
// The engine's value types reach Lua as LuaJIT FFI structs; their conversions are in
// script/engine/value_types.h, which every file converting them must include.
template <class T>
struct IsFfiValue : std::false_type {};
template <class T>
requires(std::is_same_v<T, engine::Vector2> || std::is_same_v<T, engine::Vector3> ||
         std::is_same_v<T, engine::Vector4> || std::is_same_v<T, engine::Quaternion> ||
         std::is_same_v<T, engine::Color> || std::is_same_v<T, engine::Color32> ||
         std::is_same_v<T, engine::Rect>) struct IsFfiValue<T> : std::true_type {
};
}  // namespace detail

// The userdata behind every bound object. Host objects keep `strong`; engine objects only `weak`,
// so a destroyed engine object reads as missing. `ptr` is the object as `cls`'s C++ type; casts
// to bases go through ClassInfo::toBase. The magic word and the exact size tell our userdata from
// anyone else's.
struct Box {
  static constexpr uint32_t kMagic = 0x56455350;
  uint32_t magic = kMagic;
  bool engine = false;
  const ClassInfo* cls = nullptr;
  void* ptr = nullptr;
  std::shared_ptr<void> strong;
  std::weak_ptr<engine::Object> weak;
};

namespace detail {

[[nodiscard]] inline Box* ToBox(lua_State* L, int idx) noexcept {
  void* p = lua_touserdata(L, idx);
  if (!p || lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) != sizeof(Box)) return nullptr;
  Box* b = static_cast<Box*>(p);
  return b->magic == Box::kMagic ? b : nullptr;
}

// Walks from the box's class to `target`; null when `target` is not the class or one of its bases.
[[nodiscard]] inline void* Upcast(const ClassInfo* from, void* p, const ClassInfo* target) noexcept {
  while (from && from != target) {
    p = from->toBase ? from->toBase(p) : p;
    from = from->base;
  }
  return from ? p : nullptr;
}

// The kind of Lua value at idx, naming the class for bound objects.
[[nodiscard]] std::string TypeOf(lua_State* L, int idx);

// Pushes a Box for an object, reusing the live userdata of the same object (identity cache).
void PushObject(lua_State* L, const ClassInfo* cls, void* ptr, const void* identity, std::shared_ptr<void> strong,
                std::weak_ptr<engine::Object> weak);

[[noreturn]] void ThrowUnbound(const std::type_info& type);
[[noreturn]] void ThrowDestroyed(const ClassInfo* cls);

// Most-derived class and pointer of a polymorphic object, when that class is bound.
template <class T>
inline const ClassInfo* Refine(T* p, void*& out) {
  if constexpr (std::is_polymorphic_v<T>) {
    const std::type_info& dyn = typeid(*p);
    if (dyn != typeid(T)) {
      if (const ClassInfo* c = ClassRegistry::Find(std::type_index(dyn))) {
        out = dynamic_cast<void*>(const_cast<std::remove_cv_t<T>*>(p));
        return c;
      }
    }
  }
  out = const_cast<std::remove_cv_t<T>*>(p);
  const ClassInfo* c = ClassSlot<std::remove_cv_t<T>>();
  if (!c) ThrowUnbound(typeid(T));
  return c;
}

template <class T>
inline const void* IdentityOf(T* p) {
  if constexpr (std::is_polymorphic_v<T>) return dynamic_cast<const void*>(p);
  return p;
}

template <class T>
void PushShared(lua_State* L, const std::shared_ptr<T>& sp) {
  if (!sp) {
    lua_pushnil(L);
    return;
  }
  void* ptr = nullptr;
  const ClassInfo* cls = Refine(sp.get(), ptr);
  if constexpr (std::is_base_of_v<engine::Object, T>) {
    PushObject(L, cls, ptr, IdentityOf(sp.get()), nullptr,
               std::weak_ptr<engine::Object>(
                   std::static_pointer_cast<engine::Object>(std::const_pointer_cast<std::remove_cv_t<T>>(sp))));
  } else {
    PushObject(L, cls, ptr, IdentityOf(sp.get()), std::const_pointer_cast<std::remove_cv_t<T>>(sp), {});
  }
}

// The object at idx as T* (null for nil when allowed). Engine objects must be alive.
template <class T>
T* GetObject(lua_State* L, int idx, bool allowNil) {
  const ClassInfo* target = ClassSlot<T>();
  if (allowNil && lua_isnoneornil(L, idx)) return nullptr;
  Box* b = ToBox(L, idx);
  void* p = (b && target) ? Upcast(b->cls, b->ptr, target) : nullptr;
  if (!p) throw ArgError(idx, target ? target->name : std::string(typeid(T).name()), TypeOf(L, idx));
  if (b->engine) {
    auto sp = b->weak.lock();
    if (!sp || sp->IsDestroyed()) ThrowDestroyed(b->cls);
  }
  return static_cast<T*>(p);
}

template <class T>
int CheckObject(lua_State* L, int idx) {
  Box* b = ToBox(L, idx);
  const ClassInfo* target = ClassSlot<T>();
  if (!b || !target) return 0;
  if (b->cls == target) return 2;
  return b->cls->DerivesFrom(target) ? 1 : 0;
}

template <class T>
std::string ClassName() {
  const ClassInfo* c = ClassSlot<T>();
  return c ? c->name : "userdata";
}

// Whole-number test without a libm call (it sits on the path of every integer argument): every
// double of magnitude 2^52 or more is whole.
[[nodiscard]] inline bool IsIntegral(double d) noexcept {
  if (!(d == d) || d == HUGE_VAL || d == -HUGE_VAL) return false;
  if (d >= 4503599627370496.0 || d <= -4503599627370496.0) return true;
  return static_cast<double>(static_cast<int64_t>(d)) == d;
}
// What an integer parameter got instead: "number nan", "number 1e+20 (out of range)".
[[nodiscard]] std::string BadIntegerText(double d);
[[nodiscard]] constexpr double TwoTo(int n) noexcept {
  double x = 1.0;
  for (int i = 0; i < n; ++i) x *= 2.0;
  return x;
}

}  // namespace detail

// Bound classes: everything without a specialisation below.
template <class T, class Enable = void>
struct Convert {
  static_assert(std::is_class_v<T>, "no Lua conversion for this type");
  static_assert(!detail::IsFfiValue<T>::value, "include script/engine/value_types.h to convert engine value types");
  static constexpr bool kObject = true;

  static void Push(lua_State* L, const T& v) {
    if constexpr (std::is_base_of_v<engine::Object, T>) {
      auto sp = std::static_pointer_cast<T>(const_cast<T&>(v).shared_from_this());
      detail::PushShared(L, sp);
    } else if constexpr (std::is_copy_constructible_v<T>) {
      detail::PushShared(L, std::make_shared<T>(v));
    } else {
      static_assert(std::is_copy_constructible_v<T>, "return a shared_ptr for non-copyable host objects");
    }
  }
  static T& Get(lua_State* L, int idx) { return *detail::GetObject<T>(L, idx, false); }
  static int Check(lua_State* L, int idx) { return detail::CheckObject<T>(L, idx); }
  static std::string TypeName() { return detail::ClassName<T>(); }
};

template <class T>
concept BoundObject = requires {
  Convert<T>::kObject;
};

template <>
struct Convert<bool> {
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
  static bool Get(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t == LUA_TBOOLEAN) return lua_toboolean(L, idx);
    if (t <= LUA_TNIL) return false;
    throw ArgError(idx, "boolean", detail::TypeOf(L, idx));
  }
  static int Check(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TBOOLEAN ? 2 : (t <= LUA_TNIL ? 1 : 0);
  }
  static std::string TypeName() { return "boolean"; }
};

template <class T>
struct Convert<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  // 2^digits is exact in a double, unlike max() of 64-bit types.
  static constexpr double kLow = static_cast<double>(std::numeric_limits<T>::min());
  static constexpr double kHigh = detail::TwoTo(std::numeric_limits<T>::digits);
  // Numeric strings convert as they do in Lua arithmetic; one API call on the common path. A
  // fraction converts toward zero, as an explicit numeric cast does (scripts pass results of "/");
  // NaN, infinities and values whose whole part leaves the type's range are errors.
  static T Get(lua_State* L, int idx) {
    const double d = lua_tonumber(L, idx);
    if (d != 0 && d >= kLow && d < kHigh) [[likely]]
      return static_cast<T>(d);
    return GetRest(L, idx, d);
  }
  // Zero (which a non-number also reads as), the range edges and the errors, off the hot path.
  [[gnu::noinline]] static T GetRest(lua_State* L, int idx, double d) {
    if (d != 0 || lua_type(L, idx) == LUA_TNUMBER) {
      if (d >= kLow && d < kHigh) return static_cast<T>(d);
      // Fractions just below the minimum still truncate into range (-0.5 is 0 for unsigned).
      if (d > kLow - 1.0 && d < kLow) return std::numeric_limits<T>::min();
      throw ArgError(idx, "integer", detail::BadIntegerText(d));
    }
    throw ArgError(idx, "integer", detail::TypeOf(L, idx));
  }
  // A whole number matches exactly; a fraction converts, so a floating-point overload wins it.
  static int Check(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TNUMBER) return 0;
    return detail::IsIntegral(lua_tonumber(L, idx)) ? 2 : 1;
  }
  static std::string TypeName() { return "integer"; }
};

template <class T>
struct Convert<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static T Get(lua_State* L, int idx) {
    double d = lua_tonumber(L, idx);
    if (d != 0 || lua_type(L, idx) == LUA_TNUMBER) return static_cast<T>(d);
    throw ArgError(idx, "number", detail::TypeOf(L, idx));
  }
  // An integral number prefers an integer overload.
  static int Check(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TNUMBER) return 0;
    return detail::IsIntegral(lua_tonumber(L, idx)) ? 1 : 2;
  }
  static std::string TypeName() { return "number"; }
};

namespace detail {
[[nodiscard]] std::string EnumName(const std::type_info& type);
}

template <class T>
struct Convert<T, std::enable_if_t<std::is_enum_v<T>>> {
  using U = std::underlying_type_t<T>;
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(static_cast<U>(v))); }
  static T Get(lua_State* L, int idx) { return static_cast<T>(Convert<U>::Get(L, idx)); }
  static int Check(lua_State* L, int idx) { return Convert<U>::Check(L, idx); }
  static std::string TypeName() { return detail::EnumName(typeid(T)); }
};

template <>
struct Convert<std::string> {
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string Get(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
      size_t n = 0;
      const char* s = lua_tolstring(L, idx, &n);
      return std::string(s, n);
    }
    throw ArgError(idx, "string", detail::TypeOf(L, idx));
  }
  static int Check(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TSTRING ? 2 : (t == LUA_TNUMBER ? 1 : 0);
  }
  static std::string TypeName() { return "string"; }
};

// Valid while the argument stays on the Lua stack, which holds for the length of a bound call.
template <>
struct Convert<std::string_view> {
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string_view Get(lua_State* L, int idx) {
    if (lua_type(L, idx) == LUA_TSTRING) {
      size_t n = 0;
      const char* s = lua_tolstring(L, idx, &n);
      return std::string_view(s, n);
    }
    throw ArgError(idx, "string", detail::TypeOf(L, idx));
  }
  static int Check(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING ? 2 : 0; }
  static std::string TypeName() { return "string"; }
};

namespace detail {

// A string argument that may be nil or left out, which reads as empty.
struct StringOrNil {
  static std::optional<std::string_view> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return std::nullopt;
    return Convert<std::string_view>::Get(L, idx);
  }
  static int Check(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TSTRING ? 2 : (t <= LUA_TNIL ? 1 : 0);
  }
  static std::string TypeName() { return "string"; }
};

}  // namespace detail

template <>
struct Convert<const char*> : detail::StringOrNil {
  static void Push(lua_State* L, const char* v) {
    if (v)
      lua_pushstring(L, v);
    else
      lua_pushnil(L);
  }
  static const char* Get(lua_State* L, int idx) {
    const std::optional<std::string_view> s = StringOrNil::Get(L, idx);
    return s ? s->data() : nullptr;
  }
};

template <>
struct Convert<engine::Bytes> : detail::StringOrNil {
  static void Push(lua_State* L, const engine::Bytes& v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
  static engine::Bytes Get(lua_State* L, int idx) {
    const std::optional<std::string_view> s = StringOrNil::Get(L, idx);
    if (!s) return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(s->data());
    return engine::Bytes(bytes, bytes + s->size());
  }
};

template <>
struct Convert<std::nullptr_t> {
  static void Push(lua_State* L, std::nullptr_t) { lua_pushnil(L); }
  static std::nullptr_t Get(lua_State*, int) { return nullptr; }
  static int Check(lua_State* L, int idx) { return lua_isnoneornil(L, idx) ? 2 : 0; }
  static std::string TypeName() { return "nil"; }
};

template <class T>
struct Convert<std::optional<T>> {
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v)
      Convert<T>::Push(L, *v);
    else
      lua_pushnil(L);
  }
  static std::optional<T> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return std::nullopt;
    return std::optional<T>(Convert<T>::Get(L, idx));
  }
  static int Check(lua_State* L, int idx) { return lua_isnoneornil(L, idx) ? 2 : Convert<T>::Check(L, idx); }
  static std::string TypeName() { return Convert<T>::TypeName() + "|nil"; }
};

namespace detail {
// Index of a table argument after the element conversions may have pushed values.
[[nodiscard]] inline int Absolute(lua_State* L, int idx) {
  return idx > 0 || idx <= LUA_REGISTRYINDEX ? idx : lua_gettop(L) + idx + 1;
}
}  // namespace detail

template <class T, class A>
struct Convert<std::vector<T, A>, std::enable_if_t<!std::is_same_v<std::vector<T, A>, engine::Bytes>>> {
  static void Push(lua_State* L, const std::vector<T, A>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    int i = 1;
    for (const auto& e : v) {
      Convert<T>::Push(L, e);
      lua_rawseti(L, -2, i++);
    }
  }
  static std::vector<T, A> Get(lua_State* L, int idx) {
    idx = detail::Absolute(L, idx);
    if (lua_isnoneornil(L, idx)) return {};
    if (lua_type(L, idx) != LUA_TTABLE) throw ArgError(idx, TypeName(), detail::TypeOf(L, idx));
    std::vector<T, A> out;
    size_t n = lua_objlen(L, idx);
    out.reserve(n);
    for (size_t i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, static_cast<int>(i));
      try {
        out.push_back(Convert<T>::Get(L, -1));
      } catch (const ArgError& e) {
        lua_pop(L, 1);
        throw ArgError(idx, TypeName(), "a table whose item " + std::to_string(i) + " is " + e.what());
      }
      lua_pop(L, 1);
    }
    return out;
  }
  static int Check(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TTABLE ? 2 : (t <= LUA_TNIL ? 1 : 0);
  }
  static std::string TypeName() { return Convert<T>::TypeName() + "[]"; }
};

namespace detail {
template <class M, class K, class V>
struct MapConvert {
  static void Push(lua_State* L, const M& m) {
    lua_createtable(L, 0, static_cast<int>(m.size()));
    for (const auto& [k, v] : m) {
      Convert<K>::Push(L, k);
      Convert<V>::Push(L, v);
      lua_rawset(L, -3);
    }
  }
  static M Get(lua_State* L, int idx) {
    idx = Absolute(L, idx);
    if (lua_isnoneornil(L, idx)) return {};
    if (lua_type(L, idx) != LUA_TTABLE) throw ArgError(idx, TypeName(), TypeOf(L, idx));
    M out;
    lua_pushnil(L);
    while (lua_next(L, idx)) {
      try {
        out.emplace(Convert<K>::Get(L, -2), Convert<V>::Get(L, -1));
      } catch (const ArgError& e) {
        lua_pop(L, 2);
        throw ArgError(idx, TypeName(), std::string("a table with an entry of ") + e.what());
      }
      lua_pop(L, 1);
    }
    return out;
  }
  static int Check(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TTABLE ? 2 : (t <= LUA_TNIL ? 1 : 0);
  }
  static std::string TypeName() { return "table<" + Convert<K>::TypeName() + ", " + Convert<V>::TypeName() + ">"; }
};
}  // namespace detail

template <class K, class V, class C, class A>
struct Convert<std::map<K, V, C, A>> : detail::MapConvert<std::map<K, V, C, A>, K, V> {};
template <class K, class V, class H, class E, class A>
struct Convert<std::unordered_map<K, V, H, E, A>> : detail::MapConvert<std::unordered_map<K, V, H, E, A>, K, V> {};

template <class T>
struct Convert<std::shared_ptr<T>> {
  static void Push(lua_State* L, const std::shared_ptr<T>& v) { detail::PushShared(L, v); }
  static std::shared_ptr<T> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return nullptr;
    T* p = detail::GetObject<std::remove_cv_t<T>>(L, idx, false);
    Box* b = detail::ToBox(L, idx);
    if (b->engine) return std::shared_ptr<T>(b->weak.lock(), p);
    return std::shared_ptr<T>(b->strong, p);
  }
  static int Check(lua_State* L, int idx) {
    return lua_isnoneornil(L, idx) ? 1 : detail::CheckObject<std::remove_cv_t<T>>(L, idx);
  }
  static std::string TypeName() { return detail::ClassName<std::remove_cv_t<T>>() + "|nil"; }
};

// Engine objects by weak handle. A destroyed object converts to a null handle instead of an error,
// so a null test can take it.
template <class T>
struct Convert<engine::Handle<T>> {
  static void Push(lua_State* L, const engine::Handle<T>& h) { detail::PushShared(L, h.Lock()); }
  static engine::Handle<T> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return {};
    Box* b = detail::ToBox(L, idx);
    const ClassInfo* target = ClassSlot<T>();
    if (b && b->engine && std::is_same_v<T, engine::Object>)
      return engine::Handle<T>(std::static_pointer_cast<T>(b->weak.lock()));
    void* p = (b && b->engine && target) ? detail::Upcast(b->cls, b->ptr, target) : nullptr;
    if (!p) throw ArgError(idx, detail::ClassName<T>(), detail::TypeOf(L, idx));
    auto sp = b->weak.lock();
    if (!sp) return {};
    return engine::Handle<T>(std::shared_ptr<T>(sp, static_cast<T*>(p)));
  }
  static int Check(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return 1;
    if (std::is_same_v<T, engine::Object>) {
      Box* b = detail::ToBox(L, idx);
      return b && b->engine ? 2 : 0;
    }
    return detail::CheckObject<T>(L, idx);
  }
  static std::string TypeName() { return detail::ClassName<T>() + "|nil"; }
};

// Raw pointers: arguments (nil is null) and results of engine objects or of shared host objects.
template <class T>
struct Convert<T*, std::enable_if_t<std::is_class_v<T> && BoundObject<std::remove_cv_t<T>>>> {
  using D = std::remove_cv_t<T>;
  static void Push(lua_State* L, T* v) {
    if (!v) {
      lua_pushnil(L);
    } else if constexpr (std::is_base_of_v<engine::Object, D> ||
                         std::is_base_of_v<std::enable_shared_from_this<D>, D>) {
      detail::PushShared(L, std::static_pointer_cast<D>(const_cast<D*>(v)->shared_from_this()));
    } else {
      static_assert(std::is_base_of_v<engine::Object, D>, "raw pointers of unowned host objects cannot reach Lua");
    }
  }
  static T* Get(lua_State* L, int idx) { return detail::GetObject<D>(L, idx, true); }
  static int Check(lua_State* L, int idx) { return lua_isnoneornil(L, idx) ? 1 : detail::CheckObject<D>(L, idx); }
  static std::string TypeName() { return detail::ClassName<D>() + "|nil"; }
};

// True when the object at idx is nil, not a bound object, or a destroyed engine object.
[[nodiscard]] bool IsNullObject(lua_State* L, int idx);

}  // namespace script
