#pragma once
// Fixtures for tests that drive engine code on the manual clock.
//
// TestBase installs a ManualClock, marks this thread as the log's main thread, records every log
// line and gives each test a fresh temporary folder. EngineTest adds a fresh engine::Engine over
// default application facts, stepped frame by frame: Frame(dt) advances the clock and runs one
// frame, StepUntil(pred, limit) steps until work finishing on other threads is seen, bounded in
// real time. A fixture picks its variant in its constructor (uncapped_, quietLog_,
// frameSeconds_), before SetUp runs. Everything global that SetUp changes, TearDown puts back.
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
#include "temp_dir.h"
#include "wait.h"

namespace test_support {

struct LogLine {
  std::string text;
  std::string stack;
  engine::LogType type;
};

class TestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<engine::ManualClock>();
    engine::Clock::Install(clock_);
    engine::Log::SetMainThread();
    if (quietLog_) engine::Log::SetStderrEnabled(false);
    logId_ = engine::Log::Subscribe([this](const std::string& text, const std::string& stack, engine::LogType type) {
      logs_.push_back({text, stack, type});
    });
  }
  void TearDown() override {
    engine::Log::DeliverPending();
    engine::Log::Unsubscribe(logId_);
    if (quietLog_) engine::Log::SetStderrEnabled(true);
    engine::Clock::Install(std::make_shared<engine::RealClock>());
  }

  // Lines recorded so far containing `part`, of `type` or of any type. Lines logged on other
  // threads arrive when the frame loop (or DeliverLogs) hands them over.
  [[nodiscard]] size_t CountLog(const std::string& part, engine::LogType type) const {
    size_t n = 0;
    for (const auto& l : logs_) n += l.type == type && l.text.find(part) != std::string::npos;
    return n;
  }
  [[nodiscard]] size_t CountLog(const std::string& part) const {
    size_t n = 0;
    for (const auto& l : logs_) n += l.text.find(part) != std::string::npos;
    return n;
  }
  [[nodiscard]] size_t CountLog(engine::LogType type) const {
    size_t n = 0;
    for (const auto& l : logs_) n += l.type == type;
    return n;
  }
  [[nodiscard]] bool HasLog(const std::string& part, engine::LogType type) const { return CountLog(part, type) > 0; }
  [[nodiscard]] bool HasLog(const std::string& part) const { return CountLog(part) > 0; }
  static void DeliverLogs() { engine::Log::DeliverPending(); }
  void ClearLogs() {
    DeliverLogs();
    logs_.clear();
  }

  // Variant switches, set in a fixture's constructor.
  bool quietLog_ = false;  // keeps expected error lines off stderr

  std::shared_ptr<engine::ManualClock> clock_;
  std::vector<LogLine> logs_;
  TempDir tempDir_;
  const std::filesystem::path dir_ = tempDir_.Path();

 private:
  uint64_t logId_ = 0;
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
    return PollUntil(done, [this] { Frame(); }, limit);
  }

  bool uncapped_ = true;  // frames run back to back instead of at the target frame rate
  double frameSeconds_ = 1.0 / 60;

  std::unique_ptr<engine::Engine> engine_;
};

}  // namespace test_support
