/*
 * Drives a LooperManager component frame by frame on a manual clock, checking in which frame
 * handed-over work runs, in what order, and what happens when it fails. Work is queued from the
 * test or from worker threads and runs only inside Frame(), so each test queues, steps frames and
 * compares frame numbers. Delays and frame counts run as routines on the component and put their
 * action in the same queue when the wait ends, which adds one update. Disabling the component
 * stops those routines but leaves queued actions waiting.
 */
#include "sched/looper_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/scene/application.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/engine.h"
#include "engine/scene/class_registry.h"
#include "sched_fixture.h"

namespace {

using Vesperin::LooperManager;

class LooperManagerTest : public sched_testing::SchedTest {};

// Hands work from a worker thread during the after-update pass, i.e. in the middle of a frame
// after the looper's own update has already drained.
class LateProducer final : public engine::Behaviour {
 public:
  // The pointers are borrowed from the test body, whose locals have to stay alive until the frame
  // that runs the queued actions.
  LooperManager* target = nullptr;
  std::vector<int>* ran = nullptr;
  std::vector<int64_t>* frames = nullptr;
  bool armed = false;
  int64_t producedIn = -1;

  void OnLateUpdate() override {
    if (!armed) return;
    // Disarmed before producing, so later frames add no second batch.
    armed = false;
    producedIn = engine::Time::FrameCount();
    // Joining inside the late pass means all 100 actions are queued before this frame ends, so
    // none can slip into a later frame by thread timing.
    std::thread([this] {
      for (int i = 0; i < 100; ++i) {
        target->RunOnMainThread([this, i] {
          ran->push_back(i);
          frames->push_back(engine::Time::FrameCount());
        });
      }
    }).join();
  }
};

TEST_F(LooperManagerTest, WorkerActionsOfFrameNRunInTheUpdateOfFrameNPlusOneInQueueOrder) {
  std::vector<int> ran;
  std::vector<int64_t> frames;
  auto* producer = engine::SceneObject::Create("Producer")->AddComponent<LateProducer>();
  producer->target = looper;
  producer->ran = &ran;
  producer->frames = &frames;
  producer->armed = true;
  Frame();
  EXPECT_TRUE(ran.empty()) << "queued after this frame's drain";
  Frame();
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(ran[i], i);
    // The late pass of frame N comes after that frame's drain, so the whole batch belongs to N +
    // 1.
    EXPECT_EQ(frames[i], producer->producedIn + 1);
  }
}

TEST_F(LooperManagerTest, ProducersOnSeveralThreadsKeepEachThreadsOrder) {
  constexpr int kThreads = 4, kEach = 250;
  // One vector for each producer: the order between threads is left open, only the order within a
  // thread is checked. The actions run in Frame() on the test's thread, so the vectors need no
  // lock.
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) looper->RunOnMainThread([&seen, t, i] { seen[t].push_back(i); });
    });
  }
  for (auto& p : producers) p.join();
  Frame();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST_F(LooperManagerTest, ThrowingActionIsLoggedAndTheRestOfTheBatchRuns) {
  std::vector<int> ran;
  looper->RunOnMainThread([&] { ran.push_back(1); });
  looper->RunOnMainThread([] { throw std::runtime_error("socket event failed"); });
  looper->RunOnMainThread({});  // an empty entry is skipped
  // An int carries no message text, so for this entry the test checks only the log prefix.
  looper->RunOnMainThread([] { throw 42; });
  looper->RunOnMainThread([&] { ran.push_back(5); });
  Frame();
  EXPECT_EQ(ran, (std::vector<int>{1, 5}));
  // Five entries give two runs and two error lines; the empty one leaves no trace.
  ASSERT_EQ(CountLog(engine::LogType::Error), 2u);
  std::vector<std::string> errors;
  for (const auto& l : logs_)
    if (l.type == engine::LogType::Error) errors.push_back(l.text);
  EXPECT_EQ(errors[0], "[LooperManager] socket event failed");
  EXPECT_NE(errors[1].find("[LooperManager]"), std::string::npos);
}

TEST_F(LooperManagerTest, ActionQueuedByAnActionRunsOnTheFollowingFrame) {
  std::vector<int64_t> frames;
  looper->RunOnMainThread([&] {
    frames.push_back(FrameCount());
    // Queued while the batch is already running, so it belongs to the next batch. If it joined the
    // current one, an action that queues itself again would keep the frame from ending.
    looper->RunOnMainThread([&] { frames.push_back(FrameCount()); });
  });
  Frame();
  Frame();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1], frames[0] + 1);
}

TEST_F(LooperManagerTest, DelayRunsInTheFirstUpdateAfterTheWaitHasPassed) {
  // Frames of 1/8 s: game time reaches 0.5 s in frame 4; the wait ends in that frame's routine
  // pass, after its update, so the action runs in the update of frame 5.
  int64_t ranIn = -1;
  looper->RunOnMainThreadDelay([&] { ranIn = FrameCount(); }, 0.5);
  for (int i = 0; i < 4; ++i) Frame(0.125);
  EXPECT_EQ(ranIn, -1);
  Frame(0.125);
  // An absolute frame number, which holds because no frame has run before the delay is requested.
  EXPECT_EQ(ranIn, 5);
}

TEST_F(LooperManagerTest, DelayCountsGameTime) {
  int ran = 0;
  looper->RunOnMainThreadDelay([&] { ++ran; }, 0.5);
  engine::Time::SetTimeScale(0.0);
  // Eight frames of 0.25 s are 2 s on the clock but no game time at all, so the 0.5 s wait makes
  // no progress.
  for (int i = 0; i < 8; ++i) Frame(0.25);
  EXPECT_EQ(ran, 0);
  engine::Time::SetTimeScale(1.0);
  // With the scale back at 1 the wait is over in the second of these frames and the action runs in
  // the third; the fourth is spare.
  for (int i = 0; i < 4; ++i) Frame(0.25);
  EXPECT_EQ(ran, 1);
}

TEST_F(LooperManagerTest, NextFrameCountsFramesFromTheNextUpdate) {
  struct Case {
    int frameCount;
    int64_t ranIn;  // frames after the call
  };
  // Waiting n frames and then passing through the queue gives n + 1, so 2 runs in the third frame.
  // Negative counts behave like 0, which runs in the very next update.
  for (Case c : {Case{0, 1}, Case{-3, 1}, Case{1, 2}, Case{2, 3}}) {
    int64_t start = FrameCount();
    int64_t ranIn = -1;
    looper->RunOnMainThreadNextFrame([&] { ranIn = FrameCount(); }, c.frameCount);
    // Five frames exceed the largest expected result of 3, so each case has finished before the
    // next one takes its start frame.
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(ranIn - start, c.ranIn) << "frameCount " << c.frameCount;
  }
}

TEST_F(LooperManagerTest, WaitForFramesWorksOnItsOwnAndToleratesAnEmptyAction) {
  int64_t start = FrameCount();
  int64_t ranIn = -1;
  looper->StartRoutine(LooperManager::WaitForFrames(3, [&] { ranIn = FrameCount(); }));
  // The empty action must not raise when its wait ends; the count of running routines below shows
  // that this routine finished too.
  looper->StartRoutine(LooperManager::WaitForFrames(1, {}));
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(ranIn - start, 3) << "three frame waits, no queue in between";
  EXPECT_EQ(looper->RunningRoutineCount(), 0u);
}

namespace {
// Adds a step before each wait, so step k is seen after k frames and the routine itself ends one
// resume after the last step. The pointer is copied into the coroutine, but the int it points to
// must outlive the routine.
engine::Routine CountFrames(int* steps, int n) {
  for (int i = 0; i < n; ++i) {
    ++*steps;
    co_await engine::WaitFrame();
  }
}
}  // namespace

TEST_F(LooperManagerTest, RoutineHandedOverFromAWorkerStartsInTheNextUpdate) {
  int steps = 0;
  // The worker hands over a function that makes the routine, not a running routine, so the first
  // step is taken on the main thread.
  std::thread([&] { looper->RunRoutineOnMainThread([&steps] { return CountFrames(&steps, 3); }); }).join();
  looper->RunRoutineOnMainThread({});  // not a routine: ignored
  EXPECT_EQ(steps, 0);
  Frame();
  EXPECT_EQ(steps, 1);
  Frame();
  Frame();
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(CountLog(engine::LogType::Error) + CountLog(engine::LogType::Exception), 0u);
}

TEST_F(LooperManagerTest, DisablingTheComponentStopsItsWaitsAndTheirActionsAreNeverQueued) {
  int ran = 0;
  int steps = 0;
  looper->RunOnMainThreadDelay([&] { ++ran; }, 0.25);
  looper->RunOnMainThreadNextFrame([&] { ++ran; }, 2);
  looper->RunRoutineOnMainThread([&steps] { return CountFrames(&steps, 10); });
  // One frame starts the counting routine while both waits are still open: 1/64 s of the 0.25 s,
  // and one frame of the two.
  Frame();
  EXPECT_EQ(steps, 1);
  looper->SetEnabled(false);
  EXPECT_EQ(looper->RunningRoutineCount(), 0u);
  Frame();
  looper->SetEnabled(true);
  // 2.5 s of game time, ten times the delay, so a wait that had survived the disabling would have
  // shown itself.
  for (int i = 0; i < 20; ++i) Frame(0.125);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(steps, 1);
}

TEST_F(LooperManagerTest, QueuedActionsWaitWhileDisabledAndRunOnceEnabledAgain) {
  int ran = 0;
  looper->SetEnabled(false);
  // This action is already in the queue rather than behind a wait, so disabling only postpones it.
  looper->RunOnMainThread([&] { ++ran; });
  Frame();
  EXPECT_EQ(ran, 0);
  looper->SetEnabled(true);
  Frame();
  EXPECT_EQ(ran, 1);
}

TEST_F(LooperManagerTest, AddedByClassNameAsAManager) {
  const auto* d = engine::ClassRegistry::Find("Vesperin.LooperManager");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->BaseName(), "Vesperin.IManager");
  auto* so = engine::SceneObject::Create("ByName");
  auto* c = engine::AddComponent(so, "Vesperin.LooperManager");
  auto* added = dynamic_cast<LooperManager*>(c);
  ASSERT_NE(added, nullptr);
  int ran = 0;
  // Queued on the new component, not on the fixture's looper, so the count also shows that a
  // component made by name is driven by the frame loop.
  added->RunOnMainThread([&] { ++ran; });
  Frame();
  EXPECT_EQ(ran, 1);
}

// Every queue that other threads feed rings the frame loop's doorbell: a loop sleeping in
// WaitForWork (on the manual clock, so only a notice can end it) wakes, and the next frame runs
// the work.
TEST_F(LooperManagerTest, WorkQueuedFromAnotherThreadWakesALoopWaitingForWork) {
  bool focus = false;
  auto focusListener = engine::Application::SubscribeFocus([&](bool f) { focus = f; });
  struct Producer {
    const char* name;
    std::function<void(bool& ran)> queue;  // called on a worker thread
  };
  const std::vector<Producer> producers = {
      {"LooperManager.RunOnMainThread", [&](bool& ran) { looper->RunOnMainThread([&ran] { ran = true; }); }},
      {"MainThread.executeInUpdate", [](bool& ran) { Vesperin::MainThread::executeInUpdate([&ran] { ran = true; }); }},
      {"MainThread.executeInLateUpdate",
       [](bool& ran) { Vesperin::MainThread::executeInLateUpdate([&ran] { ran = true; }); }},
      {"MainThread.executeInFixedUpdate",
       [](bool& ran) { Vesperin::MainThread::executeInFixedUpdate([&ran] { ran = true; }); }},
      {"Application focus", [&](bool& ran) {
         // There is no queued action to set the flag here, so the worker sets it itself; `focus`
         // carries the real result and is checked after the loop.
         ran = true;
         engine::Application::RaiseFocus(true);
       }},
  };
  for (const auto& p : producers) {
    SCOPED_TRACE(p.name);
    Frame();
    // Cleared for each round, so the check after the loop depends on the focus entry being the
    // last in the table.
    focus = false;
    bool ran = false;
    const double before = clock_->Now();
    std::thread worker([&] {
      // Queues only once the loop is really asleep. Work queued earlier would let WaitForWork
      // return without ever having been woken.
      if (clock_->WaitForSleepers(1)) p.queue(ran);
      else clock_->Advance(10);  // fails the test below instead of hanging it
    });
    EXPECT_TRUE(engine_->WaitForWork(10.0));
    worker.join();
    // The manual clock has not moved, so the wait ended by notice and not by its 10 s timeout.
    EXPECT_EQ(clock_->Now(), before);
    Frame(0.05);  // long enough for a fixed step
    EXPECT_TRUE(ran);
  }
  EXPECT_TRUE(focus);
  engine::Application::Unsubscribe(focusListener);
}

}  // namespace
