/*
 * Turns SIGINT and SIGTERM into bytes on a pipe and lets a watchdog thread read them, so that a
 * run which does not stop in time is ended from outside its own loop. The signal handler and the
 * Lua hook get no pointer to the guard, so they reach it through the file-level variables below.
 * The constructor sets those up before it installs the handlers and starts the thread; the
 * destructor restores the old handlers before it stops the thread and closes the pipe.
 */
#include "stop_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/log.h"

namespace app {

namespace {

// -1 while no guard is alive or when the pipe could not be opened; the handler then only records
// the signal.
int gPipeWrite = -1;
volatile std::sig_atomic_t gFirstSignal = 0;

extern "C" void OnStopSignal(int sig) {
  if (gFirstSignal == 0) gFirstSignal = sig;
  // write() may change errno, and the interrupted code may be just about to read it.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  if (gPipeWrite >= 0) (void)!::write(gPipeWrite, &byte, 1);
  errno = saved;
}

// Filled by the hook on the main thread, read by the watchdog.
char gWhere[512];
std::atomic<bool> gWhereReady{false};

// Runs on the thread that executes the script. It removes itself first, then formats level 0, the
// function that was running, for example "main.lua:12 in update".
extern "C" void StopHook(lua_State* L, lua_Debug*) {
  lua_sethook(L, nullptr, 0, 0);
  lua_Debug d{};
  if (lua_getstack(L, 0, &d) && lua_getinfo(L, "Sln", &d)) {
    std::snprintf(gWhere, sizeof gWhere, "%s:%d%s%s", d.short_src, d.currentline, d.name ? " in " : "",
                  d.name ? d.name : "");
  } else {
    std::snprintf(gWhere, sizeof gWhere, "an unknown position");
  }
  // Pairs with the acquire load in EndNow: whoever sees true also sees the finished text in
  // gWhere.
  gWhereReady.store(true, std::memory_order_release);
  // pause() returns after each handled signal, hence the loop.
  for (;;) ::pause();  // the watchdog ends the process
}

const char* SignalName(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal"; }

}  // namespace

StopGuard::StopGuard(std::optional<double> timeLimit, int hungExitCode)
    : timeLimit_(timeLimit), hungExitCode_(hungExitCode) {
  gFirstSignal = 0;
  gWhereReady.store(false);
  // Non-blocking, so a full pipe cannot stall the handler and Watch can read until it is empty.
  // Without a pipe no watchdog starts, but Signal() still works.
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
  gPipeWrite = pipe_[1];
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &oldInt_);
  sigaction(SIGTERM, &sa, &oldTerm_);
  if (pipe_[0] >= 0) thread_ = std::thread([this] { Watch(); });
}

StopGuard::~StopGuard() {
  sigaction(SIGINT, &oldInt_, nullptr);
  sigaction(SIGTERM, &oldTerm_, nullptr);
  gPipeWrite = -1;
  if (thread_.joinable()) {
    const unsigned char stop = 0;  // 0 is no signal: it ends the watchdog
    (void)!::write(pipe_[1], &stop, 1);
    thread_.join();
  }
  if (pipe_[0] >= 0) ::close(pipe_[0]);
  if (pipe_[1] >= 0) ::close(pipe_[1]);
}

int StopGuard::Signal() const noexcept { return gFirstSignal; }

void StopGuard::Watch() {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto seconds = [](double s) { return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)); };
  std::optional<Clock::time_point> hungAfterLimit;
  // With a limit of 10 s this falls 13 s after the start.
  if (timeLimit_) hungAfterLimit = start + seconds(*timeLimit_ + kHangSeconds);
  std::optional<Clock::time_point> hungAfterSignal;
  int first = 0;
  for (;;) {
    auto next = Clock::now() + std::chrono::milliseconds(100);
    int timeout = 100;
    if (hungAfterSignal || hungAfterLimit) {
      auto due = hungAfterSignal ? *hungAfterSignal : *hungAfterLimit;
      // The earlier deadline wins: limit 10 s and a signal at 11 s give 13 and 14, so 13 is used.
      if (hungAfterSignal && hungAfterLimit && *hungAfterLimit < due) due = *hungAfterLimit;
      // Clamped at 0 because poll() takes a negative timeout as "wait for ever".
      if (due < next)
        timeout = static_cast<int>(
            std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count()));
    }
    pollfd fd{pipe_[0], POLLIN, 0};
    if (::poll(&fd, 1, timeout) > 0) {
      unsigned char sig = 0;
      while (::read(pipe_[0], &sig, 1) == 1) {
        if (sig == 0) return;
        if (first != 0) {
          EndNow(128 + sig, (std::string("a second ") + SignalName(sig)).c_str());
        }
        first = sig;
        hungAfterSignal = Clock::now() + seconds(kHangSeconds);
        engine::Log::Write(engine::LogType::Log,
                           std::string(SignalName(sig)) + ": quitting (a second one stops at once)", std::string());
      }
    }
    const auto now = Clock::now();
    // Checked before the time limit, so the signal's exit code wins when both deadlines have
    // passed.
    if (hungAfterSignal && now >= *hungAfterSignal) {
      EndNow(128 + first, (std::string("the run still going 3 s after ") + SignalName(first)).c_str());
    }
    if (hungAfterLimit && now >= *hungAfterLimit)
      EndNow(hungExitCode_, "the run still going 3 s after the --seconds limit");
  }
}

void StopGuard::EndNow(int code, const char* why) {
  std::string where = "not to be had (no script running, or compiled code)";
  if (lua_State* L = state_.load(std::memory_order_acquire)) {
    lua_sethook(L, StopHook, LUA_MASKCOUNT, 1);
    // Waits at most 50 times 10 ms, half a second, for the hook to answer.
    for (int i = 0; i < 50 && !gWhereReady.load(std::memory_order_acquire); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (gWhereReady.load(std::memory_order_acquire)) where = gWhere;
  }
  // No stack-trace provider here: it would read the script state from this thread.
  engine::Log::Write(engine::LogType::Error, std::string("stopping at once: ") + why + "; script position: " + where,
                     std::string());
  // _exit() runs no destructors and flushes no stdio buffers, so both are flushed by hand.
  engine::Log::Flush();
  std::fflush(stdout);
  ::_exit(code);
}

}  // namespace app
