#pragma once
// The real peers of the network tests: the Go KCP server (its first line gives its UDP port, then
// one line per conversation and per message it received), a UDP relay that drops a seeded share
// of datagrams each way, and the Node TCP frame server.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/peer.h"

namespace net_testing {

// Its output is read all the time by a thread of its own, so a busy peer never blocks on a full pipe.
class GoKcpPeer {
 public:
  explicit GoKcpPeer(std::vector<std::string> flags = {});
  ~GoKcpPeer();
  [[nodiscard]] int Port() const { return port_; }
  // The next line that starts with `prefix`, waiting up to `timeout`; lines before it are skipped.
  std::optional<std::string> Expect(const std::string& prefix,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Lines read so far.
  [[nodiscard]] std::vector<std::string> Lines() const;

 private:
  std::optional<test_support::Process> process_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  std::jthread reader_;
};

// Forwards datagrams between one client and 127.0.0.1:target, dropping `loss` of them each way.
class UdpRelay {
 public:
  UdpRelay(int target, double loss, std::uint64_t seed);
  ~UdpRelay();
  [[nodiscard]] int Port() const { return port_; }
  [[nodiscard]] std::uint64_t Dropped() const { return dropped_; }
  [[nodiscard]] std::uint64_t Forwarded() const { return forwarded_; }

 private:
  int front_ = -1;
  int back_ = -1;
  int port_ = 0;
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> forwarded_{0};
  std::jthread thread_;
};

class TcpFrameServer : public test_support::NodePeer {
 public:
  TcpFrameServer() : NodePeer("tcp_frame_server.js") {}
};

}  // namespace net_testing
