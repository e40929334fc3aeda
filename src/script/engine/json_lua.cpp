// Json.Array, Json.Object and Json.Bytes for the scripts (the mapping is json_convert.cpp).

#include <lua.hpp>

#include <memory>
#include <string>

#include "engine/data/json.h"
#include "script/bind.h"
#include "script/engine/json_convert.h"

namespace script {
namespace {

using engine::Json;

// The class pointer must match exactly: no base classes are walked. The result is null for a box
// of another class, and also while T has no bound class, since an empty slot never matches.
template <class T>
const T* ValueOf(const Box* b) {
  const ClassInfo* cls = ClassSlot<T>();
  return cls && b->cls == cls ? static_cast<const T*>(b->ptr) : nullptr;
}

// An array without a value reads as one shared empty array, so callers can take a reference
// without testing for null. The reference is good only as long as the wrapper keeps its value.
const Json& Of(const JsonArray& a) {
  static const Json empty = Json::array();
  return a.value ? *a.value : empty;
}
const Json& Of(const JsonObject& o) {
  static const Json empty = Json::object();
  return o.value ? *o.value : empty;
}

// arr[i] (from 1) and obj.name: nil when there is no such element or member.
int ArrayIndex(lua_State* L) {
  const Box* b = detail::ToBox(L, 1);
  const auto* a = b ? ValueOf<JsonArray>(b) : nullptr;
  if (!a || lua_type(L, 2) != LUA_TNUMBER) {
    lua_pushnil(L);
    return 1;
  }
  const double i = lua_tonumber(L, 2);
  const Json& v = Of(*a);
  // The checks come before the cast, because converting a negative or too large double to size_t
  // is undefined. With three elements, 3 reads v[2], while 0, 2.5 and 4 give nil.
  if (!detail::IsIntegral(i) || i < 1 || i > static_cast<double>(v.size())) {
    lua_pushnil(L);
    return 1;
  }
  PushJsonToken(L, v[static_cast<size_t>(i) - 1]);
  return 1;
}

int ObjectIndex(lua_State* L) {
  const Box* b = detail::ToBox(L, 1);
  const auto* o = b ? ValueOf<JsonObject>(b) : nullptr;
  // Testing for a real string first matters: lua_tolstring would turn a number key into a string
  // in place on the stack.
  if (!o || lua_type(L, 2) != LUA_TSTRING) {
    lua_pushnil(L);
    return 1;
  }
  size_t n = 0;
  const char* k = lua_tolstring(L, 2, &n);
  const Json& v = Of(*o);
  // The key is built with its length, so a name with an embedded zero byte is still found.
  auto it = v.find(std::string(k, n));
  if (it == v.end()) {
    lua_pushnil(L);
    return 1;
  }
  PushJsonToken(L, *it);
  return 1;
}

// Pushes plain Lua values; errors stay C++ exceptions until the binding boundary.
struct Plain {
  std::shared_ptr<const Json> value;
};

}  // namespace

// Only Push does work, because Plain is just a return type of the ToLua methods. The
// specialization has to stand outside the unnamed namespace and ahead of the bindings that use it.
template <>
struct Convert<Plain> {
  static void Push(lua_State* L, const Plain& p) { PushJsonPlain(L, p.value ? *p.value : Json()); }
  static Plain Get(lua_State*, int) { return {}; }
  static int Check(lua_State*, int) { return 0; }
  static std::string TypeName() { return "table"; }
};

namespace {

const Registrar kJsonBindings([] {
  Bind<JsonBytes>("Json.Bytes")
      .Factory([](std::string_view s) { return std::make_shared<JsonBytes>(JsonBytes{engine::ToBytes(s)}); })
      .Property("Count", [](const JsonBytes& b) { return static_cast<double>(b.bytes.size()); })
      .Method("ToLua", [](const JsonBytes& b) { return b.bytes; })
      .Method("ToString", [](const JsonBytes& b) { return engine::ToText(b.bytes); });
  auto array = Bind<JsonArray>("Json.Array");
  array.Property("Count", [](const JsonArray& a) { return static_cast<double>(Of(a).size()); })
      .Method("ToLua", [](const JsonArray& a) { return Plain{a.value}; })
      .Method("ToString", [](const JsonArray& a) { return engine::WriteJson(Of(a)); });
  array.Info().indexFallback = &ArrayIndex;
  auto object = Bind<JsonObject>("Json.Object");
  object.Property("Count", [](const JsonObject& o) { return static_cast<double>(Of(o).size()); })
      .Method("ToLua", [](const JsonObject& o) { return Plain{o.value}; })
      .Method("ToString", [](const JsonObject& o) { return engine::WriteJson(Of(o)); });
  object.Info().indexFallback = &ObjectIndex;
});

}  // namespace
}  // namespace script
