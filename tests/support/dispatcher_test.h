#pragma once
// EngineTest with the main-thread dispatcher created as the application root creates it, its
// ticks emptied around every test. For executables that link the scheduling library.

#include "engine_test.h"
#include "sched/main_thread.h"

namespace test_support {

class DispatcherTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Vesperin::MainThread::ClearTicks();
    Vesperin::MainThread::initMainThread(false);
  }
  void TearDown() override {
    Vesperin::MainThread::ClearTicks();
    EngineTest::TearDown();
  }
};

}  // namespace test_support
