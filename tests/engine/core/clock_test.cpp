#include "engine/core/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using engine::ManualClock;

TEST(ManualClock, AdvanceWakesOnlyDueSleepers) {
  ManualClock clock;
  std::atomic<int> woke{0};
  std::jthread early([&] { if (clock.SleepUntil(1.0)) woke += 1; });
  std::jthread late([&] { if (clock.SleepUntil(5.0)) woke += 10; });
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
  double a = clock.Now();
  double b = clock.Now();
  EXPECT_LE(a, b);
  std::stop_source src;
  src.request_stop();
  EXPECT_FALSE(clock.SleepFor(10.0, src.get_token()));
}
