// The Lua/JSON mapping of json_convert.h.

#include <lua.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/math/color.h"
#include "engine/math/quaternion.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "script/engine/json_convert.h"
#include "script/engine/value_types.h"
#include "script/modules/builtin_modules.h"

namespace script {
namespace {

using engine::Json;

// Limits both directions, Walk and PushPlain. The outermost value has depth 0 and just a greater
// depth is refused, so a value at exactly this depth still passes.
constexpr size_t kMaxDepth = engine::kDefaultJsonMaxDepth;

// A float as the double whose shortest text is the float's own (0.1f writes as 0.1).
double Widen(float f) {
  char buf[32];
  // The shortest text that reads back as the same float is parsed again as a double. A plain cast
  // of 0.1f would give 0.10000000149011612, while going through "0.1" gives 0.1. The terminator
  // below is needed because to_chars writes none and strtod reads up to one.
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  *r.ptr = '\0';
  return std::strtod(buf, nullptr);
}

template <class T>
const T* BoxOf(const Box* b) {
  // Classes are compared by identity, so an object of a derived class does not match. Without a
  // registered class for T the result is null.
  const ClassInfo* cls = ClassSlot<T>();
  return cls && b->cls == cls ? static_cast<const T*>(b->ptr) : nullptr;
}

// The value at idx as T when it is one of the engine's value types.
template <class T>
std::optional<T> ValueOf(lua_State* L, int idx) {
  // Accepts the full score alone; a weaker match counts as none, so the next value type gets its
  // turn.
  if (Convert<T>::Check(L, idx) != 2) return std::nullopt;
  return Convert<T>::Get(L, idx);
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

// The tokens of the scripts: Json.Bytes, Json.Array, Json.Object.
std::optional<Json> TokenJson(const Box* b) {
  // Each token is copied out of its userdata. An array or object view without a value is written
  // as an empty one.
  if (const auto* bytes = BoxOf<JsonBytes>(b)) return Json::binary(bytes->bytes);
  if (const auto* a = BoxOf<JsonArray>(b)) return a->value ? *a->value : Json::array();
  if (const auto* o = BoxOf<JsonObject>(b)) return o->value ? *o->value : Json::object();
  return std::nullopt;
}

Json NumberJson(double d) {
  // The bound is strict because 2^63 does not fit int64_t and casting it would be undefined. So
  // 3.0 becomes the integer 3, 2.5 stays a float, and 1e19, though whole, stays a float too.
  if (detail::IsIntegral(d) && std::fabs(d) < std::ldexp(1.0, 63)) return Json(static_cast<int64_t>(d));
  return Json(d);
}

std::string NumberKey(double d) {
  // Keys follow the same rule as values: 1.0 becomes "1" and 1.5 becomes "1.5".
  if (detail::IsIntegral(d) && std::fabs(d) < std::ldexp(1.0, 63)) return std::to_string(static_cast<int64_t>(d));
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

Json Walk(lua_State* L, int idx, size_t depth);

// Keeps the original number beside its text, because the table has to be read again with the key
// it was stored under: looking up "1" does not find the value at 1. Sorting goes by text, so "10"
// comes before "2".
struct Key {
  std::string text;
  bool number = false;
  double value = 0;
  bool operator<(const Key& o) const { return text < o.text; }
};

Json TableJson(lua_State* L, int idx, size_t depth) {
  std::vector<Key> keys;
  double maxIndex = 0;
  // Cleared by a string key, a fraction or a number below 1. The gap test comes after the loop:
  // keys 1, 2 and 4 are three keys with a largest of 4, so that table becomes an object.
  bool array = true;
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    // Drops the value and leaves the key, which lua_next needs for its next step. Values are read
    // in a second pass, once all keys are known.
    lua_pop(L, 1);
    const int kt = lua_type(L, -1);
    if (kt == LUA_TNUMBER) {
      const double k = lua_tonumber(L, -1);
      if (!(detail::IsIntegral(k) && k >= 1)) array = false;
      maxIndex = std::max(maxIndex, k);
      keys.push_back({NumberKey(k), true, k});
    } else if (kt == LUA_TSTRING) {
      array = false;
      size_t n = 0;
      const char* s = lua_tolstring(L, -1, &n);
      keys.push_back({std::string(s, n), false, 0});
    } else {
      // Removes the pending key, so this error leaves the stack as the loop found it.
      lua_pop(L, 1);
      throw engine::JsonError(std::string("a table key of type ") + lua_typename(L, kt) + " cannot be written");
    }
  }
  // Whole keys 1..n without a gap: n keys whose largest is n.
  if (!keys.empty() && array && maxIndex == static_cast<double>(keys.size())) {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(keys.size());
    for (size_t i = 1; i <= keys.size(); ++i) {
      lua_rawgeti(L, idx, static_cast<int>(i));
      out.push_back(Walk(L, lua_gettop(L), depth + 1));
      lua_pop(L, 1);
    }
    return out;
  }
  // Table traversal has no fixed order, so sorting makes the output repeatable. The number 1 and
  // the string "1" share one text; the one visited later overwrites the other.
  std::stable_sort(keys.begin(), keys.end());
  Json out = Json::object();
  for (const Key& k : keys) {
    if (k.number)
      lua_pushnumber(L, k.value);
    else
      lua_pushlstring(L, k.text.data(), k.text.size());
    lua_rawget(L, idx);
    out[k.text] = Walk(L, lua_gettop(L), depth + 1);
    lua_pop(L, 1);
  }
  return out;
}

// The index must be absolute, since values are pushed while it is in use; ToJsonValue and
// TableJson see to that.
Json Walk(lua_State* L, int idx, size_t depth) {
  if (depth > kMaxDepth)
    throw engine::JsonError("nested deeper than " + std::to_string(kMaxDepth) +
                            " levels (does a table contain itself?)");
  // Each nested table keeps values on the stack while its children are walked, so room is
  // requested at every level.
  if (!lua_checkstack(L, 4)) throw engine::JsonError("out of Lua stack");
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
    case LUA_TLIGHTUSERDATA:
      if (lua_touserdata(L, idx) == RapidJsonNull()) return Json(nullptr);
      break;
    case LUA_TUSERDATA:
      if (const Box* b = detail::ToBox(L, idx)) {
        if (auto j = TokenJson(b)) return *j;
      }
      break;
    default:
      // The engine value types are recognised here, as their Lua type is none of those above.
      // Functions arrive here too, match nothing and reach the error below.
      if (auto j = ValueTypeJson(L, idx)) return *j;
      break;
  }
  throw engine::JsonError("a value of type " + detail::TypeOf(L, idx) + " cannot be written");
}

void PushScalar(lua_State* L, const Json& v) {
  switch (v.type()) {
    // A marker stands in for null because storing nil in a table would drop the key or leave a
    // hole in an array.
    case Json::value_t::null: lua_pushlightuserdata(L, RapidJsonNull()); break;
    case Json::value_t::boolean: lua_pushboolean(L, v.get<bool>()); break;
    // Lua numbers are doubles, so whole numbers beyond 2^53 may lose their last digits.
    case Json::value_t::number_integer: lua_pushnumber(L, static_cast<lua_Number>(v.get<int64_t>())); break;
    case Json::value_t::number_unsigned: lua_pushnumber(L, static_cast<lua_Number>(v.get<uint64_t>())); break;
    case Json::value_t::number_float: lua_pushnumber(L, v.get<double>()); break;
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      lua_pushlstring(L, s.data(), s.size());
      break;
    }
    case Json::value_t::binary: {
      const auto& b = v.get_binary();
      lua_pushlstring(L, reinterpret_cast<const char*>(b.data()), b.size());
      break;
    }
    default: lua_pushnil(L); break;
  }
}

void PushPlain(lua_State* L, const Json& v, size_t depth) {
  if (!v.is_array() && !v.is_object()) return PushScalar(L, v);
  if (depth > kMaxDepth) throw engine::JsonError("nested deeper than " + std::to_string(kMaxDepth) + " levels");
  if (!lua_checkstack(L, 4)) throw engine::JsonError("out of Lua stack");
  if (v.is_array()) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    int i = 1;
    for (const Json& e : v) {
      PushPlain(L, e, depth + 1);
      // Pops the element into the table, which is then on top again. The count starts at 1, so
      // JSON element 0 lands at Lua index 1.
      lua_rawseti(L, -2, i++);
    }
    return;
  }
  lua_createtable(L, 0, static_cast<int>(v.size()));
  for (const auto& [key, value] : v.items()) {
    lua_pushlstring(L, key.data(), key.size());
    PushPlain(L, value, depth + 1);
    lua_rawset(L, -3);
  }
}

}  // namespace

Json ToJsonValue(lua_State* L, int idx) {
  // Turns a relative index into an absolute one: with 3 values on the stack, -1 becomes 3. The
  // registry index and those below it are pseudo-indices and stay as they are.
  if (idx < 0 && idx > LUA_REGISTRYINDEX) idx = lua_gettop(L) + idx + 1;
  return Walk(L, idx, 0);
}

void PushJsonToken(lua_State* L, const Json& value) {
  if (value.is_array()) {
    // The userdata shares ownership of a copy, so it stays valid after the caller's value is gone.
    Convert<JsonArray>::Push(L, JsonArray{std::make_shared<const Json>(value)});
  } else if (value.is_object()) {
    Convert<JsonObject>::Push(L, JsonObject{std::make_shared<const Json>(value)});
  } else {
    PushScalar(L, value);
  }
}

void PushJsonPlain(lua_State* L, const Json& value) { PushPlain(L, value, 0); }

// Looks at the outer value alone. A table scores 2 whatever it holds, so ToJsonValue can still
// throw, for instance on a function inside it.
int CheckJsonValue(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL:
    case LUA_TBOOLEAN:
    case LUA_TNUMBER:
    case LUA_TSTRING:
    case LUA_TTABLE: return 2;
    case LUA_TLIGHTUSERDATA: return lua_touserdata(L, idx) == RapidJsonNull() ? 2 : 0;
    case LUA_TUSERDATA: {
      const Box* b = detail::ToBox(L, idx);
      return b && TokenJson(b) ? 2 : 0;
    }
    default: return ValueTypeJson(L, idx) ? 2 : 0;
  }
}

}  // namespace script
