#pragma once
// Glue shared by the script faces of the util classes (the *_lua.cpp files beside them): how a Lua
// value becomes one argument of a composite format, and Lua's own text of any value. The statics
// whose meaning depends on the raw Lua value (a null test, a routine body, a value to write as
// JSON) are added with script::AddRawStatic.

#include <lua.hpp>

#include <cmath>
#include <string>

#include "engine/core/object.h"
#include "engine/data/format.h"
#include "script/class_info.h"
#include "script/convert.h"
#include "util/utility.h"

namespace Vesperin::util_lua {

// The text Lua's own tostring gives, without letting a failing __tostring escape.
inline std::string LuaText(lua_State* L, int idx) {
  idx = script::detail::Absolute(L, idx);
  lua_getglobal(L, "tostring");
  if (lua_isfunction(L, -1)) {
    lua_pushvalue(L, idx);
    if (lua_pcall(L, 1, 1, 0) == 0 && lua_type(L, -1) == LUA_TSTRING) {
      std::string s = lua_tostring(L, -1);
      lua_pop(L, 1);
      return s;
    }
  }
  lua_pop(L, 1);
  return lua_typename(L, lua_type(L, idx));
}

}  // namespace Vesperin::util_lua

namespace script {

// One argument of a composite format from any Lua value: nil is a missing argument, whole numbers
// are integers (so "X" and "D" apply), other numbers doubles, a live engine object its name and
// type, a destroyed one missing, anything else its tostring text. A table is accepted too, so a
// list of format arguments may also be one table of them.
template <>
struct Convert<engine::FormatArg> {
  static void Push(lua_State* L, const engine::FormatArg& v) {
    using K = engine::FormatArg::Kind;
    switch (v.GetKind()) {
      case K::Null: lua_pushnil(L); break;
      case K::Bool: lua_pushboolean(L, v.AsBool()); break;
      case K::Int: lua_pushnumber(L, static_cast<lua_Number>(v.AsInt())); break;
      case K::UInt: lua_pushnumber(L, static_cast<lua_Number>(v.AsUInt())); break;
      case K::Float:
      case K::Double: lua_pushnumber(L, v.AsDouble()); break;
      case K::Text: lua_pushlstring(L, v.AsText().data(), v.AsText().size()); break;
    }
  }
  static engine::FormatArg Get(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
      case LUA_TNONE:
      case LUA_TNIL: return {};
      case LUA_TBOOLEAN: return engine::FormatArg(static_cast<bool>(lua_toboolean(L, idx)));
      case LUA_TNUMBER: {
        const double d = lua_tonumber(L, idx);
        // 2^63 is exact in a double; anything in [-2^63, 2^63) fits an int64_t.
        if (detail::IsIntegral(d) && d >= -std::ldexp(1.0, 63) && d < std::ldexp(1.0, 63))
          return engine::FormatArg(static_cast<int64_t>(d));
        return engine::FormatArg(d);
      }
      case LUA_TSTRING: {
        size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        return engine::FormatArg(std::string(s, n));
      }
      default: break;
    }
    if (Box* b = detail::ToBox(L, idx); b && b->engine) {
      auto sp = b->weak.lock();
      if (!sp || sp->IsDestroyed()) return {};
      return engine::FormatArg(Vesperin::Utility::ToString(sp.get()));
    }
    return engine::FormatArg(Vesperin::util_lua::LuaText(L, idx));
  }
  static int Check(lua_State* L, int idx) {
    const int t = lua_type(L, idx);
    return t == LUA_TSTRING || t == LUA_TNUMBER || t == LUA_TBOOLEAN ? 2 : 1;
  }
  static std::string TypeName() { return "any"; }
};

}  // namespace script
