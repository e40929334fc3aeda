/*
 * Drives an embedded Lua environment from the host side and checks what crosses between the two:
 * chunk results, errors, globals, function references, modules and log entries. Values go in
 * through SetGlobal and call arguments, and come back as a vector of Value or converted to a C++
 * type. Lua code that should fail is judged by its message text, and print output by the entries
 * in logs_. Two tests end by asserting an empty Lua stack, since a slot left behind by one call
 * would pile up under later ones.
 */
#include <gtest/gtest.h>

#include <map>

#include "script/environment.h"
#include "script/function.h"
#include "script_fixture.h"

namespace script::testing {
namespace {

class EnvironmentTest : public ScriptTest {};

TEST_F(EnvironmentTest, ChunksReturnValuesAndRunUnderTheirName) {
  auto r = env->DoString("return 1, 'two', nil, true, {}", "boot");
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].AsNumber(), 1);
  EXPECT_EQ(r[1].AsString(), "two");
  EXPECT_TRUE(r[2].IsNil());
  EXPECT_TRUE(r[3].AsBool());
  EXPECT_EQ(r[4].ReferenceType(), LUA_TTABLE);
  // Lua gets the name as it stands, without a leading '=' or '@', which is why messages quote it
  // as [string "game/main.lua"] in the next test.
  EXPECT_EQ(env->DoString("return debug.getinfo(1, 'S').source", "chunk")[0].AsString(), "chunk");
  engine::Bytes code = engine::ToBytes("return ...");
  // With no arguments the vararg expands to nothing, so the result has no elements, not one nil.
  EXPECT_TRUE(env->DoBytes(code, "bytes").empty());
}

TEST_F(EnvironmentTest, ErrorsCarryMessageAndTraceback) {
  try {
    // outer calls inner as a statement, not as return inner(); a tail call would drop outer's
    // frame and the traceback check below would fail.
    env->DoString("local function inner() error('boom') end\nlocal function outer() inner() end\nouter()",
                  "game/main.lua");
    FAIL() << "no error";
  } catch (const LuaError& e) {
    EXPECT_EQ(e.Message(), "[string \"game/main.lua\"]:1: boom");
    EXPECT_NE(e.Traceback().find("stack traceback:"), std::string::npos);
    EXPECT_NE(e.Traceback().find("in function 'outer'"), std::string::npos) << e.Traceback();
    EXPECT_NE(std::string(e.what()).find("stack traceback:"), std::string::npos);
  }
  // Syntax errors and non-string error values are reported too.
  EXPECT_NE(ErrorOf("local = 1").find("expected near '='"), std::string::npos);
  // Lua's error() adds a position only to string messages, so these two results can be compared
  // whole.
  EXPECT_EQ(ErrorOf("error({})"), "(error object is a table value)");
  EXPECT_EQ(ErrorOf("error(setmetatable({}, {__tostring = function() return 'custom' end}))"), "custom");
  // The state is usable after an error and the stack is clean.
  EXPECT_EQ(lua_gettop(env->State()), 0);
  EXPECT_EQ(Eval<int>("1 + 1"), 2);
}

TEST_F(EnvironmentTest, GlobalsAndFunctionReferences) {
  env->SetGlobal("answer", 42);
  env->SetGlobal("names", std::vector<std::string>{"a", "b"});
  env->SetGlobal("empty", Function());
  EXPECT_EQ(Eval<int>("answer"), 42);
  EXPECT_EQ(Eval<std::string>("names[2]"), "b");
  EXPECT_TRUE(Eval<bool>("empty == nil"));
  EXPECT_EQ(env->GetGlobal<std::string>("_VERSION"), "Lua 5.1");

  Run("function swap(a, b) return b, a end");
  auto swap = env->GetGlobal<Function>("swap");
  ASSERT_TRUE(swap);
  auto r = swap.Call({1, "x"});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].AsString(), "x");
  EXPECT_EQ(r[1].AsNumber(), 1);
  // A tuple takes the results in order: swap(3, "y") returns "y", 3, so s is "y" and n is 3.
  auto [s, n] = swap.Invoke<std::tuple<std::string, int>>(3, "y");
  EXPECT_EQ(s, "y");
  EXPECT_EQ(n, 3);

  // Copies share one registry slot; the last one releases it.
  Function copy = swap;
  EXPECT_TRUE(copy == swap);
  EXPECT_FALSE(copy == Function());
  Run("swap = nil");
  // The global is gone, so the registry reference alone keeps the function alive. Of the results
  // "b", "a" a single return type takes the first.
  EXPECT_EQ(copy.Invoke<std::string>("a", "b"), "b");

  // An empty reference is no call.
  Function none;
  EXPECT_TRUE(none.Call({1}).empty());
  EXPECT_EQ(none.Invoke<int>(), 0);

  // Values held by the host may be tables handed back later.
  Run("function make() return {n = 5} end function read(t) return t.n end");
  auto t = env->GetGlobal<Function>("make").Call({});
  EXPECT_EQ(env->GetGlobal<Function>("read").Invoke<int>(t[0]), 5);
  EXPECT_EQ(lua_gettop(env->State()), 0);
}

TEST_F(EnvironmentTest, ReferencesOutliveTheEnvironmentHarmlessly) {
  Run("function f() return 1 end");
  auto f = env->GetGlobal<Function>("f");
  // f now outlives its environment: it must answer like an empty reference, and its destructor
  // also runs after this point.
  env.reset();
  EXPECT_EQ(f.Invoke<int>(), 0);
  EXPECT_TRUE(f.Call({}).empty());
}

TEST_F(EnvironmentTest, PrintWritesOneInfoLine) {
  Run("print('a', 1, nil, true, setmetatable({}, {__tostring = function() return 'T' end}))");
  Run("print()");
  ASSERT_EQ(logs_.size(), 2u);
  EXPECT_EQ(logs_[0].text, "a\t1\tnil\ttrue\tT");
  EXPECT_EQ(logs_[0].type, engine::LogType::Log);
  EXPECT_EQ(logs_[1].text, "");
  // Logged from inside a Lua call on the main thread: the Lua traceback comes along.
  EXPECT_NE(logs_[0].stack.find("stack traceback:"), std::string::npos) << logs_[0].stack;
  EXPECT_NE(logs_[0].stack.find("[string \"test\"]:1"), std::string::npos) << logs_[0].stack;
  // Outside a Lua call there is no Lua traceback.
  engine::Log::Warning("outside");
  EXPECT_EQ(logs_.back().stack.find("[string \"test\"]"), std::string::npos);
}

TEST_F(EnvironmentTest, LoaderIsAskedBeforeTheFileSearchersAndNamesTheChunk) {
  std::vector<std::string> asked;
  std::map<std::string, std::string> files = {
      {"game.main", "return {name = 'main', source = debug.getinfo(1, 'S').source, arg = ...}"},
      {"game.bad", "return {"},
      {"string", "return 'shadowed'"},
  };
  // The string comes in as the module name and leaves as the chunk name, so it is recorded before
  // being rewritten: "game.main" becomes "scripts/game.main.lua". Returning nullopt means not
  // found. asked and files are captured by reference, so no require may reach this loader once the
  // test body has ended.
  env->SetLoader([&](std::string& path) -> std::optional<engine::Bytes> {
    asked.push_back(path);
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    path = "scripts/" + path + ".lua";
    return engine::ToBytes(it->second);
  });
  Run("m = require('game.main')");
  EXPECT_EQ(Eval<std::string>("m.name"), "main");
  EXPECT_EQ(Eval<std::string>("m.source"), "scripts/game.main.lua");
  EXPECT_EQ(Eval<std::string>("m.arg"), "game.main");
  EXPECT_TRUE(Eval<bool>("require('game.main') == m"));  // cached: asked once
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "game.main"), 1);

  // package.preload wins over the loader.
  Run("package.preload['string'] = function() return 'preloaded' end package.loaded['string'] = nil");
  // package.loaded was cleared because the standard library already sits there under 'string', and
  // require would return it without asking any searcher.
  EXPECT_EQ(Eval<std::string>("require('string')"), "preloaded");
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "string"), 0);
  // ffi is LuaJIT's own preloaded module.
  EXPECT_EQ(Eval<std::string>("type(require('ffi').new)"), "function");

  std::string missing = ErrorOf("require('game.none')");
  EXPECT_NE(missing.find("no module 'game.none' in the host loader"), std::string::npos) << missing;
  std::string bad = ErrorOf("require('game.bad')");
  EXPECT_NE(bad.find("error loading module 'game.bad' from the host loader"), std::string::npos) << bad;
  EXPECT_NE(bad.find("scripts/game.bad.lua"), std::string::npos) << bad;
}

TEST_F(EnvironmentTest, LoaderExceptionsBecomeLuaErrors) {
  env->SetLoader([](std::string&) -> std::optional<engine::Bytes> { throw std::runtime_error("pack unreadable"); });
  EXPECT_NE(ErrorOf("require('x')").find("require: pack unreadable"), std::string::npos);
}

TEST_F(EnvironmentTest, BuiltinModulesArePreloaded) {
  env->AddBuiltinModules();
  // The function is a module opener: the one value it returns is what require yields, here a plain
  // string.
  env->AddBuiltin("hostmod", [](lua_State* L) {
    lua_pushliteral(L, "native");
    return 1;
  });
  EXPECT_EQ(Eval<std::string>("require('hostmod')"), "native");
  EXPECT_EQ(Eval<std::string>("type(require('ffi'))"), "table");
}

TEST_F(EnvironmentTest, TickAndFullGcCollectGarbage) {
  Run("big = {} for i = 1, 10000 do big[i] = {i} end");
  int before = lua_gc(env->State(), LUA_GCCOUNT, 0);
  Run("big = nil");
  env->Tick();
  env->FullGc();
  EXPECT_LT(lua_gc(env->State(), LUA_GCCOUNT, 0), before);
}

TEST_F(EnvironmentTest, ChunksFromAnotherThreadAreRefused) {
  // Starts with one element, so that an empty r proves the refused call returned an empty vector.
  std::vector<Value> r{Value(1)};
  std::thread([&] { r = env->DoString("x = 1"); }).join();
  // Hands over entries logged on the other thread, before logs_ is read.
  engine::Log::DeliverPending();
  EXPECT_TRUE(r.empty());
  EXPECT_TRUE(Eval<bool>("x == nil"));
  ASSERT_FALSE(logs_.empty());
  EXPECT_EQ(logs_.back().text, "[script] a script chunk was called off the main thread; the call was refused");
#ifdef VESPERIN_DEBUG
  EXPECT_EQ(logs_.back().type, engine::LogType::Assert);
#else
  EXPECT_EQ(logs_.back().type, engine::LogType::Error);
#endif
}

}  // namespace
}  // namespace script::testing
