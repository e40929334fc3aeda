/*
 * Checks the list of modules built into the host: their names and order, and that require finds
 * them through package.preload. The first test reads the C++ list without a Lua state; the others
 * run chunks in LuaTest's state, two of them putting lpeg and ffi to real use.
 */
#include "script/modules/builtin_modules.h"

#include <vector>

#include "lua_fixture.h"

TEST(BuiltinModules, ListsTheModulesInRegistrationOrder) {
  std::vector<std::string_view> names;
  for (const auto& m : script::BuiltinModules()) {
    names.push_back(m.name);
    EXPECT_NE(m.open, nullptr);
  }
  // The same names stand in the Lua list of the next test, so a new module must be added to both.
  EXPECT_EQ(names, (std::vector<std::string_view>{"pb", "rapidjson", "lpeg", "ffi", "cmsgpack"}));
}

using BuiltinModulesLua = LuaTest;

TEST_F(BuiltinModulesLua, EveryModuleLoadsThroughRequire) {
  EXPECT_LUA(R"(
    for _, name in ipairs({"pb", "rapidjson", "lpeg", "ffi", "cmsgpack"}) do
      assert(type(package.preload[name]) == "function", name)
      assert(type(require(name)) == "table", name)
      assert(require(name) == require(name), name .. " is loaded once")
    end
  )");
}

TEST_F(BuiltinModulesLua, LpegMatchesAndCaptures) {
  EXPECT_LUA(R"(
    local lpeg = require "lpeg"
    local digits = lpeg.C(lpeg.R("09") ^ 1)
    eq(lpeg.match(lpeg.P("a") ^ 1 * digits, "aa42"), "42")
    eq(lpeg.match(digits, "x"), nil)
    local list = lpeg.Ct(digits * ("," * digits) ^ 0)
    eq(lpeg.match(list, "1,22,333"), {"1", "22", "333"})
  )");
}

TEST_F(BuiltinModulesLua, FfiReachesC) {
  EXPECT_LUA(R"(
    local ffi = require "ffi"
    ffi.cdef "int abs(int x);"
    eq(ffi.C.abs(-3), 3)
    local a = ffi.new("int[3]", {1, 2, 3})
    eq(a[0] + a[1] + a[2], 6)
  )");
}
