/*
 * Starts real servers as child processes for tests and stops them again. Process spawns the child
 * in its own process group with pipes on stdin and stdout, and its flag reaped_ keeps a pid from
 * being signalled after it has been waited for. The nginx peer picks a port, writes a
 * configuration and polls until the port accepts; the Node peer instead reads the ports from the
 * script's first output line. Both hold their Process in an optional, so clearing it stops the
 * server. RunAndWait stands apart: it forks and waits for a command that keeps the caller's own
 * streams.
 */
#include "support/peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/wait.h"

// POSIX leaves this declaration to the program. Process passes it on, so a child inherits the
// test's environment.
extern char** environ;

namespace test_support {

namespace {
using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty string, so the log readers below can poll before
// nginx has created its log.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
}  // namespace

std::filesystem::path PeersDir() { return std::filesystem::path(VESPERIN_SOURCE_DIR) / "tests" / "peers"; }

// Both pipes are close-on-exec, and only the dup2 copies on 0 and 1 survive into the child.
// Otherwise the child would inherit the write end of its own stdin and never see end of file
// there.
Process::Process(const std::vector<std::string>& argv) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 makes the child the leader of a new group whose id is its pid. That is what lets Stop
  // signal -pid_ and reach the workers without hitting the test itself.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> args;
  // posix_spawnp takes non-const pointers. They point into argv's strings, which outlive the call.
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int rc = posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child's ends must be closed here: while this process held out[1], ReadLine could never see
  // end of output.
  close(in[0]);
  close(out[1]);
  stdin_ = in[1];
  stdout_ = out[0];
  // posix_spawnp returns the error number instead of setting errno. The destructor does not run
  // for a constructor that throws, so the two remaining ends are closed by hand.
  if (rc != 0) {
    close(stdin_);
    close(stdout_);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
}

// stdout stays open until the child has stopped, so output written during its shutdown does not
// raise SIGPIPE.
Process::~Process() {
  Stop();
  if (stdout_ >= 0) close(stdout_);
}

// Bytes after the newline stay in pending_ for the next call: a read of "a\nb" returns "a" and
// keeps "b". A buffered line is returned even when the timeout is zero, because the buffer is
// checked before the clock. An unfinished line at end of output is not returned.
std::optional<std::string> Process::ReadLine(Ms timeout) {
  auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<Ms>(deadline - SteadyClock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{stdout_, POLLIN, 0};
    // Covers a time-out as well as an interrupted poll; the deadline check at the top of the loop
    // decides whether to go on.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    ssize_t n = read(stdout_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    pending_.append(buf, static_cast<size_t>(n));
  }
}

// waitpid with WNOHANG gives 0 while the child lives. The result is remembered because a pid can
// be waited for only once and may be reused afterwards.
bool Process::Running() {
  if (reaped_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

// Closing stdin comes first, so a peer watching it sees end of file before the signal. Calling
// this again does nothing, since stdin_ is -1 and reaped_ is set by then.
void Process::Stop() {
  if (stdin_ >= 0) {
    close(stdin_);
    stdin_ = -1;
  }
  if (pid_ <= 0 || reaped_) return;
  kill(-pid_, SIGTERM);
  int status = 0;
  // Waiting for a process to exit, not for time to pass.
  reaped_ = PollUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, [] {}, Ms(5000), Ms(5));
  // Workers left in the group go too.
  kill(-pid_, SIGKILL);
  // Reached when five seconds of SIGTERM were not enough. The blocking wait relies on the SIGKILL
  // just sent.
  if (!reaped_) {
    waitpid(pid_, &status, 0);
    reaped_ = true;
  }
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The port is
// released before returning, so another process can take it before the caller binds it.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("no free loopback port");
  }
  close(fd);
  return ntohs(a.sin_port);
}

// A dead process also makes the predicate true, which ends the polling at once; the exited flag
// then turns that into a false result. Without a process the polling runs until the port accepts
// or the timeout passes.
bool WaitForPort(int port, Ms timeout, Process* process) {
  bool exited = false;
  auto accepts = [&] {
    if (process && !process->Running()) return exited = true;
    // Each try needs a new socket, as the state of one whose connect failed is unspecified.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
  };
  return PollUntil(
             accepts, [] {}, timeout, Ms(10)) &&
         !exited;  // bounded readiness poll
}

NginxPeer::NginxPeer() : dir_("vesperin-nginx-") {
  const auto d = dir_.Path();
  std::filesystem::create_directories(d / "www");
  // nginx creates the body, proxy and other folders itself, but not their parent.
  std::filesystem::create_directories(d / "temp");
  std::string user;
  if (geteuid() == 0) {
    // Workers keep the master's user, so they can read the private temporary root.
    if (passwd* pw = getpwuid(geteuid())) user = std::string("user ") + pw->pw_name + ";\n";
  }
  // Every attempt takes a new port and rewrites the configuration, since the port found may be
  // taken before nginx binds it.
  for (int attempt = 0; attempt < 8; ++attempt) {
    port_ = FreeLoopbackPort();
    std::ostringstream conf;
    conf << user << "worker_processes 1;\n"
         << "pid " << (d / "nginx.pid").string() << ";\n"
         << "error_log " << (d / "error.log").string() << " warn;\n"
         << "events { worker_connections 512; }\n"
         << "http {\n"
         << "  default_type application/octet-stream;\n"
         << "  log_format conn '$connection $request_method $uri $status';\n"
         << "  access_log " << (d / "access.log").string() << " conn;\n"
         << "  client_body_temp_path " << (d / "temp/body").string() << ";\n"
         << "  proxy_temp_path " << (d / "temp/proxy").string() << ";\n"
         << "  fastcgi_temp_path " << (d / "temp/fastcgi").string() << ";\n"
         << "  uwsgi_temp_path " << (d / "temp/uwsgi").string() << ";\n"
         << "  scgi_temp_path " << (d / "temp/scgi").string() << ";\n"
         << "  keepalive_requests 100000;\n"
         << "  keepalive_timeout 60s;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << port_ << ";\n"
         << "    root " << (d / "www").string() << ";\n"
         << "    etag on;\n"
         << "  }\n"
         << "}\n";
    std::ofstream(d / "nginx.conf", std::ios::trunc) << conf.str();
    // With "daemon off;" nginx stays in the foreground, so the spawned pid is the master that Stop
    // signals. The -e option also sends errors from before the configuration is read to error.log,
    // which the final exception quotes.
    process_.emplace(std::vector<std::string>{"nginx", "-p", d.string(), "-c", (d / "nginx.conf").string(), "-e",
                                              (d / "error.log").string(), "-g", "daemon off;"});
    if (WaitForPort(port_, Ms(10000), &*process_)) {
      baseUrl_ = "http://127.0.0.1:" + std::to_string(port_);
      return;
    }
    process_.reset();  // the port was taken meanwhile, or nginx failed: try another
  }
  throw std::runtime_error("nginx did not start: " + Slurp(d / "error.log"));
}

// nginx must be gone before dir_ removes the folder it writes its logs to.
NginxPeer::~NginxPeer() { process_.reset(); }

void NginxPeer::WriteFile(const std::string& relative, const std::string& content) const {
  dir_.Write("www/" + relative, content);
}

std::vector<std::string> NginxPeer::AccessLog() const {
  std::vector<std::string> lines;
  std::istringstream in(Slurp(dir_.Path() / "access.log"));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The lambda replaces lines on each round, so a wait that runs out still returns the latest
// reading.
std::vector<std::string> NginxPeer::AccessLogOf(size_t entries) const {
  std::vector<std::string> lines;
  PollUntil([&] { return (lines = AccessLog()).size() >= entries; }, [] {}, Ms(10000), Ms(1));
  return lines;
}

// The whole log is searched each time, so an entry from an earlier request counts too; part has to
// tell the requests apart.
bool NginxPeer::WaitForAccess(const std::string& part) const {
  return PollUntil(
      [&] {
        for (const auto& line : AccessLog()) {
          if (line.find(part) != std::string::npos) return true;
        }
        return false;
      },
      [] {}, Ms(10000), Ms(1));
}

NodePeer::NodePeer(const std::string& script, std::vector<std::string> args) {
  std::vector<std::string> argv{"node", (PeersDir() / script).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  process_.emplace(argv);
  auto line = process_->ReadLine(Ms(15000));
  // process_ is already a complete member here, so throwing still destroys it and stops the child.
  if (!line) throw std::runtime_error("node peer " + script + " printed no ports");
  // Picks out pairs of a quoted key and a number: {"http":4001,"https":4002} gives http 4001 and
  // https 4002.
  static const std::regex entry("\"([A-Za-z0-9_]+)\"\\s*:\\s*([0-9]+)");
  for (std::sregex_iterator it(line->begin(), line->end(), entry), end; it != end; ++it) {
    ports_.emplace_back((*it)[1].str(), std::stoi((*it)[2].str()));
  }
  if (ports_.empty()) throw std::runtime_error("node peer " + script + " printed: " + *line);
}

NodePeer::~NodePeer() { process_.reset(); }

// An unknown key throws, and so do HttpUrl and HttpsUrl when the script printed no such port.
int NodePeer::Port(const std::string& key) const {
  for (auto& [k, p] : ports_) {
    if (k == key) return p;
  }
  throw std::out_of_range("node peer has no port " + key);
}

std::string NodePeer::HttpUrl() const { return "http://127.0.0.1:" + std::to_string(Port("http")); }
std::string NodePeer::HttpsUrl() const { return "https://127.0.0.1:" + std::to_string(Port("https")); }

int RunAndWait(char** argv) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    return 127;
  }
  if (pid == 0) {
    ::execvp(argv[0], argv);
    std::perror("execvp");
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(127);
  }
  int status = 0;
  // A signal handled by this process can interrupt the wait, which is then simply repeated.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A command ended by SIGTERM (15) gives 143, as in a shell.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace test_support
