/*
 * Holds the process-wide clock and implements the real and the manual one. Current reads a raw
 * pointer without locking once a clock exists, while creation and replacement go through
 * gClockMutex. Both clocks wait on the Wakeup's own mutex and condition variable, so Notify ends
 * either kind of wait. The manual clock lists the Wakeups being waited on, and a time step rings
 * them so that their threads check the deadline again. Its lock order is mutex_ first, then a
 * Wakeup's mutex.
 */
#include "engine/core/clock.h"

#include <algorithm>

namespace engine {

namespace {
std::mutex gClockMutex;
std::shared_ptr<Clock> gClock;
// Mirrors gClock.get() for Current; stored only under gClockMutex, so the two change together.
std::atomic<Clock*> gClockRaw{nullptr};
}  // namespace

Clock& Clock::Current() {
  Clock* c = gClockRaw.load(std::memory_order_acquire);
  if (c) return *c;
  return *CurrentShared();
}

std::shared_ptr<Clock> Clock::CurrentShared() {
  std::lock_guard lock(gClockMutex);
  if (!gClock) {
    gClock = std::make_shared<RealClock>();
    gClockRaw.store(gClock.get(), std::memory_order_release);
  }
  return gClock;
}

void Clock::Install(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(gClockMutex);
  // The old clock is kept alive for the process: threads may still be reading it.
  static std::vector<std::shared_ptr<Clock>> retired;
  if (gClock) retired.push_back(gClock);
  gClock = std::move(clock);
  // The release store pairs with the acquire load in Current: a thread that sees the new pointer
  // also sees the clock fully constructed.
  gClockRaw.store(gClock.get(), std::memory_order_release);
}

std::tm Clock::LocalTime() const {
  std::time_t t = std::chrono::system_clock::to_time_t(WallNow());
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

void Wakeup::Notify() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so a waiter that has just found it false is already asleep before the
    // notify goes out and cannot miss it.
    pending_ = true;
  }
  cv_.notify_all();
}

void Wakeup::Reset() {
  std::lock_guard lock(mutex_);
  pending_ = false;
}

RealClock::RealClock() : start_(std::chrono::steady_clock::now()), wallStart_(std::chrono::system_clock::now()) {}

double RealClock::Now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::chrono::system_clock::time_point RealClock::WallNow() const { return std::chrono::system_clock::now(); }

bool RealClock::SleepUntil(double deadline, std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  auto until =
      start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(deadline));
  // Nobody notifies `cv`: it only wakes on the deadline or on a stop request.
  while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) {
    // The predicate is constantly false, so a spurious wake-up goes back to waiting; the outer
    // loop then rechecks both conditions.
    cv.wait_until(lock, stop, until, [] { return false; });
  }
  return !stop.stop_requested();
}

WakeReason RealClock::WaitUntil(double deadline, Wakeup& wake, std::stop_token stop) {
  auto until =
      start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(deadline));
  std::unique_lock lock(wake.mutex_);
  while (!stop.stop_requested() && !wake.pending_ && std::chrono::steady_clock::now() < until) {
    wake.cv_.wait_until(lock, stop, until, [&] { return wake.pending_; });
  }
  // The order of these tests is the precedence: stop, then notify, then deadline. A stop leaves a
  // pending notify in place for the next wait.
  if (stop.stop_requested()) return WakeReason::kStopped;
  if (wake.pending_) {
    wake.pending_ = false;
    return WakeReason::kNotified;
  }
  return WakeReason::kDeadline;
}

ManualClock::ManualClock(std::chrono::system_clock::time_point wallStart) : wallStart_(wallStart) {}

double ManualClock::Now() const { return now_.load(); }

std::chrono::system_clock::time_point ManualClock::WallNow() const {
  std::lock_guard lock(mutex_);
  // With the clock set to 60 this is one minute after wallStart_.
  return wallStart_ +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(now_));
}

bool ManualClock::SleepUntil(double deadline, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  ++sleepers_;
  // Wakes WaitForSleepers, which waits on the same condition variable for the count to rise.
  changed_.notify_all();
  // Gives the predicate's final value: false means a stop ended the wait while the time was still
  // short of the deadline.
  bool reached = changed_.wait(lock, stop, [&] { return now_.load() >= deadline; });
  --sleepers_;
  changed_.notify_all();
  return reached;
}

WakeReason ManualClock::WaitUntil(double deadline, Wakeup& wake, std::stop_token stop) {
  {
    std::lock_guard lock(mutex_);
    ++sleepers_;
    // Listed before the deadline is checked, so a time step made from here on finds this Wakeup.
    waiting_.push_back(&wake);
  }
  changed_.notify_all();
  WakeReason reason;
  {
    // Advance takes mutex_ and then this lock to notify, so a time step between the check and the
    // wait is never missed; we never take mutex_ while holding it.
    std::unique_lock lock(wake.mutex_);
    wake.cv_.wait(lock, stop, [&] { return wake.pending_ || now_.load() >= deadline; });
    if (stop.stop_requested()) {
      reason = WakeReason::kStopped;
    } else if (wake.pending_) {
      wake.pending_ = false;
      reason = WakeReason::kNotified;
    } else {
      reason = WakeReason::kDeadline;
    }
  }
  {
    std::lock_guard lock(mutex_);
    --sleepers_;
    // Taken off the list under mutex_ before returning, so MoveTo holds no pointer to a Wakeup its
    // owner may destroy next. Only one entry is erased, the one this call can account for.
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &wake));
  }
  changed_.notify_all();
  return reason;
}

void ManualClock::MoveTo(double now, bool relative) {
  {
    std::lock_guard lock(mutex_);
    // Read and written under mutex_, so concurrent Advance calls add up. At 3, Advance(2) gives 5
    // while Set(2) gives 2.
    now_.store(relative ? now_.load() + now : now);
    for (Wakeup* w : waiting_) {
      std::lock_guard wl(w->mutex_);
      w->cv_.notify_all();
    }
  }
  // Reaches the threads in SleepUntil, which wait on changed_ and not on a Wakeup.
  changed_.notify_all();
}

void ManualClock::Advance(double seconds) { MoveTo(seconds, true); }

void ManualClock::Set(double now) { MoveTo(now, false); }

int ManualClock::Sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

bool ManualClock::WaitForSleepers(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Returns false when the timeout passes with fewer than `count` sleepers.
  return changed_.wait_for(lock, timeout, [&] { return sleepers_ >= count; });
}

}  // namespace engine
