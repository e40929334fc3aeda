#pragma once
// The transport seam of network code: a byte stream (a TCP-like connection) and a datagram socket
// (a connected UDP-like socket), made by a Transport. Clients take a Transport so that the same
// code runs over real sockets (AsioTransport) and over the in-memory network of the tests
// (MemoryTransport), where a failure, a delay, a split or a loss can be injected at step N.
//
// Completion handlers of a ByteStream run on the transport's own completion thread, one at a time,
// never inside the call that started the operation. A Datagram is polled: Receive never blocks,
// and the readable callback only says that polling again is worth it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace engine::net {

struct Endpoint {
  std::string address;  // numeric IPv4 or IPv6 address
  std::uint16_t port = 0;
  [[nodiscard]] bool IsV6() const { return address.find(':') != std::string::npos; }
  [[nodiscard]] std::string ToString() const;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// Errors of the seam that have no portable errno: the peer ended the stream.
enum class NetError { kEndOfStream = 1 };
const std::error_category& NetCategory();
std::error_code make_error_code(NetError e);

class ByteStream {
 public:
  using ConnectHandler = std::function<void(std::error_code)>;
  using IoHandler = std::function<void(std::error_code, std::size_t)>;

  virtual ~ByteStream() = default;
  virtual void AsyncConnect(const Endpoint& to, ConnectHandler done) = 0;
  // Reads at least one byte into `into` (kept alive by the caller until `done` runs).
  virtual void AsyncReadSome(std::span<std::uint8_t> into, IoHandler done) = 0;
  // Writes all of `bytes` (kept alive by the caller until `done` runs).
  virtual void AsyncWrite(std::span<const std::uint8_t> bytes, IoHandler done) = 0;
  // Writes what the connection takes at once, on the calling thread and without waiting; returns
  // the bytes written. 0 when it takes none, on any error (the next AsyncWrite reports it), and
  // for streams that write only on their completion thread. Never while an AsyncWrite is pending.
  virtual std::size_t TryWrite(std::span<const std::uint8_t> /*bytes*/) { return 0; }
  // Ends the connection; pending operations complete with an error. Safe from any thread.
  virtual void Close() = 0;
  virtual void SetNoDelay(bool) {}
};

class Datagram {
 public:
  virtual ~Datagram() = default;
  // Opens the socket and fixes its one peer.
  virtual std::error_code Connect(const Endpoint& to) = 0;
  virtual std::error_code Send(std::span<const std::uint8_t> bytes) = 0;
  // The size of the next waiting datagram copied into `into` (cut to its size), or nullopt when
  // nothing waits or `error` is set. Never blocks.
  virtual std::optional<std::size_t> Receive(std::span<std::uint8_t> into, std::error_code& error) = 0;
  // Called (from any thread) when a datagram may have arrived after a Receive found none.
  virtual void SetOnReadable(std::function<void()> readable) = 0;
  virtual void Close() = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // The addresses of `host` (a name or a numeric address); empty with `error` set when none.
  virtual std::vector<Endpoint> Resolve(const std::string& host, std::uint16_t port, std::error_code& error) = 0;
  virtual std::unique_ptr<ByteStream> NewStream() = 0;
  virtual std::unique_ptr<Datagram> NewDatagram() = 0;

  // The process-wide transport: real sockets until a test installs another one.
  static std::shared_ptr<Transport> Current();
  static void Install(std::shared_ptr<Transport> transport);
};

}  // namespace engine::net

template <>
struct std::is_error_code_enum<engine::net::NetError> : std::true_type {};
