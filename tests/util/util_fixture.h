#pragma once
// One engine on a manual clock with the main-thread dispatcher, as the application root sets
// them up, plus a scratch directory and a log recorder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/http/http_client.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "sched/main_thread.h"

namespace util_test {

struct LogLine {
  std::string text;
  engine::LogType type;
};

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::ResetToDefaults();
    clock_ = std::make_shared<engine::ManualClock>();
    engine::Clock::Install(clock_);
    engine_ = std::make_unique<engine::Engine>();
    engine_->SetUncapped(true);
    Vesperin::MainThread::initMainThread(false);
    // HTTP completions reach the main thread inside the frame loop.
    httpPump_ = engine::Engine::AddFrameService("util-test-http", [] { engine::HttpClient::PumpMainThread(); });
    logId_ = engine::Log::Subscribe(
        [this](const std::string& text, const std::string&, engine::LogType type) { logs_.push_back({text, type}); });
    dir_ = std::filesystem::temp_directory_path() /
           ("vesperin_util_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    engine::Log::Unsubscribe(logId_);
    engine::Engine::RemoveFrameService(httpPump_);
    engine_.reset();
    engine::Clock::Install(std::make_shared<engine::RealClock>());
    std::filesystem::remove_all(dir_);
  }

  void Frame(double seconds = 1.0 / 60) {
    clock_->Advance(seconds);
    engine_->Step();
  }

  // Steps frames until `done` holds, bounded by real time (for work on other threads).
  template <class Pred>
  bool StepUntil(Pred done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Frame();
      std::this_thread::yield();
    }
    return true;
  }

  bool Logged(const std::string& part, engine::LogType type) const {
    for (const auto& l : logs_)
      if (l.type == type && l.text.find(part) != std::string::npos) return true;
    return false;
  }

  std::shared_ptr<engine::ManualClock> clock_;
  std::unique_ptr<engine::Engine> engine_;
  uint64_t httpPump_ = 0;
  uint64_t logId_ = 0;
  std::vector<LogLine> logs_;
  std::filesystem::path dir_;
};

}  // namespace util_test
