#include "net/tcp/tcp_client.h"

#include <array>
#include <atomic>
#include <deque>
#include <mutex>

#include "engine/core/log.h"
#include "sched/looper_manager.h"
#include "sched/main_thread.h"

namespace {
void LogError(const std::string& text) { engine::Log::Error("[TCPClient] " + text); }
}  // namespace

struct TCPClient::Core : std::enable_shared_from_this<TCPClient::Core> {
  // One connection's life, from Connect to its close.
  struct Conn {
    std::unique_ptr<engine::net::ByteStream> stream;
    bool open = false;
    std::array<std::uint8_t, MAX_READ> readBuffer{};
    engine::Bytes received;  // touched only by the one read completion in flight
    // Under Core::mutex: whole frames queued while a write is in flight go out together next.
    engine::Bytes queued;
    engine::Bytes inFlight;  // kept until its write completes
    bool writing = false;
  };

  Core(engine::Handle<Vesperin::LooperManager> l, std::shared_ptr<engine::net::Transport> t)
      : looper(std::move(l)), transport(std::move(t)) {}

  const engine::Handle<Vesperin::LooperManager> looper;
  const std::shared_ptr<engine::net::Transport> transport;
  std::atomic<bool> alive{true};  // cleared when the client goes; pending completions may outlive it
  mutable std::mutex mutex;
  std::shared_ptr<Conn> conn;  // the current connection
  OpenHandler onOpen;
  DataHandler onData;
  DisconnectHandler onDisconnect;

  bool IsCurrent(const std::shared_ptr<Conn>& c) {
    std::lock_guard lock(mutex);
    return conn == c;
  }

  // Runs `fn` on the main thread; skipped when the client is gone by then.
  void ToMain(std::function<void()> fn) {
    auto action = [weak = weak_from_this(), fn = std::move(fn)] {
      if (auto self = weak.lock(); self && self->alive) fn();
    };
    if (auto l = looper.Lock()) {
      l->RunOnMainThread(std::move(action));
    } else {
      Vesperin::MainThread::executeInUpdate(std::move(action));
    }
  }

  // Drops `c` when it is current; true when it was.
  bool Drop(const std::shared_ptr<Conn>& c) {
    std::lock_guard lock(mutex);
    if (conn != c) return false;
    conn.reset();
    c->open = false;  // a write in flight keeps its buffer in the record until it completes
    c->stream->Close();
    return true;
  }

  void Disconnected(const std::shared_ptr<Conn>& c, const std::string& reason) {
    if (!Drop(c)) return;
    DisconnectHandler h;
    {
      std::lock_guard lock(mutex);
      h = onDisconnect;
    }
    if (h) ToMain([h, reason] { h(reason); });
  }

  void Opened(const std::shared_ptr<Conn>& c, std::error_code ec) {
    if (!IsCurrent(c)) return;
    if (ec) {
      engine::Log::Info("[TCPClient] connect failed: " + ec.message());
      Disconnected(c, "connect timeout");
      return;
    }
    OpenHandler h;
    {
      std::lock_guard lock(mutex);
      c->open = true;
      h = onOpen;
    }
    Read(c);
    if (h) ToMain(h);
  }

  void Read(const std::shared_ptr<Conn>& c) {
    c->stream->AsyncReadSome(
        c->readBuffer, [self = shared_from_this(), c](std::error_code ec, std::size_t n) { self->OnRead(c, ec, n); });
  }

  void OnRead(const std::shared_ptr<Conn>& c, std::error_code ec, std::size_t n) {
    if (!IsCurrent(c)) {
      if (ec) engine::Log::Info("[TCPClient] read of a closed connection ended: " + ec.message());
      return;
    }
    if (ec || n == 0) {
      if (ec) engine::Log::Info("[TCPClient] read ended: " + ec.message());
      Disconnected(c, "read error");
      return;
    }
    c->received.insert(c->received.end(), c->readBuffer.begin(),
                       c->readBuffer.begin() + static_cast<std::ptrdiff_t>(n));
    auto frames = tcp::CutFrames(c->received);
    if (!frames.empty()) {
      DataHandler h;
      {
        std::lock_guard lock(mutex);
        h = onData;
      }
      if (h) {
        // One hop for the whole read keeps the order and spares the queue.
        ToMain([h, frames = std::move(frames)] {
          for (const auto& f : frames) h(f);
        });
      }
    }
    Read(c);
  }

  // Sends everything queued in one write; call with the lock held and no write in flight.
  void WriteQueuedLocked(const std::shared_ptr<Conn>& c) {
    c->inFlight.swap(c->queued);
    c->queued.clear();
    c->writing = true;
    c->stream->AsyncWrite(c->inFlight, [self = shared_from_this(), c](std::error_code ec, std::size_t) {
      std::lock_guard lock(self->mutex);
      c->writing = false;
      if (ec) LogError("write failed: " + ec.message());
      if (!ec && !c->queued.empty() && self->conn == c) self->WriteQueuedLocked(c);
    });
  }
};

TCPClient::TCPClient(engine::Handle<Vesperin::LooperManager> looper)
    : TCPClient(std::move(looper), engine::net::Transport::Current()) {}

TCPClient::TCPClient(engine::Handle<Vesperin::LooperManager> looper, std::shared_ptr<engine::net::Transport> transport)
    : core_(std::make_shared<Core>(std::move(looper), std::move(transport))) {}

TCPClient::~TCPClient() {
  core_->alive = false;
  Close();
}

void TCPClient::Connect(const std::string& host, int port) {
  Close();  // an earlier socket is closed silently
  if (port < 0 || port > 65535) {
    LogError("port " + std::to_string(port) + " out of range");
    return;
  }
  std::error_code ec;
  auto addresses = core_->transport->Resolve(host, static_cast<std::uint16_t>(port), ec);
  if (addresses.empty()) {
    LogError("host invalid");
    return;
  }
  auto c = std::make_shared<Core::Conn>();
  c->stream = core_->transport->NewStream();
  c->stream->SetNoDelay(true);
  {
    std::lock_guard lock(core_->mutex);
    core_->conn = c;
  }
  c->stream->AsyncConnect(addresses.front(), [weak = std::weak_ptr<Core>(core_), c](std::error_code e) {
    if (auto core = weak.lock()) core->Opened(c, e);
  });
}

void TCPClient::WriteMessage(engine::ByteSpan message) {
  if (message.size() > kMaxBody) {
    LogError("message of " + std::to_string(message.size()) + " bytes is longer than 65535: not sent");
    return;
  }
  std::lock_guard lock(core_->mutex);
  auto& c = core_->conn;
  if (!c || !c->open) {
    LogError("client not connected.");
    return;
  }
  c->queued.push_back(std::uint8_t(message.size()));
  c->queued.push_back(std::uint8_t(message.size() >> 8));
  c->queued.insert(c->queued.end(), message.begin(), message.end());
  if (!c->writing) core_->WriteQueuedLocked(c);
}

void TCPClient::Close() {
  std::shared_ptr<Core::Conn> c;
  {
    std::lock_guard lock(core_->mutex);
    c = core_->conn;
  }
  if (c) core_->Drop(c);
}

TCPClient::OpenHandler TCPClient::GetOnOpen() const {
  std::lock_guard lock(core_->mutex);
  return core_->onOpen;
}
void TCPClient::SetOnOpen(OpenHandler h) {
  std::lock_guard lock(core_->mutex);
  core_->onOpen = std::move(h);
}
TCPClient::DataHandler TCPClient::GetOnData() const {
  std::lock_guard lock(core_->mutex);
  return core_->onData;
}
void TCPClient::SetOnData(DataHandler h) {
  std::lock_guard lock(core_->mutex);
  core_->onData = std::move(h);
}
TCPClient::DisconnectHandler TCPClient::GetOnDisconnect() const {
  std::lock_guard lock(core_->mutex);
  return core_->onDisconnect;
}
void TCPClient::SetOnDisconnect(DisconnectHandler h) {
  std::lock_guard lock(core_->mutex);
  core_->onDisconnect = std::move(h);
}
engine::Handle<Vesperin::LooperManager> TCPClient::GetLooperMgr() const { return core_->looper; }
