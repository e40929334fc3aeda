/*
 * Starts and supervises the Go server process and provides a lossy UDP relay, both for use from a
 * test thread. The server's output is gathered by a background reader into a list that Expect
 * searches under a mutex, with a cursor that only moves forward. The relay's thread passes
 * datagrams between a client-facing socket and one connected to the target, drawing a random
 * number to decide which to drop. Both destructors join their thread before releasing the process
 * or sockets it uses.
 */
#include "peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <regex>
#include <stdexcept>

namespace net_testing {

GoKcpPeer::GoKcpPeer(std::vector<std::string> flags) {
  std::vector<std::string> argv{VESPERIN_KCP_PEER};
  argv.insert(argv.end(), flags.begin(), flags.end());
  process_.emplace(argv);
  // Read here, before the reader thread starts, so the two never compete for lines and the port is
  // known when the constructor returns.
  auto line = process_->ReadLine(std::chrono::seconds(10));
  static const std::regex port("\"udp\"\\s*:\\s*([0-9]+)");
  std::smatch m;
  if (!line || !std::regex_search(*line, m, port)) throw std::runtime_error("kcp peer printed no port");
  port_ = std::stoi(m[1].str());
  reader_ = std::jthread([this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      // The short timeout lets the loop notice a stop request while the server is quiet.
      auto next = process_->ReadLine(std::chrono::milliseconds(20));
      if (!next) {
        if (!process_->Running()) return;
        continue;
      }
      {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(*next));
      }
      cv_.notify_all();
    }
  });
}

GoKcpPeer::~GoKcpPeer() {
  // The reader uses `process_`, so it must have ended before the process is reset.
  reader_.request_stop();
  if (reader_.joinable()) reader_.join();
  process_.reset();
}

std::optional<std::string> GoKcpPeer::Expect(const std::string& prefix, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  cv_.wait_for(lock, timeout, [&] {
    // Lines that don't match are passed for good: after "conv 1", "msg a", asking for "msg " means
    // a later "conv " search no longer finds "conv 1". On timeout the result is empty.
    for (; next_ < lines_.size(); ++next_) {
      if (lines_[next_].rfind(prefix, 0) == 0) {
        found = lines_[next_++];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<std::string> GoKcpPeer::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

namespace {
int LoopbackUdp(int* port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // The bind asked for port 0, so the system chose one; getsockname tells which.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (port) *port = ntohs(a.sin_port);
  return fd;
}
}  // namespace

UdpRelay::UdpRelay(int target, double loss, std::uint64_t seed) {
  front_ = LoopbackUdp(&port_);
  back_ = LoopbackUdp(nullptr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<std::uint16_t>(target));
  ::connect(back_, reinterpret_cast<sockaddr*>(&to), sizeof to);
  thread_ = std::jthread([this, loss, seed](std::stop_token stop) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    sockaddr_in client{};
    socklen_t clientLen = 0;
    std::vector<char> buf(65536);
    pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
    while (!stop.stop_requested()) {
      if (::poll(fds, 2, 10) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        socklen_t len = sizeof client;
        ssize_t n = ::recvfrom(front_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&client), &len);
        // Stays 0 until a client has sent something, so replies before that have nowhere to go and
        // are not counted.
        clientLen = len;
        if (n >= 0) {
          // Both directions draw from one generator, so the seed fixes the sequence of draws,
          // while arrival order decides which datagram meets which draw.
          if (unit(rng) < loss) {
            ++dropped_;
          } else {
            ::send(back_, buf.data(), static_cast<size_t>(n), 0);
            ++forwarded_;
          }
        }
      }
      if (fds[1].revents & POLLIN) {
        ssize_t n = ::recv(back_, buf.data(), buf.size(), 0);
        if (n >= 0 && clientLen) {
          if (unit(rng) < loss) {
            ++dropped_;
          } else {
            ::sendto(front_, buf.data(), static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&client), clientLen);
            ++forwarded_;
          }
        }
      }
    }
  });
}

UdpRelay::~UdpRelay() {
  thread_.request_stop();
  // Joined explicitly because the jthread member's own join would come only after the sockets were
  // closed.
  thread_.join();
  ::close(front_);
  ::close(back_);
}

}  // namespace net_testing
