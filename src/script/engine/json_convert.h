#pragma once
// The one mapping between Lua values and JSON tokens (engine::Json), shared by
// Vesperin.Extendsion.ToJson and the Socket.IO client.
//
// Lua to JSON: nil is null, booleans and strings are themselves, whole numbers are integers and
// other numbers floats; a table whose keys are exactly 1..n is an array, any other table an
// object with its keys as text in sorted order (so {} is an object); Json.Bytes(s) is a bytes
// value; Json.Array and Json.Object are their token; rapidjson.null is null; the engine value
// types are objects of their fields. Functions and other host objects are errors, as is nesting
// deeper than 128 levels (where a table containing itself stops).
//
// JSON to Lua: arrays and objects are Json.Array and Json.Object userdata (ToLua() gives plain
// tables); strings, numbers and booleans are themselves; bytes are Lua strings; null is
// rapidjson.null. A table argument scores as an exact match, so a lone table passed where a list
// of JSON values is taken stays one argument.

#include <lua.hpp>

#include <memory>
#include <string>

#include "engine/core/bytes.h"
#include "engine/data/json.h"
#include "script/convert.h"

namespace script {

// The raw-bytes marker of the scripts: Json.Bytes(s).
struct JsonBytes {
  engine::Bytes bytes;
};

// Read-only views of a token for the scripts.
struct JsonArray {
  std::shared_ptr<const engine::Json> value;
};
struct JsonObject {
  std::shared_ptr<const engine::Json> value;
};

// Throws engine::JsonError for what cannot be written.
[[nodiscard]] engine::Json ToJsonValue(lua_State* L, int idx);
// Arrays and objects as Json.Array and Json.Object.
void PushJsonToken(lua_State* L, const engine::Json& value);
// Plain Lua values all the way down.
void PushJsonPlain(lua_State* L, const engine::Json& value);
// 2 for anything ToJsonValue may take (tables included), 0 otherwise.
[[nodiscard]] int CheckJsonValue(lua_State* L, int idx);

template <>
struct Convert<engine::Json> {
  static void Push(lua_State* L, const engine::Json& v) { PushJsonToken(L, v); }
  static engine::Json Get(lua_State* L, int idx) {
    try {
      return ToJsonValue(L, idx);
    } catch (const engine::JsonError& e) {
      throw ArgError(idx, "JSON value", e.what());
    }
  }
  static int Check(lua_State* L, int idx) { return CheckJsonValue(L, idx); }
  static std::string TypeName() { return "any"; }
};

}  // namespace script
