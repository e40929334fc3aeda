/*
 * Drives sleeping threads with a clock that the test moves by hand, then repeats some checks on
 * real time. The usual path is to start a waiter, block in WaitForSleepers until it is registered,
 * cause one event (an advance, a notify or a stop request), join, and read the outcome from an
 * atomic. Waiting for registration makes the event hit a sleeping thread and not one that has yet
 * to start.
 */
#include "engine/core/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/wait.h"

using engine::ManualClock;

TEST(ManualClock, AdvanceWakesOnlyDueSleepers) {
  ManualClock clock;
  std::atomic<int> woke{0};
  // The sleepers add 1 and 10, so the sum tells which of them woke: 1 is the early one alone, 11
  // is both.
  std::jthread early([&] {
    if (clock.SleepUntil(1.0)) woke += 1;
  });
  std::jthread late([&] {
    if (clock.SleepUntil(5.0)) woke += 10;
  });
  ASSERT_TRUE(clock.WaitForSleepers(2));
  clock.Advance(1.5);
  early.join();
  EXPECT_EQ(woke.load(), 1);
  EXPECT_EQ(clock.Sleepers(), 1);
  clock.Advance(4.0);
  late.join();
  EXPECT_EQ(woke.load(), 11);
  EXPECT_DOUBLE_EQ(clock.Now(), 5.5);
}

TEST(ManualClock, StopRequestEndsSleepWithoutTimeMoving) {
  ManualClock clock;
  std::atomic<int> result{-1};
  std::jthread t([&](std::stop_token st) { result = clock.SleepUntil(100.0, st) ? 1 : 0; });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  // Time stays at 0, so the stop token that jthread passes in is what has to end this sleep.
  t.request_stop();
  t.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_DOUBLE_EQ(clock.Now(), 0.0);
}

TEST(ManualClock, WallTimeFollowsManualTime) {
  ManualClock clock;
  auto w0 = clock.WallNow();
  clock.Advance(90.0);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(clock.WallNow() - w0).count(), 90);
}

TEST(RealClock, IsMonotonicAndStopsOnRequest) {
  engine::RealClock clock;
  // It counts from its construction and follows the monotonic clock: 2 ms of it are 2 ms here.
  const double a = clock.Now();
  // Taken after the first reading, so the loop's 2 ms lie wholly between a and b; 0.0019 leaves
  // room for rounding.
  const auto from = std::chrono::steady_clock::now();
  EXPECT_GE(a, 0.0);
  EXPECT_LT(a, 1.0);
  while (std::chrono::steady_clock::now() - from < std::chrono::milliseconds(2)) {
  }
  const double b = clock.Now();
  EXPECT_GE(b - a, 0.0019);
  std::stop_source src;
  src.request_stop();
  EXPECT_FALSE(clock.SleepFor(10.0, src.get_token()));
}

TEST(ManualClock, WakeupEndsWaitEarlyAndKeepsANotifyThatCameFirst) {
  ManualClock clock;
  engine::Wakeup wake;
  std::atomic<int> reason{-1};
  std::jthread t([&] { reason = static_cast<int>(clock.WaitUntil(100.0, wake)); });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  wake.Notify();
  t.join();
  EXPECT_EQ(reason.load(), static_cast<int>(engine::WakeReason::kNotified));
  EXPECT_DOUBLE_EQ(clock.Now(), 0.0);
  EXPECT_EQ(clock.Sleepers(), 0);

  // A notify with nobody waiting is kept for the next wait, and consumed by it.
  wake.Notify();
  // This runs on the test thread with nobody left to advance the clock, so a lost notify would
  // block here for good.
  EXPECT_EQ(clock.WaitUntil(100.0, wake), engine::WakeReason::kNotified);
  wake.Notify();
  // Reset drops the stored notify; time then stands at exactly 100, which already counts as the
  // deadline reached.
  wake.Reset();
  clock.Advance(100.0);
  EXPECT_EQ(clock.WaitUntil(100.0, wake), engine::WakeReason::kDeadline);
}

TEST(ManualClock, WakeupWaitEndsOnDeadlineAndOnStop) {
  ManualClock clock;
  engine::Wakeup wake;
  std::atomic<int> due{-1};
  std::atomic<int> stopped{-1};
  std::jthread a([&] { due = static_cast<int>(clock.WaitUntil(2.0, wake)); });
  engine::Wakeup other;
  std::jthread b([&](std::stop_token st) { stopped = static_cast<int>(clock.WaitUntil(50.0, other, st)); });
  ASSERT_TRUE(clock.WaitForSleepers(2));
  clock.Advance(1.0);
  EXPECT_EQ(due.load(), -1);  // not due yet: still asleep
  EXPECT_EQ(clock.Sleepers(), 2);
  clock.Advance(1.0);
  a.join();
  EXPECT_EQ(due.load(), static_cast<int>(engine::WakeReason::kDeadline));
  b.request_stop();
  b.join();
  EXPECT_EQ(stopped.load(), static_cast<int>(engine::WakeReason::kStopped));
}

TEST(ManualClock, EveryNotifyAndEveryDueStepWakesALoopingWaiter) {
  // Each action below must end exactly one wait; a lost wake-up would hang the waiter (bounded).
  ManualClock clock;
  engine::Wakeup wake;
  std::atomic<int> notified{0};
  std::atomic<int> deadlines{0};
  std::atomic<bool> done{false};
  std::jthread waiter([&] {
    while (!done) {
      if (clock.WaitUntil(clock.Now() + 1.0, wake) == engine::WakeReason::kNotified) {
        ++notified;
      } else {
        ++deadlines;
      }
    }
  });
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(clock.WaitForSleepers(1));
    // The waiter counts a wake-up before it sleeps again, so once it is registered the total has
    // settled and can serve as the baseline.
    const int before = notified + deadlines;
    // Odd rounds notify and even rounds advance, which gives 50 of each over 100 rounds.
    if (i % 2) {
      wake.Notify();
    } else {
      clock.Advance(1.0);
    }
    (void)test_support::PollUntil([&] { return notified + deadlines != before; }, [] {}, std::chrono::seconds(5));
    ASSERT_EQ(notified + deadlines, before + 1) << "round " << i;
  }
  EXPECT_EQ(notified.load(), 50);
  EXPECT_EQ(deadlines.load(), 50);
  // Set before the notify so that the woken waiter sees it and leaves the loop. The lambda takes
  // no stop token, so the stop request from the jthread's destructor would not end the wait.
  done = true;
  wake.Notify();
}

TEST(RealClock, WakeupEndsWaitEarly) {
  engine::RealClock clock;
  engine::Wakeup wake;
  std::jthread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    wake.Notify();
  });
  EXPECT_EQ(clock.WaitUntil(clock.Now() + 60.0, wake), engine::WakeReason::kNotified);
  // The first wait consumed the notify, so this one runs to its deadline.
  EXPECT_EQ(clock.WaitUntil(clock.Now() + 0.001, wake), engine::WakeReason::kDeadline);
  std::stop_source src;
  src.request_stop();
  EXPECT_EQ(clock.WaitUntil(clock.Now() + 60.0, wake, src.get_token()), engine::WakeReason::kStopped);
}
