/*
 * Checks that submitted tasks run and that a throwing task does not end the pool.
 */
#include "engine/core/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>

TEST(ThreadPool, RunsEveryTaskAndWaitsIdle) {
  engine::ThreadPool pool(4);
  std::atomic<int> sum{0};
  for (int i = 1; i <= 1000; ++i) pool.Submit([&, i] { sum += i; });
  pool.WaitIdle();
  EXPECT_EQ(sum.load(), 500500);
}

TEST(ThreadPool, ThrowingTaskDoesNotStopThePool) {
  // With a single worker, no second thread can hide a worker lost to the throw.
  engine::ThreadPool pool(1);
  std::atomic<int> ran{0};
  pool.Submit([] { throw std::runtime_error("task failure"); });
  pool.Submit([&] { ++ran; });
  pool.WaitIdle();
  EXPECT_EQ(ran.load(), 1);
}
