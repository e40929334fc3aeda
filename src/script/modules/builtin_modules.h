#pragma once
// The native modules built into the script runtime. Each opener is a plain lua_CFunction that
// builds and returns its module table; the environment files them in package.preload in the
// order of BuiltinModules(), so `require "cmsgpack"` and the others need no search path.
//
// Conventions shared by the modules written here (rapidjson, cmsgpack, pb): bad outside input
// (malformed text or bytes, values that cannot be represented) returns nil plus an error
// message; a C++ failure never unwinds into Lua, and no Lua error is raised while C++ objects of
// the module are alive, except for out-of-memory.

#include <lua.hpp>

#include <span>
#include <string_view>

namespace script {

struct BuiltinModule {
  std::string_view name;
  lua_CFunction open;
};

// "pb", "rapidjson", "lpeg", "ffi", "cmsgpack", in that order.
[[nodiscard]] std::span<const BuiltinModule> BuiltinModules();

// The light userdata that rapidjson.null is.
[[nodiscard]] void* RapidJsonNull() noexcept;

// Sets package.preload[name] = opener for every built-in module.
void PreloadBuiltinModules(lua_State* L);

// pb.load(descriptorSetBytes), pb.encode(typeName, table), pb.decode(typeName, bytes).
int OpenPb(lua_State* L);
// rapidjson.encode(value[, {pretty=true}]), rapidjson.decode(text), rapidjson.null,
// rapidjson.array([t]), rapidjson.object([t]).
int OpenRapidJson(lua_State* L);
// The pattern-matching library, linked in from the system build.
int OpenLpeg(lua_State* L);
// The runtime's foreign function interface.
int OpenFfi(lua_State* L);
// cmsgpack.pack(...), cmsgpack.unpack(bytes).
int OpenCMsgpack(lua_State* L);

}  // namespace script
