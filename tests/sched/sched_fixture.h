#pragma once
// An engine on a manual clock with the dispatcher and one LooperManager, plus a log recorder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "sched/looper_manager.h"
#include "sched/main_thread.h"

namespace sched_testing {

struct LogLine {
  std::string text;
  std::string stack;
  engine::LogType type;
};

class SchedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::ResetToDefaults();
    engine::Log::SetMainThread();
    engine::Log::SetStderrEnabled(false);
    engine::Log::DeliverPending();
    subscription_ = engine::Log::Subscribe(
        [this](const std::string& text, const std::string& stack, engine::LogType t) { lines.push_back({text, stack, t}); });
    clock = std::make_shared<engine::ManualClock>();
    engine::Clock::Install(clock);
    eng = std::make_unique<engine::Engine>();
    eng->SetUncapped(true);
    Vesperin::MainThread::ClearTicks();
    Vesperin::MainThread::initMainThread(false);
    auto* so = engine::SceneObject::Create("GameApp");
    looper = so->AddComponent<Vesperin::LooperManager>();
  }
  void TearDown() override {
    Frame();  // drains what a test left in the dispatcher's static queues
    Vesperin::MainThread::ClearTicks();
    looper = nullptr;
    eng.reset();
    engine::Log::DeliverPending();
    engine::Log::Unsubscribe(subscription_);
    engine::Log::SetStderrEnabled(true);
  }

  void Frame(double seconds = 1.0 / 64) {
    clock->Advance(seconds);
    eng->Step();
  }
  [[nodiscard]] int64_t FrameCount() const { return eng->FrameCount(); }
  [[nodiscard]] int Count(engine::LogType type) const {
    int n = 0;
    for (const auto& l : lines) n += l.type == type;
    return n;
  }

  std::shared_ptr<engine::ManualClock> clock;
  std::unique_ptr<engine::Engine> eng;
  Vesperin::LooperManager* looper = nullptr;
  std::vector<LogLine> lines;

 private:
  uint64_t subscription_ = 0;
};

}  // namespace sched_testing
