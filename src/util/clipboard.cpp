/*
 * Keeps a text in the process and, where possible, passes it through an external clipboard
 * program. Each operation looks for a usable tool afresh, so a change of environment or PATH takes
 * effect at the next call. Running a tool means forking, feeding or draining one stream, then
 * reaping the child; a result counts only if both the transfer and the exit status are good. The
 * text in the process is the one shared state, and its lock is not held while a tool runs.
 */
#include "util/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/log.h"

namespace Vesperin {

namespace {

// Applies to each wait by itself, not to the whole run, so a tool that keeps making progress may
// take longer in total.
constexpr int kToolTimeoutMs = 3000;
// 16 MiB, or 16,777,216 bytes; it limits what is read from a tool, not what is written to one.
constexpr size_t kMaxClipboardBytes = size_t{16} << 20;

std::mutex& LocalLock() {
  static std::mutex m;
  return m;
}
// Touch the returned text only while holding LocalLock().
std::string& LocalText() {
  static std::string text;
  return text;
}

// A variable that is set but empty counts as not set.
bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// The full path of an executable found on PATH; empty entries (the working directory) are not
// searched.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    // Relative entries are skipped as well as empty ones: with "/usr/bin::bin:/opt/x" only
    // /usr/bin and /opt/x are searched.
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = std::string(dir) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

struct Tool {
  std::string path;
  std::vector<std::string> args;  // after the program name
};

std::optional<Tool> PickTool(bool write) {
  struct Candidate {
    const char* env;
    const char* program;
    std::vector<std::string> args;
  };
  // The order is the preference: with both displays set but no wl-copy on PATH, the choice falls
  // to xclip, then xsel. wl-paste adds a newline by default, which would change the text, hence
  // its flag.
  const std::vector<Candidate> candidates =
      write ? std::vector<Candidate>{{"WAYLAND_DISPLAY", "wl-copy", {}},
                                     {"DISPLAY", "xclip", {"-selection", "clipboard", "-in"}},
                                     {"DISPLAY", "xsel", {"--clipboard", "--input"}}}
            : std::vector<Candidate>{{"WAYLAND_DISPLAY", "wl-paste", {"--no-newline"}},
                                     {"DISPLAY", "xclip", {"-selection", "clipboard", "-out"}},
                                     {"DISPLAY", "xsel", {"--clipboard", "--output"}}};
  for (const auto& c : candidates) {
    if (!EnvSet(c.env)) continue;
    std::string path = FindOnPath(c.program);
    if (!path.empty()) return Tool{std::move(path), c.args};
  }
  return std::nullopt;
}

// Resetting to -1 makes a repeated call harmless, and lets RunTool close descriptors it never
// opened.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Waits for the child to end, at most until the time-out; kills it when it does not.
bool WaitChild(pid_t pid, int timeoutMs) {
  int status = 0;
#ifdef SYS_pidfd_open
  // A pidfd becomes readable when the process ends, which allows a wait with a time limit; waitpid
  // has none.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    ::close(pidfd);
    if (r == 0) ::kill(pid, SIGKILL);
  }
#endif
  (void)timeoutMs;
  // Needed after a kill too, since an ended child stays a zombie until it is reaped. A child ended
  // by a signal fails WIFEXITED and so counts as a failure.
  pid_t w;
  do w = ::waitpid(pid, &status, 0);
  while (w < 0 && errno == EINTR);
  return w == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the tool with `input` on its standard input (when given) and collects its standard output
// (when `output` is given). True when it ran and exited with status 0.
bool RunTool(const Tool& tool, const std::string* input, std::string* output) {
  std::vector<std::string> argvStore;
  argvStore.push_back(tool.path);
  for (const auto& a : tool.args) argvStore.push_back(a);
  // The pointers are taken only once argvStore is complete, because a later push_back could move
  // the strings. All of this happens before the fork, as the child must not allocate.
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in[2] = {-1, -1};  // a socket pair, so a tool that quits early gives EPIPE, not SIGPIPE
  int out[2] = {-1, -1};
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) return false;
  if (input && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
    CloseFd(devnull);
    return false;
  }
  if (output && ::pipe2(out, O_CLOEXEC) != 0) {
    CloseFd(in[0]);
    CloseFd(in[1]);
    CloseFd(devnull);
    return false;
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec.
    ::dup2(input ? in[1] : devnull, 0);
    ::dup2(output ? out[1] : devnull, 1);
    ::dup2(devnull, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The parent must drop its copies of the child's ends. While it held out[1] open, reading out[0]
  // would never reach the end of the output.
  CloseFd(in[1]);
  CloseFd(out[1]);
  CloseFd(devnull);
  if (pid < 0) {
    CloseFd(in[0]);
    CloseFd(out[0]);
    return false;
  }

  bool ok = true;
  if (input) {
    size_t sent = 0;
    while (sent < input->size()) {
      pollfd p{in[0], POLLOUT, 0};
      if (::poll(&p, 1, kToolTimeoutMs) <= 0) {
        ok = false;
        break;
      }
      const ssize_t n = ::send(in[0], input->data() + sent, input->size() - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        ok = false;
        break;
      }
      // A send may accept only part of the text, so the next one continues from this offset.
      sent += static_cast<size_t>(n);
    }
    // Closing is what tells the tool that the input is complete; one that reads to the end would
    // otherwise never exit.
    CloseFd(in[0]);
  }
  if (output && ok) {
    char buf[4096];
    for (;;) {
      pollfd p{out[0], POLLIN, 0};
      const int r = ::poll(&p, 1, kToolTimeoutMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        ok = false;
        break;
      }
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (output->size() + static_cast<size_t>(n) > kMaxClipboardBytes) {
        ok = false;
        break;
      }
      output->append(buf, static_cast<size_t>(n));
    }
  }
  // Closed before the wait, so a tool still writing gets an error instead of blocking on a full
  // pipe.
  CloseFd(out[0]);
  // The child has not been reaped yet, so its pid cannot have passed to another process.
  if (!ok) ::kill(pid, SIGKILL);
  const bool exited = WaitChild(pid, kToolTimeoutMs);
  return ok && exited;
}

}  // namespace

void Clipboard::Write(std::string_view text) {
  {
    std::lock_guard lock(LocalLock());
    // Stored before any tool is tried, so the text is still there for Read when the tool fails.
    LocalText() = std::string(text);
  }
  if (auto tool = PickTool(true)) {
    const std::string input(text);
    if (!RunTool(*tool, &input, nullptr))
      engine::Log::Warning("[Clipboard] " + tool->path + " failed; text kept in the process");
  }
}

std::string Clipboard::Read() {
  if (auto tool = PickTool(false)) {
    std::string text;
    // Output collected before a failure is discarded with the local string, and the text in the
    // process is returned instead.
    if (RunTool(*tool, nullptr, &text)) return text;
  }
  std::lock_guard lock(LocalLock());
  return LocalText();
}

std::string Clipboard::ToolForWrite() {
  auto t = PickTool(true);
  return t ? t->path : std::string{};
}

std::string Clipboard::ToolForRead() {
  auto t = PickTool(false);
  return t ? t->path : std::string{};
}

}  // namespace Vesperin
