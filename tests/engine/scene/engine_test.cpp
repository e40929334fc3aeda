/*
 * Drives the engine's frame loop on a manual clock and checks how time, waiting and per-frame work
 * behave. Small behaviours count or record their callbacks while frames of chosen lengths run, so
 * the expected step counts and times follow from arithmetic. Where a call blocks on the clock, it
 * runs on one thread while another waits for the sleeper to appear and then advances the clock or
 * sends a notice. Further tests cover the order of work within a frame, quitting and the
 * application paths.
 */
#include "engine/scene/engine.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "engine/core/log.h"
#include "scene_fixture.h"

using engine::Behaviour;
using engine::SceneObject;
using engine::Time;
using scene_test::Calls;

namespace {

class Loop : public scene_test::SceneTest {};

// Time::DeltaTime() depends on the callback that reads it: the fixed step inside OnFixedUpdate,
// the frame's game time inside OnUpdate. Both are kept so a test can compare them.
class FixedCounter : public Behaviour {
 public:
  void OnFixedUpdate() override {
    ++steps;
    fixedDelta = Time::DeltaTime();
  }
  void OnUpdate() override { delta = Time::DeltaTime(); }
  int steps = 0;
  double fixedDelta = 0;
  double delta = 0;
};

TEST_F(Loop, FixedStepsCatchUpWithTheGameTime) {
  auto* c = SceneObject::Create("F")->AddComponent<FixedCounter>();
  struct Case {
    double dt;
    int steps;  // physics steps expected in that frame
  };
  // 0.05 -> 2 steps (0.04), +0.05 -> 0.10 -> 3 steps, +0.01 -> 0.11 -> 0, +0.01 -> 0.12 -> 1.
  for (Case k : {Case{0.05, 2}, Case{0.05, 3}, Case{0.01, 0}, Case{0.01, 1}}) {
    // Only the counter restarts; time left over from one case carries into the next, so the order
    // of the cases matters.
    c->steps = 0;
    Frame(k.dt);
    EXPECT_EQ(c->steps, k.steps) << "after a frame of " << k.dt;
  }
  // Six steps of 0.02 have run in total.
  EXPECT_NEAR(Time::FixedTime(), 0.12, 1e-9);
  EXPECT_DOUBLE_EQ(c->fixedDelta, 0.02);
  EXPECT_NEAR(c->delta, 0.01, 1e-9);
}

TEST_F(Loop, ALongFrameIsCappedByTheMaximumDeltaTime) {
  auto* c = SceneObject::Create("F")->AddComponent<FixedCounter>();
  Frame(1.0);
  EXPECT_EQ(c->steps, 16);  // 0.3333 s of game time, not 50 steps
  EXPECT_NEAR(Time::DeltaTime(), 0.3333, 1e-9);
  EXPECT_NEAR(Time::UnscaledDeltaTime(), 1.0, 1e-9);
  EXPECT_NEAR(Time::GameTime(), 0.3333, 1e-9);
  EXPECT_NEAR(Time::UnscaledTime(), 1.0, 1e-9);
  engine_->SetMaximumDeltaTime(0.1);
  c->steps = 0;
  Frame(1.0);
  // The first frame left 0.3333 - 16 * 0.02 = 0.0133 s unstepped; adding the new cap of 0.1 gives
  // 0.1133 s, which holds five steps.
  EXPECT_EQ(c->steps, 5);
}

TEST_F(Loop, TimeScaleStretchesAndStopsGameTime) {
  auto* c = SceneObject::Create("F")->AddComponent<FixedCounter>();
  Time::SetTimeScale(0.5);
  Frame(0.08);
  EXPECT_NEAR(Time::GameTime(), 0.04, 1e-9);
  EXPECT_EQ(c->steps, 2);
  Time::SetTimeScale(0);
  c->steps = 0;
  for (int i = 0; i < 10; ++i) Frame(0.1);
  EXPECT_EQ(c->steps, 0);
  EXPECT_NEAR(Time::GameTime(), 0.04, 1e-9);
  EXPECT_NEAR(Time::DeltaTime(), 0.0, 1e-12);
  // Unscaled time ignores the scale: 0.08 + 10 * 0.1. The clock advance below runs no frame, so
  // only the real time gains its 0.5.
  EXPECT_NEAR(Time::UnscaledTime(), 1.08, 1e-9);
  EXPECT_EQ(Time::FrameCount(), 11);
  clock_->Advance(0.5);
  EXPECT_NEAR(Time::RealTimeSinceStart(), 1.58, 1e-9);
}

TEST_F(Loop, TargetFrameRateWaitsOnTheClock) {
  engine::Application::SetTargetFrameRate(10);
  Frame(0.0);  // the first frame never waits
  clock_->Advance(0.04);
  std::atomic<bool> done{false};
  // Step blocks until the clock is advanced, so it needs its own thread. At 10 frames a second the
  // interval is 0.1 s, of which 0.04 has passed, leaving 0.06 to sleep.
  std::thread t([&] {
    engine_->Step();
    done = true;
  });
  ASSERT_TRUE(clock_->WaitForSleepers(1));
  EXPECT_FALSE(done.load());
  clock_->Advance(0.06);  // now 0.1 s after the first frame
  t.join();
  EXPECT_TRUE(done.load());
  EXPECT_NEAR(Time::UnscaledDeltaTime(), 0.1, 1e-9);

  engine_->SetUncapped(true);  // no wait at all
  EXPECT_TRUE(engine_->Step());
  EXPECT_EQ(Time::FrameCount(), 3);
}

// WaitForWork ends only through the manual clock or a notice, so none of this depends on timing.
TEST_F(Loop, WaitForWorkSleepsUntilWorkIsQueuedOrItsTimeIsUp) {
  Frame();
  const double frameStart = clock_->Now();

  // Work queued after the frame began: no sleep at all.
  engine::Engine::NotifyWork();
  EXPECT_TRUE(engine_->WaitForWork(1.0));
  EXPECT_EQ(clock_->Sleepers(), 0);

  // Nothing queued: it sleeps until its time after the frame's start is up.
  Frame();
  // -1 means still waiting, 0 that the time ran out and 1 that work arrived.
  std::atomic<int> result{-1};
  std::thread idle([&] { result = engine_->WaitForWork(0.5) ? 1 : 0; });
  ASSERT_TRUE(clock_->WaitForSleepers(1));
  clock_->Advance(0.4);
  EXPECT_EQ(result.load(), -1);
  clock_->Advance(0.1);
  idle.join();
  EXPECT_EQ(result.load(), 0);

  // A notice from another thread wakes it before its time.
  Frame();
  const double before = clock_->Now();
  std::thread worker([&] {
    if (clock_->WaitForSleepers(1)) engine::Engine::NotifyWork();
    else clock_->Advance(10);  // fails the test below instead of hanging it
  });
  EXPECT_TRUE(engine_->WaitForWork(10.0));
  worker.join();
  // The clock has not moved, so the notice ended the wait and not the timeout.
  EXPECT_EQ(clock_->Now(), before);
  EXPECT_GT(before, frameStart);
}

TEST_F(Loop, FrameServicesAndPendingLogRunAtTheStartOfEveryFrame) {
  std::vector<std::string> order;
  class Start : public Behaviour {
   public:
    std::vector<std::string>* order = nullptr;
    void OnStart() override { order->push_back("start"); }
  };
  auto id = engine::Engine::AddFrameService("test.service", [&] { order.push_back("service"); });
  auto sub = engine::Log::Subscribe([&](const std::string& c, const std::string&, engine::LogType) {
    if (c == "from a worker") order.push_back("log");
  });
  std::thread([] { engine::Log::Info("from a worker"); }).join();
  SceneObject::Create("S")->AddComponent<Start>()->order = &order;
  Frame();
  // With the service removed, the second frame must add nothing to the list.
  engine::Engine::RemoveFrameService(id);
  Frame();
  engine::Log::Unsubscribe(sub);
  EXPECT_THAT(order, ::testing::ElementsAre("log", "service", "start"));
}

TEST_F(Loop, RunEndsAfterAQuitRequestedInsideAFrame) {
  class Quitter : public Behaviour {
   public:
    int frames = 0;
    void OnUpdate() override {
      if (++frames == 3) engine::Application::Quit();
    }
  };
  // Nobody advances the manual clock during Run, so the loop must not wait between frames.
  engine_->SetUncapped(true);
  auto* q = SceneObject::Create("Q")->AddComponent<Quitter>();
  engine_->Run();
  EXPECT_EQ(q->frames, 3);
  EXPECT_TRUE(engine_->HasEnded());
}

TEST_F(Loop, ApplicationPathsEndWithASlash) {
  using engine::Application;
  // A missing slash is added, an existing one is not doubled, and an empty path stays empty
  // instead of turning into the root "/".
  Application::SetPersistentDataPath("/data/app");
  Application::SetStreamingAssetsPath("/game/streaming/");
  Application::SetTemporaryCachePath("");
  EXPECT_EQ(Application::PersistentDataPath() + "?.lua", "/data/app/?.lua");
  EXPECT_EQ(Application::StreamingAssetsPath(), "/game/streaming/");
  EXPECT_EQ(Application::TemporaryCachePath(), "");
  EXPECT_EQ(Application::PlatformName(), "Android");
  EXPECT_TRUE(Application::IsPlaying());
  EXPECT_EQ(Application::TargetFrameRate(), -1);
}

}  // namespace
