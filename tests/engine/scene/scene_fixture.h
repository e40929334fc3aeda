#pragma once
// A manual clock and a fresh engine per test; behaviours record their hook calls into Calls().

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"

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

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::ResetToDefaults();
    clock_ = std::make_shared<engine::ManualClock>();
    engine::Clock::Install(clock_);
    engine_ = std::make_unique<engine::Engine>();
    Calls().clear();
  }
  void TearDown() override {
    engine_.reset();
    Calls().clear();
    engine::Application::ResetToDefaults();
  }
  // Advances the clock by `dt` and runs one frame.
  bool Frame(double dt = 0.02) {
    clock_->Advance(dt);
    return engine_->Step();
  }
  std::vector<std::string> TakeCalls() {
    auto out = Calls();
    Calls().clear();
    return out;
  }

  std::shared_ptr<engine::ManualClock> clock_;
  std::unique_ptr<engine::Engine> engine_;
};

}  // namespace scene_test
