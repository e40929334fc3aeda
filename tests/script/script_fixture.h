#pragma once
// The shared LuaTest<TestBase> (tests/support): an Environment on the main thread, every log line
// recorded, expected error lines kept off stderr.

#include "script/environment.h"
#include "support/engine_test.h"
#include "support/lua_test.h"

namespace script::testing {

class ScriptTest : public test_support::LuaTest<test_support::TestBase> {
 protected:
  ScriptTest() { quietLog_ = true; }
};

}  // namespace script::testing
