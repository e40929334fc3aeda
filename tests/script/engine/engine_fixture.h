#pragma once
// The shared LuaTest<EngineTest> (tests/support) with the engine types installed in the
// environment, frames of 0.02 s and expected error lines kept off stderr.

#include "script/engine/engine_types.h"
#include "support/engine_test.h"
#include "support/lua_test.h"

namespace enginelua_test {

class EngineLuaTest : public test_support::LuaTest<test_support::EngineTest> {
 protected:
  EngineLuaTest() {
    quietLog_ = true;
    frameSeconds_ = 0.02;
  }
  void SetUp() override {
    LuaTest::SetUp();
    script::EngineTypes::Install(*env);
  }
};

}  // namespace enginelua_test
