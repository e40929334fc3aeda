/*
 * Forks and runs the executable named by VESPERIN_EXE with its stdout and stderr sent into two
 * pipes, and gathers both streams in the parent through one poll loop. Every wait goes through
 * Pump, which appends to outText_ and errText_, so text read while waiting for a message still
 * appears in the final result. Once Finish has set reaped_, neither Signal nor the destructor
 * touches pid_, since the system may have given that number to another process.
 */
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace app_test {

namespace {

// Takes the descriptor by reference: end of file or a hard error closes it and leaves -1, which
// Pump reads as a finished stream. EINTR and EAGAIN keep it open for the next round.
void ReadSome(int& fd, std::string& into) {
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

Child::Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[0]);
    ::close(errPipe[1]);
    for (const auto& [k, v] : env) {
      if (v.empty())
        ::unsetenv(k.c_str());
      else
        ::setenv(k.c_str(), v.c_str(), 1);
    }
    // execv wants writable, null-terminated strings, so argv points into `exe` and `copy`, which
    // must stay alive until the call.
    std::vector<char*> argv;
    std::string exe = VESPERIN_EXE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  out_ = outPipe[0];
  err_ = errPipe[0];
}

Child::~Child() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

bool Child::Pump(std::chrono::milliseconds wait) {
  pollfd fds[2];
  int n = 0;
  if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
  if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
  if (n == 0) return false;
  int r = ::poll(fds, n, static_cast<int>(wait.count()));
  // A timeout or an interrupted poll counts as still open; the callers check their own deadline
  // again.
  if (r <= 0) return true;
  for (int i = 0; i < n; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    if (fds[i].fd == out_)
      ReadSome(out_, outText_);
    else
      ReadSome(err_, errText_);
  }
  return out_ >= 0 || err_ >= 0;
}

bool Child::WaitForErr(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (errText_.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The round that closed the last pipe may also have delivered the text, so search once more.
    if (!Pump(left)) return errText_.find(text) != std::string::npos;
  }
  return true;
}

void Child::Signal(int sig) {
  if (!reaped_ && pid_ > 0) ::kill(pid_, sig);
}

ChildResult Child::Finish(std::chrono::milliseconds timeout) {
  ChildResult r;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timedOut = true;
      ::kill(pid_, SIGKILL);
      break;
    }
    if (!Pump(left)) break;
  }
  ::waitpid(pid_, &status_, 0);
  reaped_ = true;
  // A child ended by a signal keeps the default exitCode of -1.
  if (!r.timedOut && WIFEXITED(status_)) r.exitCode = WEXITSTATUS(status_);
  r.out = outText_;
  r.err = errText_;
  return r;
}

ChildResult RunVesperin(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                        std::chrono::milliseconds timeout) {
  Child c(args, env);
  return c.Finish(timeout);
}

}  // namespace app_test
