// Script face of Vesperin.Extendsion. Byte arrays are Lua strings; the scene-object operations
// are statics taking the object first (Vesperin.Extendsion.IsActive(so)) and take a destroyed
// object as missing. Format takes its arguments separately or as one table.
//
// ToJson writes a Lua value: nil, booleans, numbers (whole numbers as integers) and strings as
// themselves; a table whose keys are exactly 1..n as an array, any other table as an object with
// its keys as text, in sorted order so the same table always gives the same text (an empty table
// is {}); the engine value types (vectors, quaternions, colours, rectangles) as objects of their
// fields. Functions, coroutines and other host objects cannot be written and raise an error, as
// does nesting deeper than 128 levels (which is also where a table containing itself stops).

#include <lua.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/data/json.h"
#include "engine/math/color.h"
#include "engine/math/quaternion.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "engine/scene/scene_object.h"
#include "script/bind.h"
#include "script/engine/value_types.h"
#include "script/engine/engine_state.h"
#include "util/extendsion.h"
#include "util/util_lua.h"

namespace Vesperin {
namespace {

using engine::Handle;
using engine::Json;
using engine::SceneObject;

// A float as the double whose shortest text is the float's own (0.1f writes as 0.1).
double Widen(float f) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  *r.ptr = '\0';
  return std::strtod(buf, nullptr);
}

// The value at idx as T when it is one of the engine's value types.
template <class T>
std::optional<T> ValueOf(lua_State* L, int idx) {
  if (script::Convert<T>::Check(L, idx) != 2) return std::nullopt;
  return script::Convert<T>::Get(L, idx);
}

std::optional<Json> ValueTypeJson(lua_State* L, int idx) {
  Json j = Json::object();
  if (const auto v = ValueOf<engine::Vector2>(L, idx)) {
    j["x"] = Widen(v->x), j["y"] = Widen(v->y);
  } else if (const auto v3 = ValueOf<engine::Vector3>(L, idx)) {
    j["x"] = Widen(v3->x), j["y"] = Widen(v3->y), j["z"] = Widen(v3->z);
  } else if (const auto v4 = ValueOf<engine::Vector4>(L, idx)) {
    j["x"] = Widen(v4->x), j["y"] = Widen(v4->y), j["z"] = Widen(v4->z), j["w"] = Widen(v4->w);
  } else if (const auto q = ValueOf<engine::Quaternion>(L, idx)) {
    j["x"] = Widen(q->x), j["y"] = Widen(q->y), j["z"] = Widen(q->z), j["w"] = Widen(q->w);
  } else if (const auto c = ValueOf<engine::Color>(L, idx)) {
    j["r"] = Widen(c->r), j["g"] = Widen(c->g), j["b"] = Widen(c->b), j["a"] = Widen(c->a);
  } else if (const auto c32 = ValueOf<engine::Color32>(L, idx)) {
    j["r"] = c32->r, j["g"] = c32->g, j["b"] = c32->b, j["a"] = c32->a;
  } else if (const auto r = ValueOf<engine::Rect>(L, idx)) {
    j["x"] = Widen(r->x), j["y"] = Widen(r->y), j["width"] = Widen(r->width), j["height"] = Widen(r->height);
  } else {
    return std::nullopt;
  }
  return j;
}

Json NumberJson(double d) {
  if (script::detail::IsIntegral(d) && std::fabs(d) < std::ldexp(1.0, 63)) return Json(static_cast<int64_t>(d));
  return Json(d);
}

Json ToJsonValue(lua_State* L, int idx, size_t depth);

struct Key {
  std::string text;
  bool number = false;
  double value = 0;
  bool operator<(const Key& o) const { return text < o.text; }
};

Json TableJson(lua_State* L, int idx, size_t depth) {
  std::vector<Key> keys;
  double maxIndex = 0;
  bool array = true;
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    lua_pop(L, 1);
    const int kt = lua_type(L, -1);
    if (kt == LUA_TNUMBER) {
      const double k = lua_tonumber(L, -1);
      if (!(script::detail::IsIntegral(k) && k >= 1)) array = false;
      maxIndex = std::max(maxIndex, k);
      keys.push_back({engine::FormatValue(script::Convert<engine::FormatArg>::Get(L, -1)), true, k});
    } else if (kt == LUA_TSTRING) {
      array = false;
      size_t n = 0;
      const char* s = lua_tolstring(L, -1, &n);
      keys.push_back({std::string(s, n), false, 0});
    } else {
      lua_pop(L, 1);
      throw engine::JsonError(std::string("ToJson: a table key of type ") + lua_typename(L, kt) + " cannot be written");
    }
  }
  // Whole keys 1..n without a gap: n keys whose largest is n.
  if (!keys.empty() && array && maxIndex == static_cast<double>(keys.size())) {
    Json out = Json::array();
    for (size_t i = 1; i <= keys.size(); ++i) {
      lua_rawgeti(L, idx, static_cast<int>(i));
      out.push_back(ToJsonValue(L, lua_gettop(L), depth + 1));
      lua_pop(L, 1);
    }
    return out;
  }
  std::stable_sort(keys.begin(), keys.end());
  Json out = Json::object();
  for (const Key& k : keys) {
    if (k.number) lua_pushnumber(L, k.value);
    else lua_pushlstring(L, k.text.data(), k.text.size());
    lua_rawget(L, idx);
    out[k.text] = ToJsonValue(L, lua_gettop(L), depth + 1);
    lua_pop(L, 1);
  }
  return out;
}

Json ToJsonValue(lua_State* L, int idx, size_t depth) {
  if (depth > engine::kDefaultJsonMaxDepth)
    throw engine::JsonError("ToJson: nested deeper than " + std::to_string(engine::kDefaultJsonMaxDepth) +
                            " levels (does a table contain itself?)");
  if (!lua_checkstack(L, 4)) throw engine::JsonError("ToJson: out of Lua stack");
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL: return Json(nullptr);
    case LUA_TBOOLEAN: return Json(static_cast<bool>(lua_toboolean(L, idx)));
    case LUA_TNUMBER: return NumberJson(lua_tonumber(L, idx));
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, idx, &n);
      return Json(std::string(s, n));
    }
    case LUA_TTABLE: return TableJson(L, idx, depth);
    default:
      if (auto j = ValueTypeJson(L, idx)) return *j;
      break;
  }
  throw engine::JsonError("ToJson: a value of type " + script::detail::TypeOf(L, idx) + " cannot be written");
}

int ToJsonFromLua(lua_State* L) {
  const std::string text = Extendsion::ToJson(ToJsonValue(L, 1, 0));
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// Present but destroyed: a Lua value holding an engine object the engine has destroyed (or whose
// memory is already gone), which a handle conversion could no longer tell from nil.
int IsDestroyedFromLua(lua_State* L) {
  lua_pushboolean(L, !lua_isnoneornil(L, 1) && script::IsNullObject(L, 1));
  return 1;
}

std::string AnyName() { return "any"; }
std::string SceneObjectName() { return "Engine.SceneObject|nil"; }
std::string BooleanName() { return "boolean"; }
std::string StringName() { return "string"; }

std::optional<std::string> Decode(std::optional<std::string_view> bytes) {
  if (!bytes) return std::nullopt;
  return Extendsion::ToUTF8String(engine::AsSpan(*bytes));
}

void BindExtendsion() {
  script::Bind<Extendsion> ext("Vesperin.Extendsion");
  ext.Static("ToUTF8String", &Decode)
      .Static("GetUTF8Bytes", [](std::string_view str) { return Extendsion::GetUTF8Bytes(str); })
      .Static("ToDefaultString",
              [](std::optional<std::string_view> bytes) -> std::optional<std::string> {
                if (!bytes) return std::nullopt;
                return Extendsion::ToDefaultString(engine::AsSpan(*bytes));
              })
      .Static("GetDefaultBytes",
              [](std::optional<std::string_view> bytes) -> std::optional<std::string> {
                if (!bytes) return std::nullopt;
                return Extendsion::GetDefaultBytes(engine::AsSpan(*bytes));
              })
      .Static("ToHexString",
              [](std::optional<std::string_view> data) -> std::optional<std::string> {
                if (!data) return std::nullopt;
                return Extendsion::ToHexString(engine::AsSpan(*data));
              })
      .Static("FromHexString",
              [](std::optional<std::string_view> str) -> std::optional<engine::Bytes> {
                if (!str) return std::nullopt;
                return Extendsion::FromHexString(*str);
              })
      .Static("ToByteSize", [](int64_t val) { return Extendsion::ToByteSize(val); })
      .Static("RemoveSuffix",
              [](std::string_view s, std::string_view suffix) { return Extendsion::RemoveSuffix(s, suffix); })
      .Static("Format",
              [](std::string_view fmt, script::Variadic<engine::FormatArg> args) { return Extendsion::Format(fmt, args); })
      .Static("ToInt", [](std::string_view val) { return Extendsion::ToInt(val); })
      .Static("RandomString", [](int length) { return Extendsion::RandomString(length); })
      .Static("RandomString",
              [](int length, std::string_view chars) { return Extendsion::RandomString(length, chars); })
      .Static("RandomInt", &Extendsion::RandomInt)
      .Static("IsActive", [](Handle<SceneObject> so) { return Extendsion::IsActive(so.Get()); })
      .Static("SetActiveAllChild", [](Handle<SceneObject> so, bool b) { Extendsion::SetActiveAllChild(so.Get(), b); })
      .Static("DestroyAllChild", [](Handle<SceneObject> so) { Extendsion::DestroyAllChild(so.Get()); });

  script::Signature sig;
  sig.params = {&AnyName};
  sig.results = {&StringName};
  script::AddRawStatic(ext.Info(), "ToJson", &ToJsonFromLua, 0, 1, std::move(sig));
  script::Signature destroyed;
  destroyed.params = {&SceneObjectName};
  destroyed.results = {&BooleanName};
  script::AddRawStatic(ext.Info(), "IsDestroyed", &IsDestroyedFromLua, 0, 1, std::move(destroyed));
  script::engine_lua::Prepare(ext.Info());
}

const script::Registrar kExtendsionBindings([] {
  BindExtendsion();
});

}  // namespace
}  // namespace Vesperin
