#pragma once
// Real servers for tests: each peer starts its process on a free 127.0.0.1 port, waits (bounded)
// until it answers, exposes its base URL, and kills and reaps the process in its destructor.
// Processes run in their own process group so that a server's workers go with it.

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace test_support {

// A child process with a pipe on stdin (closed when the process is stopped: peers that watch
// stdin exit even when the test dies) and a pipe from stdout.
class Process {
 public:
  // Starts argv[0] found on PATH. Throws std::runtime_error when it cannot be started.
  explicit Process(const std::vector<std::string>& argv);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // One line of stdout without its newline; nullopt on time-out or end of output.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // False once the process has exited (it is reaped then).
  bool Running();
  // SIGTERM to the group, a bounded wait, then SIGKILL; always reaps.
  void Stop();
  [[nodiscard]] pid_t Pid() const noexcept { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string pending_;
  bool reaped_ = false;
};

// A free TCP port on 127.0.0.1 at the time of the call.
int FreeLoopbackPort();
// Polls until a TCP connection to 127.0.0.1:port succeeds or `timeout` passes.
bool WaitForPort(int port, std::chrono::milliseconds timeout, Process* process = nullptr);

// nginx serving a temporary root with ETag, ranges, 304 on If-None-Match and HEAD. Logs, pid
// and the configuration live in a temporary folder; the access log records the connection
// number of each request ("$connection $request_method $uri $status").
class NginxPeer {
 public:
  NginxPeer();
  ~NginxPeer();
  [[nodiscard]] const std::string& BaseUrl() const noexcept { return baseUrl_; }
  [[nodiscard]] int Port() const noexcept { return port_; }
  [[nodiscard]] std::filesystem::path Root() const { return dir_.Path() / "www"; }
  // Adds or replaces a file under the root.
  void WriteFile(const std::string& relative, const std::string& content) const;
  // The access log as written so far, one entry per line. nginx writes an entry after it has
  // sent the response, so a client can hold an answer whose entry is not written yet: a test
  // that looks for the entry of a request it has just seen answered waits for it with these
  // (ten seconds at most).
  [[nodiscard]] std::vector<std::string> AccessLog() const;
  // The log once it has at least `entries` entries (as it stands when the wait runs out).
  [[nodiscard]] std::vector<std::string> AccessLogOf(size_t entries) const;
  // True once an entry contains `part`.
  [[nodiscard]] bool WaitForAccess(const std::string& part) const;

 private:
  TempDir dir_;
  std::optional<Process> process_;
  int port_ = 0;
  std::string baseUrl_;
};

// A Node script from tests/peers/ that listens on port 0 and prints one JSON line of its ports
// ({"http":P,...}); every key of that line is a port.
class NodePeer {
 public:
  explicit NodePeer(const std::string& script, std::vector<std::string> args = {});
  ~NodePeer();
  [[nodiscard]] int Port(const std::string& key) const;
  // "http://127.0.0.1:PORT" of the "http" key, "https://127.0.0.1:PORT" of "https".
  [[nodiscard]] std::string HttpUrl() const;
  [[nodiscard]] std::string HttpsUrl() const;

 private:
  std::optional<Process> process_;
  std::vector<std::pair<std::string, int>> ports_;
};

// tests/peers/fault_server.js.
class FaultServer : public NodePeer {
 public:
  FaultServer() : NodePeer("fault_server.js") {}
};

// Runs argv (argv[0] searched on PATH) to its end: its exit status, or 128 + the signal that ended
// it; 127 when it cannot be started. For wrappers that start peers around a command.
int RunAndWait(char** argv);

// The source tree's tests/peers folder.
std::filesystem::path PeersDir();

}  // namespace test_support
