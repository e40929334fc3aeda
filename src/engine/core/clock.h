#pragma once
// The injected clock. Every reading of time in the engine and above goes through Clock::Current():
// the real clock for the desktop, a manual clock for tests. Worker threads sleep on it, so a test
// that advances the manual clock wakes exactly the sleepers that fall due, without real waiting.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace engine {

// A doorbell for one sleeper: WaitUntil ends early when someone calls Notify. A notify that comes
// while nobody waits is kept, so the next wait returns at once (no lost wake-up between a check and
// the wait). Notify may be called from any thread; one thread waits on it at a time.
class Wakeup {
 public:
  void Notify();
  // Clears a pending notify without waiting.
  void Reset();

 private:
  friend class RealClock;
  friend class ManualClock;
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool pending_ = false;
};

enum class WakeReason { kDeadline, kNotified, kStopped };

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic seconds since the clock started. Readable from any thread.
  [[nodiscard]] virtual double Now() const = 0;
  // The wall-clock moment matching Now(); logs and dated files take the local date from it.
  [[nodiscard]] virtual std::chrono::system_clock::time_point WallNow() const = 0;

  // Blocks until Now() >= deadline; returns false when `stop` was requested first.
  virtual bool SleepUntil(double deadline, std::stop_token stop = {}) = 0;
  bool SleepFor(double seconds, std::stop_token stop = {}) { return SleepUntil(Now() + seconds, std::move(stop)); }
  // Blocks until Now() >= deadline, `wake` is notified, or `stop` is requested, and says which came
  // first (a stop wins over the others, a notify over the deadline). Consumes the notify.
  virtual WakeReason WaitUntil(double deadline, Wakeup& wake, std::stop_token stop = {}) = 0;

  // The process-wide clock; a RealClock until another one is installed.
  static Clock& Current();
  static std::shared_ptr<Clock> CurrentShared();
  static void Install(std::shared_ptr<Clock> clock);

  // Local broken-down time of WallNow().
  [[nodiscard]] std::tm LocalTime() const;
};

class RealClock final : public Clock {
 public:
  RealClock();
  [[nodiscard]] double Now() const override;
  [[nodiscard]] std::chrono::system_clock::time_point WallNow() const override;
  bool SleepUntil(double deadline, std::stop_token stop = {}) override;
  WakeReason WaitUntil(double deadline, Wakeup& wake, std::stop_token stop = {}) override;

 private:
  std::chrono::steady_clock::time_point start_;
  std::chrono::system_clock::time_point wallStart_;
};

// Time moves only when a test calls Advance or Set.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point wallStart = std::chrono::system_clock::time_point{
                           std::chrono::seconds{1767225600}});  // 2026-01-01 00:00:00 UTC
  [[nodiscard]] double Now() const override;
  [[nodiscard]] std::chrono::system_clock::time_point WallNow() const override;
  bool SleepUntil(double deadline, std::stop_token stop = {}) override;
  // Waiters on a Wakeup count as sleepers too.
  WakeReason WaitUntil(double deadline, Wakeup& wake, std::stop_token stop = {}) override;

  void Advance(double seconds);
  void Set(double now);
  // Number of threads currently blocked in SleepUntil.
  [[nodiscard]] int Sleepers() const;
  // Waits (in real time, bounded) until at least `count` threads sleep on this clock.
  bool WaitForSleepers(int count, std::chrono::milliseconds timeout = std::chrono::milliseconds{5000}) const;

 private:
  void MoveTo(double now, bool relative);

  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  // Written under mutex_; read without it by Wakeup waiters, whose own lock is taken after mutex_.
  std::atomic<double> now_{0.0};
  int sleepers_ = 0;
  std::vector<Wakeup*> waiting_;  // Wakeups with a thread in WaitUntil, under mutex_
  std::chrono::system_clock::time_point wallStart_;
};

}  // namespace engine
