// Runs a command (the script-level suite runner) while the Go KCP peer (echo) and the Node TCP
// frame server are up on loopback ports, named in VESPERIN_TEST_KCP and VESPERIN_TEST_TCP; stops
// both afterwards and exits with the command's status.
//
//   with_peers COMMAND [ARGS...]

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "peers.h"

namespace {

int RunChild(char** argv) {
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[0], argv);
    std::perror("execvp");
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: with_peers COMMAND [ARGS...]\n");
    return 2;
  }
  try {
    net_testing::GoKcpPeer kcp;
    net_testing::TcpFrameServer tcp;
    setenv("VESPERIN_TEST_KCP", std::to_string(kcp.Port()).c_str(), 1);
    setenv("VESPERIN_TEST_TCP", std::to_string(tcp.Port("tcp")).c_str(), 1);
    return RunChild(argv + 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "with_peers: %s\n", e.what());
    return 2;
  }
}
