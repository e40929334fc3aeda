#pragma once
// The test fixtures of every folder, one family:
//
//   TestBase         a ManualClock installed, this thread the log's main thread, every log line
//                    recorded (log_recorder.h), a fresh temporary folder per test (temp_dir.h)
//   EngineTest       TestBase plus a fresh engine::Engine over default application facts, stepped
//                    frame by frame: Frame(dt) advances the clock and runs one frame,
//                    StepUntil(pred, limit) steps until work finishing on other threads is seen,
//                    bounded in real time (wait.h)
//   DispatcherTest   EngineTest plus the main-thread dispatcher (dispatcher_test.h)
//   LuaTest<Base>    a script environment on top of any of them (lua_test.h)
//   HttpPump         HTTP completions handed over inside the frame loop (http_pump.h)
//
// A suite's fixture derives from one of them and adds only what its subsystem needs. A fixture
// picks its variant in its constructor (uncapped_, quietLog_, frameSeconds_), before SetUp runs.
// Everything global that SetUp changes, TearDown puts back.
//
// Header only: the executables that use it link the engine libraries already.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "log_recorder.h"
#include "temp_dir.h"
#include "wait.h"

namespace test_support {

class TestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<engine::ManualClock>();
    engine::Clock::Install(clock_);
    log_.Start(quietLog_);
  }
  void TearDown() override {
    log_.Stop();
    engine::Clock::Install(std::make_shared<engine::RealClock>());
  }

  // Lines recorded so far containing `part`, of `type` or of any type. Lines logged on other
  // threads arrive when the frame loop (or DeliverLogs) hands them over.
  [[nodiscard]] size_t CountLog(const std::string& part, engine::LogType type) const { return log_.Count(part, type); }
  [[nodiscard]] size_t CountLog(const std::string& part) const { return log_.Count(part); }
  [[nodiscard]] size_t CountLog(engine::LogType type) const { return log_.Count(type); }
  [[nodiscard]] bool HasLog(const std::string& part, engine::LogType type) const { return CountLog(part, type) > 0; }
  [[nodiscard]] bool HasLog(const std::string& part) const { return CountLog(part) > 0; }
  static void DeliverLogs() { LogRecorder::Deliver(); }
  void ClearLogs() { log_.Clear(); }

  // Variant switches, set in a fixture's constructor.
  bool quietLog_ = false;  // keeps expected error lines off stderr

  std::shared_ptr<engine::ManualClock> clock_;
  LogRecorder log_{LogRecorder::kIdle};
  std::vector<LogLine>& logs_ = log_.lines;
  TempDir tempDir_;
  const std::filesystem::path dir_ = tempDir_.Path();
};

class EngineTest : public TestBase {
 protected:
  void SetUp() override {
    engine::Application::ResetToDefaults();
    TestBase::SetUp();
    engine_ = std::make_unique<engine::Engine>();
    engine_->SetUncapped(uncapped_);
  }
  void TearDown() override {
    engine_.reset();
    engine::Application::ResetToDefaults();
    TestBase::TearDown();
  }

  // Advances the clock by `seconds` and runs one frame; false when the engine asks to quit.
  bool Frame(double seconds) {
    clock_->Advance(seconds);
    return engine_->Step();
  }
  bool Frame() { return Frame(frameSeconds_); }

  // Steps frames until `done` holds; false after `limit` of real time (for work on other threads).
  template <class Done>
  bool StepUntil(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return PollUntil(
        done, [this] { Frame(); }, limit);
  }

  bool uncapped_ = true;  // frames run back to back instead of at the target frame rate
  double frameSeconds_ = 1.0 / 60;

  std::unique_ptr<engine::Engine> engine_;
};

}  // namespace test_support
