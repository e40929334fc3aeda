// Runs a command (the script-level suite runner) while the Go KCP peer (echo) and the Node TCP
// frame server are up on loopback ports, named in VESPERIN_TEST_KCP and VESPERIN_TEST_TCP; stops
// both afterwards and exits with the command's status.
//
//   with_peers COMMAND [ARGS...]

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "peers.h"
#include "support/peer.h"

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
    return test_support::RunAndWait(argv + 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "with_peers: %s\n", e.what());
    return 2;
  }
}
