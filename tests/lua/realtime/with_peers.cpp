// Runs a command (the script-level suite runner) while the Node WebSocket server and the
// socket.io@2 server are up on loopback ports, named in VESPERIN_TEST_WS and VESPERIN_TEST_SIO;
// stops both afterwards and exits with the command's status.
//
//   with_peers COMMAND [ARGS...]

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "support/peer.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: with_peers COMMAND [ARGS...]\n");
    return 2;
  }
  try {
    test_support::NodePeer ws("ws_server.js");
    test_support::NodePeer io("socketio_server.js");
    setenv("VESPERIN_TEST_WS", std::to_string(ws.Port("ws")).c_str(), 1);
    setenv("VESPERIN_TEST_SIO", std::to_string(io.Port("default")).c_str(), 1);
    return test_support::RunAndWait(argv + 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "with_peers: %s\n", e.what());
    return 2;
  }
}
