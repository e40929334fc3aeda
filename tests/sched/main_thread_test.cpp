/*
 * Checks the static entry points of MainThread against the one component that serves them. Callers
 * on any thread append to a queue for the fixed, normal or late update, and the enabled instance
 * drains each queue in its phase when Frame() runs; ticks run ahead of the update queue. The
 * queues are static and outlive an instance, while delays need a live one to run their routine. An
 * exception in an action costs the rest of its batch.
 */
#include "sched/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "support/dispatcher_test.h"
#include "support/wait.h"

using Vesperin::MainThread;

namespace {

// One engine on a manual clock, with the dispatcher created as the application root does.
class MainThreadTest : public test_support::DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so the tests may use Instance()
    // without checking it first.
    ASSERT_NE(MainThread::Instance(), nullptr);
  }
};

TEST_F(MainThreadTest, InitTwiceMakesOneDispatcherThatSurvivesSceneLoadsHidden) {
  MainThread* first = MainThread::Instance();
  MainThread::initMainThread(false);
  EXPECT_EQ(MainThread::Instance(), first);
  auto* so = first->GetSceneObject();
  EXPECT_EQ(so->GetName(), "MainThreadExecuter");
  EXPECT_TRUE(so->SurvivesSceneLoad());
  EXPECT_EQ(so->GetObjectFlags(), engine::ObjectFlags::HiddenNotSaved);
  int named = 0;
  // Adds 1 for each root with the dispatcher's name; a second init that made another object would
  // give 2.
  for (auto* root : engine_->RootObjects()) named += root->GetName() == "MainThreadExecuter";
  EXPECT_EQ(named, 1);
}

// A plain TEST, because the fixture would already have created a dispatcher. The play flag is
// global state, hence the reset both before and after.
TEST(MainThreadOutsidePlay, InitOutsidePlayModeCreatesNothing) {
  engine::Application::ResetToDefaults();
  engine::Engine eng;
  engine::Application::SetIsPlaying(false);
  MainThread::initMainThread(false);
  EXPECT_EQ(MainThread::Instance(), nullptr);
  EXPECT_TRUE(eng.RootObjects().empty());
  engine::Application::ResetToDefaults();
}

TEST_F(MainThreadTest, ProducersOnThreeThreadsRunInLockOrderOnTheNextFrame) {
  std::vector<int> ran;
  std::mutex orderLock;
  std::vector<int> queued;  // order in which the producers got the queue's lock
  constexpr int kPerThread = 200;
  std::vector<std::thread> producers;
  for (int t = 0; t < 3; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Unique for each action as long as kPerThread stays below 1000: item 5 of thread 2 is
        // 2005.
        int id = t * 1000 + i;
        // The order lock spans the append, so `queued` sees the queue's own order.
        std::lock_guard lock(orderLock);
        MainThread::executeInUpdate([&ran, id] { ran.push_back(id); });
        queued.push_back(id);
      }
    });
  }
  for (auto& p : producers) p.join();
  EXPECT_TRUE(ran.empty());
  Frame();
  EXPECT_EQ(ran, queued);
}

TEST_F(MainThreadTest, ActionQueuedFromADrainRunsOnTheFollowingFrame) {
  std::vector<std::string> log;
  MainThread::executeInUpdate([&] {
    log.push_back("outer");
    // Appended while the outer action is being drained, so it waits for the next frame instead of
    // extending this one.
    MainThread::executeInUpdate([&] { log.push_back("inner"); });
  });
  Frame();
  EXPECT_EQ(log, std::vector<std::string>{"outer"});
  Frame();
  EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(MainThreadTest, EachQueueDrainsInItsOwnPhase) {
  std::vector<std::string> log;
  // Queued in the reverse of the expected order, so the result can only come from the phases and
  // not from the order of the calls.
  MainThread::executeInLateUpdate([&] { log.push_back("late"); });
  MainThread::executeInUpdate([&] { log.push_back("update"); });
  MainThread::executeInFixedUpdate([&] { log.push_back("fixed"); });
  Frame(0.05);  // long enough for at least one physics step
  EXPECT_EQ(log, (std::vector<std::string>{"fixed", "update", "late"}));
}

TEST_F(MainThreadTest, MissingActionIsAnArgumentError) {
  EXPECT_THROW(MainThread::executeInUpdate({}), std::invalid_argument);
  EXPECT_THROW(MainThread::executeInLateUpdate({}), std::invalid_argument);
  EXPECT_THROW(MainThread::executeInFixedUpdate({}), std::invalid_argument);
  EXPECT_THROW(MainThread::executeDelayInUpdate(1.0, {}), std::invalid_argument);
  try {
    MainThread::executeInUpdate({});
  } catch (const std::invalid_argument& e) {
    // The message is just the parameter's name, the same text for callers to match on.
    EXPECT_STREQ(e.what(), "action");
  }
}

TEST_F(MainThreadTest, ZeroDelayRunsOnALaterFrameNeverSynchronously) {
  int ran = 0;
  MainThread::executeDelayInUpdate(0.0, [&] { ++ran; });
  // Even with no delay the caller's own code finishes first; the action needs a frame to run.
  EXPECT_EQ(ran, 0);
  Frame();
  EXPECT_EQ(ran, 1);
}

TEST_F(MainThreadTest, DelayCountsGameTimeAndStopsAtTimeScaleZero) {
  int ran = 0;
  MainThread::executeDelayInUpdate(1.0, [&] { ++ran; });
  engine::Time::SetTimeScale(0.0);
  for (int i = 0; i < 10; ++i) Frame(0.25);
  EXPECT_EQ(ran, 0) << "time stands still";
  engine::Time::SetTimeScale(0.5);
  // At half speed each frame adds 0.125 s, so seven give 0.875 s, short of 1 s.
  for (int i = 0; i < 7; ++i) Frame(0.25);  // 0.875 s of game time
  EXPECT_EQ(ran, 0);
  // The eighth frame reaches 1.0 s and the ninth 1.125 s; the action has run once by then.
  for (int i = 0; i < 2; ++i) Frame(0.25);
  EXPECT_EQ(ran, 1);
  engine::Time::SetTimeScale(1.0);
}

TEST_F(MainThreadTest, TicksRunEveryFrameBeforeTheQueueAndRemoveTickDropsEveryNamesake) {
  std::vector<std::string> log;
  MainThread::AddTick("a", [&] { log.push_back("a1"); });
  MainThread::AddTick("b", [&] { log.push_back("b"); });
  // A name may be used twice: both entries run, each in its place, and the name is only a handle
  // for removal.
  MainThread::AddTick("a", [&] { log.push_back("a2"); });
  MainThread::executeInUpdate([&] { log.push_back("queued"); });
  Frame();
  EXPECT_EQ(log, (std::vector<std::string>{"a1", "b", "a2", "queued"}));
  log.clear();
  // Takes out both entries called "a" and leaves "b".
  MainThread::RemoveTick("a");
  Frame();
  EXPECT_EQ(log, std::vector<std::string>{"b"});
}

TEST_F(MainThreadTest, EmptyTickIsDroppedWithoutRunningAndChangesApplyNextFrame) {
  std::vector<std::string> log;
  MainThread::AddTick("empty", {});
  MainThread::AddTick("adder", [&] {
    log.push_back("adder");
    // Both changes are made while the ticks are being run: "late" is not run in this frame, and
    // "adder" is gone from the next.
    MainThread::AddTick("late", [&] { log.push_back("late"); });
    MainThread::RemoveTick("adder");
  });
  Frame();
  EXPECT_EQ(log, std::vector<std::string>{"adder"});
  Frame();
  EXPECT_EQ(log, (std::vector<std::string>{"adder", "late"}));
}

TEST_F(MainThreadTest, ThrowingActionEndsItsBatchAndTheRestIsDropped) {
  std::vector<int> ran;
  MainThread::executeInUpdate([&] { ran.push_back(1); });
  // Unlike LooperManager, which logs the error and carries on, the dispatcher loses action 3 along
  // with the failed one.
  MainThread::executeInUpdate([] { throw std::runtime_error("action failed"); });
  MainThread::executeInUpdate([&] { ran.push_back(3); });
  Frame();
  EXPECT_EQ(ran, std::vector<int>{1});
  // A fresh action shows that the queue still works after the failure.
  MainThread::executeInUpdate([&] { ran.push_back(4); });
  Frame();
  EXPECT_EQ(ran, (std::vector<int>{1, 4})) << "the batch after the throw is dropped, not replayed";
}

TEST_F(MainThreadTest, RoutineFromAnotherThreadStartsOnTheDispatcher) {
  int steps = 0;
  std::thread([&] {
    // A lambda that is itself a coroutine reads its captures through the closure object, so the
    // closure has to live until the routine's last step.
    MainThread::executeRoutine([&]() -> engine::Routine {
      ++steps;
      co_await engine::WaitFrame();
      ++steps;
    });
  }).join();
  EXPECT_EQ(steps, 0);
  Frame();
  EXPECT_EQ(steps, 1);
  Frame();
  EXPECT_EQ(steps, 2);
}

TEST_F(MainThreadTest, DisabledDispatcherClearsInstanceAndKeepsTheQueue) {
  int ran = 0;
  MainThread::Instance()->SetEnabled(false);
  // With no instance there is nothing to run a delay on, while the update queue below still
  // accepts work.
  EXPECT_EQ(MainThread::Instance(), nullptr);
  MainThread::executeDelayInUpdate(0.0, [&] { ++ran; });  // silently nothing
  MainThread::executeInUpdate([&] { ++ran; });
  Frame();
  EXPECT_EQ(ran, 0);
  auto* so = engine::SceneObject::Create("Second");
  // Enabling another component makes it the new instance, and it drains what was queued while
  // there was none.
  so->AddComponent<MainThread>();
  EXPECT_NE(MainThread::Instance(), nullptr);
  Frame();
  // One and not two: the delayed action was dropped, the queued one was kept.
  EXPECT_EQ(ran, 1);
}

TEST_F(MainThreadTest, ExecuteAsyncRunsOnAWorker) {
  std::atomic<bool> onOtherThread{false};
  std::atomic<bool> done{false};
  auto main = std::this_thread::get_id();
  MainThread::executeAsync([&] {
    // Stored before `done`, so once the poll sees `done` the thread comparison is already in
    // place.
    onOtherThread = std::this_thread::get_id() != main;
    done = true;
  });
  MainThread::executeAsync({});  // an empty action is skipped
  // The worker writes to locals of this test, so the test waits for it before leaving; the time
  // limit turns a lost action into a failure instead of a hang.
  ASSERT_TRUE(test_support::PollUntil([&] { return done.load(); }, [] {}, std::chrono::seconds(10)));
  EXPECT_TRUE(onOtherThread);
}

}  // namespace
