#pragma once
// Sleeps on the engine clock until the earliest armed deadline, then calls `wake` (on its own
// thread). Re-arming with an earlier deadline interrupts the current sleep; a later one waits
// for the next round. With nothing armed the thread sleeps on a condition: an idle timer costs
// nothing. With a manual clock, a test decides exactly when a deadline falls due.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace engine {

class DeadlineTimer {
 public:
  explicit DeadlineTimer(std::function<void()> wake);
  ~DeadlineTimer();
  DeadlineTimer(const DeadlineTimer&) = delete;
  DeadlineTimer& operator=(const DeadlineTimer&) = delete;

  // Any thread. `deadline` is a reading of Clock::Current().Now().
  void Arm(double deadline);

 private:
  void Run();

  std::function<void()> wake_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<double> armed_;
  std::stop_source sleep_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace engine
