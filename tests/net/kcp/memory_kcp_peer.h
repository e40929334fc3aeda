#pragma once
// A KCP server on the in-memory network, driven by the test thread: Poll feeds what arrived to
// the session of the datagram's conversation (a new conversation replaces the old session, as a
// server accepting the client's fresh id would), drives its timers and collects whole messages.

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/clock.h"
#include "engine/net/memory_transport.h"
#include "net/kcp/kcp_engine.h"

namespace kcp_testing {

class MemoryKcpPeer {
 public:
  MemoryKcpPeer(engine::net::MemoryTransport& net, std::uint16_t port) : socket_(net.Bind(port)) {}

  void Poll() {
    std::vector<std::uint8_t> buf(65536);
    std::error_code ec;
    while (auto n = socket_->Receive(buf, ec)) {
      auto conv = kcp::PeekConv({buf.data(), *n});
      if (!conv) continue;
      if (!engine_ || engine_->Conv() != *conv) {
        convs.push_back(*conv);
        engine_ = std::make_unique<kcp::Engine>(*conv, [this](auto d) { socket_->Send(d); });
        engine_->NoDelay(0, 30, 2, true);
        engine_->SetWindows(32, 32);
        engine_->Update(NowMs());
      }
      engine_->Input({buf.data(), *n});
    }
    if (!engine_) return;
    engine_->Update(NowMs());
    while (auto m = engine_->Recv()) messages.push_back(std::move(*m));
  }

  // Sends one KCP message (the caller adds any head) at once.
  void Send(engine::ByteSpan message) {
    if (!engine_) return;
    engine_->Send(message);
    engine_->Flush();
  }

  std::vector<std::uint32_t> convs;
  std::vector<engine::Bytes> messages;

 private:
  static std::uint32_t NowMs() {
    return static_cast<std::uint32_t>(std::llround(engine::Clock::Current().Now() * 1000));
  }
  std::unique_ptr<engine::net::Datagram> socket_;
  std::unique_ptr<kcp::Engine> engine_;
};

}  // namespace kcp_testing
