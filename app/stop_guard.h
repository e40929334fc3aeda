#pragma once
// SIGINT and SIGTERM during `vesperin run`, and the guard against a script that never returns.
//
// The first signal asks for the clean quit: the loop polls Signal() before every frame, the frame
// runs whole and the quit hooks run. Because that only works while frames end, a watchdog thread
// ends the process at once when
//   - a second SIGINT or SIGTERM arrives,
//   - the guard is still alive 3 s after the first signal (a frame never returned), or
//   - it is still alive 3 s after the --seconds limit (the loop may never get to check it);
// with the exit code 128 + signal (130 SIGINT, 143 SIGTERM) or kExitHung after the time limit.
// Before it ends the process it asks the running script where it is: a count hook set on the
// script state stops the script at its next instruction and reports "file:line". Compiled loops
// never run hooks, so the position is often not to be had; the log line then says so.
//
// The signal handlers only write the signal number to a pipe; everything else happens on the
// watchdog thread. One guard at a time.

#include <lua.hpp>

#include <atomic>
#include <csignal>
#include <optional>
#include <thread>

namespace app {

class StopGuard {
 public:
  static constexpr double kHangSeconds = 3.0;

  // `timeLimit`: the --seconds limit from now, if any; `hungExitCode` ends a run stuck after it.
  StopGuard(std::optional<double> timeLimit, int hungExitCode);
  ~StopGuard();
  StopGuard(const StopGuard&) = delete;
  StopGuard& operator=(const StopGuard&) = delete;

  // The first signal received (SIGINT or SIGTERM), 0 when none.
  [[nodiscard]] int Signal() const noexcept;
  // Main thread, around every frame: the state scripts run in (null when none), for the position.
  void SetScriptState(lua_State* L) noexcept { state_.store(L, std::memory_order_release); }

 private:
  void Watch();
  [[noreturn]] void EndNow(int code, const char* why);

  std::atomic<lua_State*> state_{nullptr};
  std::optional<double> timeLimit_;
  int hungExitCode_;
  int pipe_[2] = {-1, -1};
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  std::thread thread_;
};

}  // namespace app
