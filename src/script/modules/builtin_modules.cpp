/*
 * Lists the built-in native modules in a static table and files each opener in package.preload; an
 * opener runs only when a script requires its module.
 */
#include "script/modules/builtin_modules.h"

#include <array>
#include <string>

extern "C" {
#include <lua5.1/lua-lpeg.h>
}

namespace script {

std::span<const BuiltinModule> BuiltinModules() {
  static constexpr std::array<BuiltinModule, 5> kModules{{
      {"pb", OpenPb},
      {"rapidjson", OpenRapidJson},
      {"lpeg", OpenLpeg},
      {"ffi", OpenFfi},
      {"cmsgpack", OpenCMsgpack},
  }};
  return kModules;
}

void PreloadBuiltinModules(lua_State* L) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  for (const BuiltinModule& m : BuiltinModules()) {
    lua_pushcfunction(L, m.open);
    // The name is a string_view, so a std::string supplies the terminator lua_setfield needs.
    lua_setfield(L, -2, std::string(m.name).c_str());
  }
  lua_pop(L, 2);
}

int OpenLpeg(lua_State* L) { return luaopen_lpeg(L); }

int OpenFfi(lua_State* L) { return luaopen_ffi(L); }

}  // namespace script
