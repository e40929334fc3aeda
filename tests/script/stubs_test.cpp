/*
 * Generates the Lua stub files for the bound test classes into the build directory and checks
 * their text. The test first adds parameter names and a callback type to the Test.Counter binding,
 * then writes the stubs, searches several of them for expected lines, and finally has Lua compile
 * each one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "script/bind.h"
#include "script/stubs.h"
#include "script_fixture.h"
#include "test_classes.h"

namespace script::testing {
namespace {

// Gives an empty string when the file cannot be opened, so a missing stub shows up as a failed
// search, not as an exception.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(ScriptTest, StubsDescribeEveryBoundClass) {
  auto dir = std::filesystem::path(VESPERIN_BINARY_DIR) / "script_stubs_test";
  // Leftovers of an earlier run would let the searches below pass on stubs this run did not write.
  std::filesystem::remove_all(dir);
  // Names and a callback type the binding gives; the rest are made from the types.
  script::Bind<testbind::Counter>("Test.Counter")
      .Params("TryParse", {"digits"})
      .Params("Apply", {"fn: fun(x: integer): integer", "times"})
      .Signature("onChanged", "fun(value: integer)|nil");
  // Stops the test on failure, since the checks below read what this call wrote.
  ASSERT_TRUE(WriteStubs(dir));
  std::string counter = ReadFile(dir / "Test.Counter.lua");
  for (const char* line : {
           "---@class Test.Counter\n",
           "---@field value integer\n",
           "---@field onChanged fun(value: integer)|nil\n",
           "---@field Changed Event\n",
           "---@field Color Test.Color\n",
           "---@field origin Test.Point\n",
           // Constructors return their class.
           "---@overload fun(n: integer|nil): Test.Counter\n",
           "---@overload fun(text: string, n: integer): Test.Counter\n",
           "---@param digits string\n---@return boolean\n---@return integer\nfunction C:TryParse(digits) end\n",
           "---@param ... integer\n---@return integer\nfunction C.Sum(...) end\n",
           "---@param fn fun(x: integer): integer\n---@param times integer\n---@return integer\nfunction C:Apply(fn, "
           "times) end\n",
           "---@overload fun(self: Test.Counter, n: integer): string\n",
           "---@overload fun(self: Test.Counter, text: string, n: integer): string\n",
           "---@return integer\n---@return string\nfunction C:Pair() end\n",
           "Test = Test or {}\nTest.Counter = C\n",
       })
    EXPECT_NE(counter.find(line), std::string::npos) << line << "\n---\n" << counter;
  // The type given for onChanged already ends in |nil, and optional arguments get that ending too;
  // it must not be added twice.
  EXPECT_EQ(counter.find("|nil|nil"), std::string::npos) << counter;
  EXPECT_NE(ReadFile(dir / "Test.Square.lua").find("---@class Test.Square : Test.Shape\n"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "Test.Color.lua")
                .find("---@enum Test.Color\nlocal C = {\n  kRed = 0,\n  kGreen = 1,\n  kBlue = 7,\n}"),
            std::string::npos);
  // This class is bound without a dot in its name, so its stub assigns a plain global and needs no
  // enclosing table.
  EXPECT_NE(ReadFile(dir / "Ticker.lua").find("\nTicker = C\n"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "Event.lua").find("---@param callback fun(...)|nil\nfunction C:Add(callback) end"),
            std::string::npos);
  // The stubs are valid Lua.
  for (const auto& f : std::filesystem::directory_iterator(dir))
    EXPECT_TRUE(luaL_loadfile(env->State(), f.path().c_str()) == 0) << f.path();
  // luaL_loadfile compiles without running and leaves one value on the stack per call, the chunk
  // or an error message, so the stack is cleared here.
  lua_settop(env->State(), 0);
}

}  // namespace
}  // namespace script::testing
