#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "script/stubs.h"
#include "script_fixture.h"

namespace script::testing {
namespace {

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(ScriptTest, StubsDescribeEveryBoundClass) {
  auto dir = std::filesystem::path(VESPERIN_BINARY_DIR) / "script_stubs_test";
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(WriteStubs(dir));
  std::string counter = ReadFile(dir / "Test.Counter.lua");
  for (const char* line : {
           "---@class Test.Counter\n",
           "---@field value integer\n",
           "---@field onChanged function|nil\n",
           "---@field Changed Event\n",
           "---@field Color Test.Color\n",
           "---@field origin Test.Point\n",
           "---@overload fun(a1: integer|nil): Test.Counter|nil\n",
           "---@param a1 string\n---@return boolean\n---@return integer\nfunction C:TryParse(a1) end\n",
           "---@param ... integer\n---@return integer\nfunction C.Sum(...) end\n",
           "---@param a1 fun(a1: integer): integer\n---@param a2 integer\n---@return integer\nfunction C:Apply(a1, a2) end\n",
           "---@overload fun(self: Test.Counter, a1: integer): string\n",
           "---@return integer\n---@return string\nfunction C:Pair() end\n",
           "Test = Test or {}\nTest.Counter = C\n",
       })
    EXPECT_NE(counter.find(line), std::string::npos) << line << "\n---\n" << counter;
  EXPECT_NE(ReadFile(dir / "Test.Square.lua").find("---@class Test.Square : Test.Shape\n"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "Test.Color.lua").find("---@enum Test.Color\nlocal C = {\n  kRed = 0,\n  kGreen = 1,\n  kBlue = 7,\n}"),
            std::string::npos);
  EXPECT_NE(ReadFile(dir / "Ticker.lua").find("\nTicker = C\n"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "Event.lua").find("function C:Add(a1) end"), std::string::npos);
  // The stubs are valid Lua.
  for (const auto& f : std::filesystem::directory_iterator(dir))
    EXPECT_TRUE(luaL_loadfile(env->State(), f.path().c_str()) == 0) << f.path();
  lua_settop(env->State(), 0);
}

}  // namespace
}  // namespace script::testing
