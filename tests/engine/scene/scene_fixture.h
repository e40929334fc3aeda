#pragma once
// A manual clock and a fresh engine per test; behaviours record their hook calls into Calls().

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/behaviour.h"
#include "support/engine_test.h"

namespace scene_test {

inline std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

// Records every hook as "<object name>:<hook>".
class Recorder : public engine::Behaviour {
 public:
  void OnCreate() override { Rec("create"); }
  void OnEnable() override { Rec("enable"); }
  void OnStart() override { Rec("start"); }
  void OnFixedUpdate() override { Rec("fixed"); }
  void OnUpdate() override { Rec("update"); }
  void OnLateUpdate() override { Rec("late"); }
  void OnGui() override { Rec("gui"); }
  void OnDisable() override { Rec("disable"); }
  void OnDestroy() override { Rec("destroy"); }
  void OnFocus(bool f) override { Rec(f ? "focus:1" : "focus:0"); }
  void OnPause(bool p) override { Rec(p ? "pause:1" : "pause:0"); }
  void OnQuit() override { Rec("quit"); }

 protected:
  void Rec(const std::string& what) { Calls().push_back(GetName() + ":" + what); }
};

// Frames of 0.02 s at the target frame rate; Calls() is empty at the start and end of each test.
class SceneTest : public test_support::EngineTest {
 protected:
  SceneTest() {
    uncapped_ = false;
    frameSeconds_ = 0.02;
  }
  void SetUp() override {
    EngineTest::SetUp();
    Calls().clear();
  }
  void TearDown() override {
    EngineTest::TearDown();
    Calls().clear();
  }
  std::vector<std::string> TakeCalls() {
    auto out = Calls();
    Calls().clear();
    return out;
  }
};

}  // namespace scene_test
