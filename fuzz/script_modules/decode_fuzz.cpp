// Feeds the input to a module's decoder in one long-lived Lua state; whatever decodes is
// encoded again. Neither may raise a Lua error or crash: bad input is nil plus a message.
#include <cstdlib>

#include "script/modules/builtin_modules.h"

namespace {

lua_State* State() {
  static lua_State* L = [] {
    lua_State* s = luaL_newstate();
    luaL_openlibs(s);
    lua_pushcfunction(s, script::FUZZ_OPENER);
    lua_call(s, 0, 1);
    lua_setglobal(s, "m");
    return s;
  }();
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = State();
  lua_settop(L, 0);
  lua_getglobal(L, "m");
  lua_getfield(L, 1, FUZZ_DECODE);
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  if (lua_pcall(L, 1, LUA_MULTRET, 0) != 0) std::abort();
  int results = lua_gettop(L) - 1;
  bool failed = results == 2 && lua_isnil(L, 2) && lua_type(L, 3) == LUA_TSTRING;
  if (!failed) {
    lua_getfield(L, 1, FUZZ_ENCODE);
    lua_insert(L, 2);
    if (lua_pcall(L, results, LUA_MULTRET, 0) != 0) std::abort();
  }
  lua_settop(L, 0);
  static int runs = 0;
  if (++runs % 256 == 0) lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
