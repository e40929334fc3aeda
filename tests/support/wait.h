#pragma once
// The one bounded real-time wait of the tests: for work that finishes on another thread (network,
// thread pool), never for game time to pass, which the manual clock moves instead.

#include <chrono>
#include <thread>

namespace test_support {

// Runs `step` and checks `done` until it holds; false once `limit` of real time has passed.
// `pause` between rounds keeps a polling loop from starving the threads it waits on.
template <class Done, class Step>
bool PollUntil(Done&& done, Step&& step, std::chrono::milliseconds limit,
               std::chrono::microseconds pause = std::chrono::microseconds(0)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    step();
    if (pause.count() > 0) {
      std::this_thread::sleep_for(pause);
    } else {
      std::this_thread::yield();
    }
  }
  return true;
}

}  // namespace test_support
