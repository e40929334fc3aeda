#pragma once
// Real sockets on standalone asio: one io context run by one completion thread for every stream
// and datagram socket made here.

#include <memory>

#include "engine/net/transport.h"

namespace engine::net {

class AsioTransport final : public Transport {
 public:
  AsioTransport();
  ~AsioTransport() override;
  AsioTransport(const AsioTransport&) = delete;
  AsioTransport& operator=(const AsioTransport&) = delete;

  std::vector<Endpoint> Resolve(const std::string& host, std::uint16_t port, std::error_code& error) override;
  std::unique_ptr<ByteStream> NewStream() override;
  std::unique_ptr<Datagram> NewDatagram() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::net
