#pragma once
// Lua snippets run in a fresh script::Environment on top of any fixture: LuaTest<EngineTest>,
// LuaTest<SomeSuiteFixture>. The environment is made after the base's SetUp and dropped before
// its TearDown, so it never outlives the engine it talks to.

#include <memory>
#include <string>

#include "script/environment.h"
#include "script/lua_error.h"

namespace test_support {

template <class Base>
class LuaTest : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    env = std::make_unique<script::Environment>();
  }
  void TearDown() override {
    env.reset();
    Base::TearDown();
  }

  void Run(const std::string& code) { env->DoString(code, "test"); }
  // The first result of `return expr`, nil when there is none.
  template <class T>
  T Eval(const std::string& expr) {
    auto results = env->DoString("return " + expr, "test");
    return results.empty() ? script::Value().As<T>() : results.front().As<T>();
  }
  // The Lua error message the snippet raises, "" when it runs through; an error with no text
  // still reads as one.
  std::string ErrorOf(const std::string& code) {
    try {
      env->DoString(code, "test");
    } catch (const script::LuaError& e) {
      return e.Message().empty() ? "(empty message)" : e.Message();
    }
    return "";
  }

  std::unique_ptr<script::Environment> env;
};

}  // namespace test_support
