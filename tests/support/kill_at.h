#pragma once
// Runs steps in a forked child process that is killed with SIGKILL at the n-th crash point it
// reaches (engine/core/crash_point.h), as a crash or `kill -9` would stop it there, so a test can
// then check what the files on disk say. Only the calling thread lives on in the child, so the
// steps must not wait on other threads. Header only.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/crash_point.h"

namespace test_support {

struct KillResult {
  bool killed = false;  // killed at a crash point; false: the steps ended first (or failed)
  std::string point;    // the point it was killed at
  int exitCode = -1;    // when not killed: 0 after the steps ran to their end, 2 when they threw
};

namespace kill_detail {
inline int gLeft = 0;
inline int gReport = -1;
inline void Hook(std::string_view point) {
  if (--gLeft != 0) return;
  [[maybe_unused]] ssize_t n = ::write(gReport, point.data(), point.size());
  ::raise(SIGKILL);
}
}  // namespace kill_detail

// Kills the child at crash point `n` (1-based). A child still running after `limit` is killed
// and reported as not killed at a point.
inline KillResult RunKilledAt(int n, const std::function<void()>& steps,
                              std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  KillResult result;
  int fds[2];
  if (::pipe(fds) != 0) return result;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return result;
  }
  if (pid == 0) {
    ::close(fds[0]);
    kill_detail::gLeft = n;
    kill_detail::gReport = fds[1];
    engine::SetCrashHook(&kill_detail::Hook);
    int code = 0;
    try {
      steps();
    } catch (...) {
      code = 2;
    }
    std::_Exit(code);
  }
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    char buffer[256];
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.point.append(buffer, static_cast<size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && !result.point.empty();
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace test_support
