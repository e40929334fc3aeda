/*
 * Runs TCP streams and UDP sockets on one io context whose single thread executes the completion
 * handlers. Stream operations are posted to that thread, apart from TryWrite, which sends directly
 * from the caller's thread under a lock on the descriptor. Datagram calls work at once on the
 * caller's thread under the socket's mutex, and the io thread only waits for readability. Each
 * socket's state is shared with its pending handlers, so the owning object may be destroyed while
 * they are still queued. Transport::Current hands out one process-wide transport, made on first
 * use unless Install has set one.
 */
#include "engine/net/asio_transport.h"

#include <asio.hpp>

#include <sys/socket.h>

#include <mutex>
#include <thread>

namespace engine::net {

namespace {

class NetCategoryImpl final : public std::error_category {
 public:
  const char* name() const noexcept override { return "net"; }
  std::string message(int) const override { return "end of stream"; }
};

std::error_code Translate(const std::error_code& ec) {
  // Maps asio's end of file to the engine's own code, so readers can test for
  // NetError::kEndOfStream without knowing asio. Other errors pass unchanged.
  if (ec == asio::error::eof) return make_error_code(NetError::kEndOfStream);
  return ec;
}

asio::ip::address ParseAddress(const std::string& text, std::error_code& ec) {
  // Accepts numeric addresses only and looks nothing up; a host name sets ec and must go through
  // Resolve first.
  return asio::ip::make_address(text, ec);
}

}  // namespace

const std::error_category& NetCategory() {
  // Error categories compare by address, so all codes must refer to this one instance.
  // Initialisation of a local static is thread-safe.
  static NetCategoryImpl category;
  return category;
}

std::error_code make_error_code(NetError e) { return {static_cast<int>(e), NetCategory()}; }

// An IPv6 address is put in brackets, since its own colons would otherwise run into the port.
std::string Endpoint::ToString() const { return (IsV6() ? "[" + address + "]" : address) + ":" + std::to_string(port); }

struct AsioTransport::Impl {
  asio::io_context io;
  // Keeps run() from returning while no operation is pending; without it the thread would end
  // before the first socket is used.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::jthread thread;
};

namespace {

// Every socket call runs on the completion thread (posted there), so one socket is never used by
// two threads at once; the shared state outlives the stream object until its last handler ran.
class AsioStream final : public ByteStream {
 public:
  explicit AsioStream(asio::io_context& io) : state_(std::make_shared<State>(io)) {}
  ~AsioStream() override { Close(); }

  void AsyncConnect(const Endpoint& to, ConnectHandler done) override {
    asio::post(state_->socket.get_executor(), [s = state_, to, done = std::move(done)]() mutable {
      std::error_code ec;
      auto address = ParseAddress(to.address, ec);
      // Close may have been posted before this ran; connecting then would reopen a socket its
      // owner has given up.
      if (ec || s->closed) {
        done(ec ? ec : asio::error::operation_aborted);
        return;
      }
      s->socket.async_connect({address, to.port}, [s, done = std::move(done)](std::error_code e) {
        if (!e) {
          std::error_code ignored;
          // The option needs an open socket, so a SetNoDelay from before the connect is only
          // remembered and is applied here.
          s->socket.set_option(asio::ip::tcp::no_delay(s->noDelay), ignored);
          std::lock_guard lock(s->fdMutex);
          // Publishes the descriptor for TryWrite only once connected. The closed check keeps a
          // late completion from publishing it after Close has withdrawn it.
          if (!s->closed) s->fd = s->socket.native_handle();
        }
        done(e);
      });
    });
  }

  void AsyncReadSome(std::span<std::uint8_t> into, IoHandler done) override {
    // The span is captured, not its bytes: the caller must keep the buffer alive and untouched
    // until done runs on the completion thread. The captured state keeps the socket alive.
    asio::post(state_->socket.get_executor(), [s = state_, into, done = std::move(done)]() mutable {
      s->socket.async_read_some(
          asio::buffer(into.data(), into.size()),
          [s, done = std::move(done)](std::error_code e, std::size_t n) { done(Translate(e), n); });
    });
  }

  void AsyncWrite(std::span<const std::uint8_t> bytes, IoHandler done) override {
    asio::post(state_->socket.get_executor(), [s = state_, bytes, done = std::move(done)]() mutable {
      // Completes after all bytes are sent or on an error, and may take several sends. Nothing
      // here queues writes, so wait for done before starting another write or calling TryWrite, or
      // the bytes may interleave.
      asio::async_write(s->socket, asio::buffer(bytes.data(), bytes.size()),
                        [s, done = std::move(done)](std::error_code e, std::size_t n) { done(Translate(e), n); });
    });
  }

  // A plain non-blocking send on the descriptor: the kernel lets one thread send while another
  // reads. The lock keeps the descriptor from being closed (and its number reused) meanwhile.
  std::size_t TryWrite(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(state_->fdMutex);
    if (state_->fd < 0) return 0;
    // May send only a part: with room for 300 of 1000 bytes it returns 300 and the caller sends
    // the rest. A full buffer and a failed send both return 0. MSG_NOSIGNAL turns a broken
    // connection into an error instead of SIGPIPE.
    const ssize_t n = ::send(state_->fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  void Close() override {
    asio::post(state_->socket.get_executor(), [s = state_] {
      {
        std::lock_guard lock(s->fdMutex);
        // Withdrawn before the socket is closed below: taking the lock waits for a TryWrite in
        // progress, and later ones see -1.
        s->fd = -1;
      }
      s->closed = true;
      std::error_code ignored;
      s->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      s->socket.close(ignored);
    });
  }

  void SetNoDelay(bool on) override {
    asio::post(state_->socket.get_executor(), [s = state_, on] {
      s->noDelay = on;
      std::error_code ignored;
      if (s->socket.is_open()) s->socket.set_option(asio::ip::tcp::no_delay(on), ignored);
    });
  }

 private:
  struct State {
    explicit State(asio::io_context& io) : socket(io) {}
    asio::ip::tcp::socket socket;
    // This flag and noDelay need no lock because they are touched only on the completion thread.
    bool closed = false;
    bool noDelay = false;
    std::mutex fdMutex;
    int fd = -1;  // the connected socket's descriptor for TryWrite, under fdMutex; -1 when closed
  };
  std::shared_ptr<State> state_;
};

// A connected, non-blocking UDP socket. Calls from the owner's threads and the readiness wait on
// the completion thread share one lock; the readable callback runs outside it.
class AsioDatagram final : public Datagram {
 public:
  explicit AsioDatagram(asio::io_context& io) : state_(std::make_shared<State>(io)) {}
  ~AsioDatagram() override { Close(); }

  std::error_code Connect(const Endpoint& to) override {
    std::lock_guard lock(state_->mutex);
    std::error_code ec;
    auto address = ParseAddress(to.address, ec);
    if (ec) return ec;
    if (state_->socket.is_open()) state_->socket.close(ec);
    state_->socket.open(address.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4(), ec);
    // Must be set before any Receive, which would otherwise block while holding the mutex.
    if (!ec) state_->socket.non_blocking(true, ec);
    if (!ec) state_->socket.connect({address, to.port}, ec);
    if (ec) {
      std::error_code ignored;
      state_->socket.close(ignored);
      return ec;
    }
    ArmLocked(state_);
    return {};
  }

  std::error_code Send(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(state_->mutex);
    if (!state_->socket.is_open()) return asio::error::not_connected;
    std::error_code ec;
    state_->socket.send(asio::buffer(bytes.data(), bytes.size()), 0, ec);
    return ec;
  }

  std::optional<std::size_t> Receive(std::span<std::uint8_t> into, std::error_code& error) override {
    error.clear();
    std::lock_guard lock(state_->mutex);
    if (!state_->socket.is_open()) {
      error = asio::error::not_connected;
      return std::nullopt;
    }
    std::error_code ec;
    std::size_t n = state_->socket.receive(asio::buffer(into.data(), into.size()), 0, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      // The readiness wait fires once and is renewed here, so a reader must keep calling Receive
      // until it returns nullopt without an error, or it may get no further callback.
      ArmLocked(state_);
      return std::nullopt;
    }
    // An ICMP "port unreachable" of an earlier send shows here; the socket stays usable.
    if (ec == asio::error::connection_refused) {
      error = ec;
      return std::nullopt;
    }
    if (ec) {
      error = ec;
      return std::nullopt;
    }
    return n;
  }

  void SetOnReadable(std::function<void()> readable) override {
    std::lock_guard lock(state_->mutex);
    // Held by shared_ptr so the completion thread can copy it under the lock and call it outside.
    // A call already under way may therefore still run the old callback after this or Close
    // returns.
    state_->readable = std::make_shared<std::function<void()>>(std::move(readable));
  }

  void Close() override {
    std::lock_guard lock(state_->mutex);
    std::error_code ignored;
    state_->socket.close(ignored);
    state_->readable.reset();
  }

 private:
  struct State {
    explicit State(asio::io_context& io) : socket(io) {}
    std::mutex mutex;
    asio::ip::udp::socket socket;
    bool armed = false;
    std::shared_ptr<std::function<void()>> readable;
  };

  static void ArmLocked(const std::shared_ptr<State>& s) {
    // One wait at a time; the caller must hold the mutex, as armed and the socket are both read
    // here.
    if (s->armed || !s->socket.is_open()) return;
    s->armed = true;
    s->socket.async_wait(asio::socket_base::wait_read, [s](std::error_code ec) {
      std::shared_ptr<std::function<void()>> readable;
      {
        std::lock_guard lock(s->mutex);
        s->armed = false;
        readable = s->readable;
      }
      if (!ec && readable && *readable) (*readable)();
    });
  }

  std::shared_ptr<State> state_;
};

}  // namespace

AsioTransport::AsioTransport() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::jthread([io = &impl_->io] { io->run(); });
}

AsioTransport::~AsioTransport() {
  // stop() makes run() return without working off queued handlers, so their callbacks may never be
  // called. Streams and datagrams refer to the io context and must be gone before the transport
  // is.
  impl_->work.reset();
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::vector<Endpoint> AsioTransport::Resolve(const std::string& host, std::uint16_t port, std::error_code& error) {
  error.clear();
  std::vector<Endpoint> out;
  asio::ip::tcp::resolver resolver(impl_->io);
  // Blocks the calling thread during the lookup.
  auto results = resolver.resolve(host, std::to_string(port), error);
  if (error) return out;
  for (const auto& entry : results) {
    Endpoint ep{entry.endpoint().address().to_string(), port};
    // Drops duplicates but keeps the resolver's order: A, B, A becomes A, B.
    if (std::find(out.begin(), out.end(), ep) == out.end()) out.push_back(std::move(ep));
  }
  if (out.empty()) error = asio::error::host_not_found;
  return out;
}

std::unique_ptr<ByteStream> AsioTransport::NewStream() { return std::make_unique<AsioStream>(impl_->io); }

std::unique_ptr<Datagram> AsioTransport::NewDatagram() { return std::make_unique<AsioDatagram>(impl_->io); }

namespace {
std::mutex gTransportMutex;
std::shared_ptr<Transport> gTransport;
}  // namespace

std::shared_ptr<Transport> Transport::Current() {
  std::lock_guard lock(gTransportMutex);
  // Tested under the lock so that two first callers cannot create two transports. Installing null
  // makes the next call create a fresh one.
  if (!gTransport) gTransport = std::make_shared<AsioTransport>();
  return gTransport;
}

void Transport::Install(std::shared_ptr<Transport> transport) {
  std::lock_guard lock(gTransportMutex);
  gTransport = std::move(transport);
}

}  // namespace engine::net
