#pragma once
// The shared DispatcherTest (tests/support) with one LooperManager on a "GameApp" object, frames
// of 1/64 s and expected error lines kept off stderr.

#include <cstdint>

#include "engine/scene/scene_object.h"
#include "sched/looper_manager.h"
#include "sched/main_thread.h"
#include "support/dispatcher_test.h"

namespace sched_testing {

class SchedTest : public test_support::DispatcherTest {
 protected:
  SchedTest() {
    quietLog_ = true;
    frameSeconds_ = 1.0 / 64;
  }
  void SetUp() override {
    DispatcherTest::SetUp();
    auto* so = engine::SceneObject::Create("GameApp");
    looper = so->AddComponent<Vesperin::LooperManager>();
  }
  void TearDown() override {
    Frame();  // drains what a test left in the dispatcher's static queues
    looper = nullptr;
    DispatcherTest::TearDown();
  }

  [[nodiscard]] int64_t FrameCount() const { return engine_->FrameCount(); }

  Vesperin::LooperManager* looper = nullptr;
};

}  // namespace sched_testing
