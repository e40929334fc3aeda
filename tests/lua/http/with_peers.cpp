// Runs a command (the script-level suite runner) while nginx and the Node fault server are up on
// loopback ports, with their base URLs in VESPERIN_TEST_NGINX and VESPERIN_TEST_FAULT and a few
// files under nginx's root; stops both afterwards and exits with the command's status.
//
//   with_peers COMMAND [ARGS...]

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "engine/assets/image.h"
#include "support/peer.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: with_peers COMMAND [ARGS...]\n");
    return 2;
  }
  try {
    test_support::NginxPeer nginx;
    test_support::FaultServer fault;
    nginx.WriteFile("suite/hello.txt", "hello reels");
    engine::Image image{4, 3, engine::Bytes(4 * 3 * 4, 0x80)};
    const engine::Bytes png = engine::EncodePng(image);
    nginx.WriteFile("suite/pic.png", std::string(png.begin(), png.end()));
    for (int i = 1; i <= 3; ++i) nginx.WriteFile("suite/batch-" + std::to_string(i) + ".txt", std::to_string(i));
    setenv("VESPERIN_TEST_NGINX", nginx.BaseUrl().c_str(), 1);
    setenv("VESPERIN_TEST_FAULT", fault.HttpUrl().c_str(), 1);
    return test_support::RunAndWait(argv + 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "with_peers: %s\n", e.what());
    return 2;
  }
}
