// The run loop and the built-in demo, on the manual clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "demo_scene.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "game_loop.h"
#include "support/wait.h"

namespace {

// Records the frames it saw and whether the quit hook ran; can quit the game at a given frame.
class Probe final : public engine::Behaviour {
 public:
  void OnUpdate() override {
    ++updates;
    if (quitAtFrame && engine::Time::FrameCount() == quitAtFrame) engine::Application::Quit(quitCode);
  }
  void OnQuit() override { ++quits; }
  int updates = 0;
  int quits = 0;
  int64_t quitAtFrame = 0;
  int quitCode = 0;
};

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  // A new engine with one probe, on a new manual clock.
  void Fresh() {
    eng.reset();
    engine::Application::ResetToDefaults();
    clock = std::make_shared<engine::ManualClock>();
    engine::Clock::Install(clock);
    eng = std::make_unique<engine::Engine>();
    eng->SetUncapped(true);
    probe = engine::SceneObject::Create("Probe")->AddComponent<Probe>();
    hooks.beforeFrame = [this] { clock->Advance(1.0 / 60); };
  }
  void TearDown() override {
    eng.reset();
    engine::Clock::Install(std::make_shared<engine::RealClock>());
    engine::Application::ResetToDefaults();
  }

  std::shared_ptr<engine::ManualClock> clock;
  std::unique_ptr<engine::Engine> eng;
  Probe* probe = nullptr;
  app::LoopHooks hooks;
};

TEST_F(LoopTest, FrameLimitRunsExactlyThatManyFramesAndEndsWithTheQuitHooks) {
  for (int64_t n : {1, 3, 10}) {
    Fresh();
    app::LoopResult r = app::RunLoop(*eng, {n, std::nullopt}, hooks);
    EXPECT_EQ(r.end, app::LoopEnd::FrameLimit);
    EXPECT_EQ(r.frames, n);
    EXPECT_EQ(probe->updates, n);
    EXPECT_EQ(probe->quits, 1);
    EXPECT_TRUE(eng->HasEnded());
  }
}

// With no frame cap the loop sleeps after each frame until work is queued. On the manual clock
// only a notice can end that sleep, so the run below ends only if each notice wakes the loop.
TEST_F(LoopTest, WithNoFrameCapTheLoopSleepsBetweenFramesUntilWorkIsQueued) {
  eng->SetUncapped(false);
  engine::Application::SetTargetFrameRate(-1);
  std::atomic<int> started{0};
  hooks.beforeFrame = [&] { ++started; };
  std::atomic<bool> stuck{false};
  std::thread worker([&] {
    for (int frame = 1; frame <= 2; ++frame) {
      const bool asleep = test_support::PollUntil([&] { return started >= frame && clock->Sleepers() == 1; }, [] {},
                                                  std::chrono::seconds(5), std::chrono::microseconds(200));
      if (!asleep) {
        stuck = true;
        clock->Advance(1);  // lets the loop go on instead of hanging the test
      }
      engine::Engine::NotifyWork();
    }
  });
  app::LoopResult r = app::RunLoop(*eng, {3, std::nullopt}, hooks);
  worker.join();
  EXPECT_FALSE(stuck.load());
  EXPECT_EQ(r.frames, 3);
  EXPECT_EQ(clock->Now(), 0.0);
}

TEST_F(LoopTest, TimeLimitIsReadFromTheClock) {
  hooks.beforeFrame = [this] { clock->Advance(0.25); };
  app::LoopResult r = app::RunLoop(*eng, {std::nullopt, 1.0}, hooks);
  EXPECT_EQ(r.end, app::LoopEnd::TimeLimit);
  // Frames start at 0.25, 0.5, 0.75 and 1.0; the fourth sees the limit and is the last one.
  EXPECT_EQ(r.frames, 4);
  EXPECT_EQ(probe->quits, 1);
}

TEST_F(LoopTest, TheGamesOwnQuitWinsAndKeepsItsExitCode) {
  probe->quitAtFrame = 5;
  probe->quitCode = 7;
  app::LoopResult r = app::RunLoop(*eng, {100, std::nullopt}, hooks);
  EXPECT_EQ(r.end, app::LoopEnd::Quit);
  EXPECT_EQ(r.frames, 5);
  EXPECT_EQ(engine::Application::ExitCode(), 7);

  // A quit in the very frame the limit falls on is still the game's.
  Fresh();
  probe->quitAtFrame = 3;
  probe->quitCode = 4;
  r = app::RunLoop(*eng, {3, std::nullopt}, hooks);
  EXPECT_EQ(r.frames, 3);
  EXPECT_EQ(engine::Application::ExitCode(), 4);
}

TEST_F(LoopTest, StopRequestAndFailedStartUpEndTheLoopCleanly) {
  int polls = 0;
  hooks.stopRequested = [&] { return ++polls >= 4; };
  app::LoopResult r = app::RunLoop(*eng, {}, hooks);
  EXPECT_EQ(r.end, app::LoopEnd::Stopped);
  EXPECT_EQ(r.frames, 4);
  EXPECT_EQ(probe->quits, 1);

  Fresh();
  hooks.stopRequested = nullptr;
  hooks.startupFailed = [] { return engine::Time::FrameCount() >= 1; };
  r = app::RunLoop(*eng, {}, hooks);
  EXPECT_EQ(r.end, app::LoopEnd::StartupFailed);
  EXPECT_EQ(r.frames, 2);  // the failing frame, then one that runs the quit hooks
  EXPECT_EQ(probe->quits, 1);
}

TEST_F(LoopTest, DemoWalksThroughTimeScaleRoutineAndDeferredDestroy) {
  std::vector<std::string> lines;
  uint64_t sub = engine::Log::Subscribe([&](const std::string& text, const std::string&, engine::LogType) {
    if (text.rfind("[Demo] ", 0) == 0) lines.push_back(text.substr(7));
  });
  app::BuildDemoScene();
  engine::SceneObject* tickerObject = engine::SceneObject::Find("Ticker");
  ASSERT_NE(tickerObject, nullptr);
  engine::Handle<engine::SceneObject> ticker(tickerObject);

  app::LoopResult r = app::RunLoop(*eng, {2000, std::nullopt}, hooks);
  engine::Log::Unsubscribe(sub);

  EXPECT_EQ(r.end, app::LoopEnd::Quit);
  EXPECT_EQ(engine::Application::ExitCode(), 0);
  EXPECT_TRUE(ticker.IsNull());
  EXPECT_DOUBLE_EQ(engine::Time::TimeScale(), 1.0);
  std::vector<std::string> expected = {"scene built",
                                       "start at frame 1",
                                       "one game second passed",
                                       "time scale 0.5",
                                       "one more game second took 2.",
                                       "time scale 1",
                                       "ticker destroy requested in 0.5 s",
                                       "ticker destroyed after",
                                       "ticker gone at game time",
                                       "quit"};
  std::vector<std::string> seen;
  for (const auto& l : lines) {
    if (l.rfind("tick ", 0) != 0) seen.push_back(l);
  }
  ASSERT_EQ(seen.size(), expected.size()) << ::testing::PrintToString(lines);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].rfind(expected[i], 0), 0u) << i << ": " << seen[i];
  }
  // One game second at 60 frames, two more seconds at half speed, then half a second: the demo
  // takes three and a half seconds of real time.
  EXPECT_NEAR(static_cast<double>(r.frames), 3.5 * 60, 4);
}

}  // namespace
