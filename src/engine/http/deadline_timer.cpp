/*
 * One thread alternates between an idle wait and a clock sleep. Arm and the destructor change
 * state under the mutex, then end either one: the stop source cuts the sleep, the condition the
 * idle wait.
 */
#include "engine/http/deadline_timer.h"

#include "engine/core/clock.h"

namespace engine {

DeadlineTimer::DeadlineTimer(std::function<void()> wake) : wake_(std::move(wake)), thread_([this] { Run(); }) {}

DeadlineTimer::~DeadlineTimer() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    sleep_.request_stop();
  }
  changed_.notify_all();
  thread_.join();
}

void DeadlineTimer::Arm(double deadline) {
  {
    std::lock_guard lock(mutex_);
    if (armed_ && *armed_ <= deadline) return;
    armed_ = deadline;
    sleep_.request_stop();
  }
  changed_.notify_all();
}

void DeadlineTimer::Run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!armed_) {
      changed_.wait(lock, [&] { return quit_ || armed_.has_value(); });
      continue;
    }
    double deadline = *armed_;
    // A stop request cannot be withdrawn, so each sleep needs a new source.
    sleep_ = std::stop_source();
    auto token = sleep_.get_token();
    lock.unlock();
    bool reached = Clock::Current().SleepUntil(deadline, token);
    lock.lock();
    if (!reached) continue;
    if (armed_ && *armed_ <= deadline) armed_.reset();
    // Unlocked so that the callback may call Arm, which takes this mutex.
    lock.unlock();
    wake_();
    lock.lock();
  }
}

}  // namespace engine
