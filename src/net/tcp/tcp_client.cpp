#include "net/tcp/tcp_client.h"

#include <array>
#include <atomic>
#include <deque>
#include <exception>
#include <iterator>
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
    // Under Core::mutex: whole frames queued while a write is in flight (or while the main thread
    // delivers a read's frames) go out together next.
    engine::Bytes queued;
    engine::Bytes inFlight;  // kept until its write completes
    bool writing = false;
    // Under Core::mutex: frames cut on the completion thread that the main thread has not taken
    // yet. Each read queues a hop, and the first hop to run takes them all (the later ones find
    // nothing), so a main-thread frame answers every frame that came since the last one in one
    // write; a hop lost with its looper leaves its frames to the next one.
    std::vector<engine::Bytes> inbox;
    int delivering = 0;  // deliveries running: frames written meanwhile wait for their end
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
    bool hop = false;
    if (!frames.empty()) {
      std::lock_guard lock(mutex);
      if (onData) {
        if (c->inbox.empty()) {
          c->inbox = std::move(frames);
        } else {
          std::move(frames.begin(), frames.end(), std::back_inserter(c->inbox));
        }
        hop = true;
      }
    }
    if (hop) ToMain([this, c] { Deliver(c); });
    Read(c);
  }

  // Main thread: hands every frame of the inbox to the data handler; what the handler writes
  // meanwhile goes out together after the last frame.
  void Deliver(const std::shared_ptr<Conn>& c) {
    std::vector<engine::Bytes> frames;
    DataHandler h;
    {
      std::lock_guard lock(mutex);
      if (c->inbox.empty()) return;
      frames.swap(c->inbox);
      h = onData;
      ++c->delivering;
    }
    struct End {
      Core& core;
      const std::shared_ptr<Conn>& c;
      ~End() {
        std::unique_lock lock(core.mutex);
        --c->delivering;
        core.Flush(c, lock);
      }
    } end{*this, c};
    if (!h) return;
    for (const auto& f : frames) {
      // A throwing handler loses its own frame only, not the ones that came with it.
      try {
        h(f);
      } catch (const std::exception& e) {
        LogError(std::string("data handler failed: ") + e.what());
      }
    }
  }

  // Sends what is queued when nothing holds it back: as much as the socket takes at once from
  // this thread (no wake-up of the completion thread), the rest in one write from there. Called
  // with the lock held; the lock is released around the inline send.
  void Flush(const std::shared_ptr<Conn>& c, std::unique_lock<std::mutex>& lock) {
    while (!c->writing && c->delivering == 0 && !c->queued.empty() && conn == c) {
      c->inFlight.swap(c->queued);
      c->queued.clear();
      c->writing = true;  // keeps every other writer out while the lock is released
      lock.unlock();
      const std::size_t n = c->stream->TryWrite(c->inFlight);
      lock.lock();
      if (n < c->inFlight.size()) {
        c->inFlight.erase(c->inFlight.begin(), c->inFlight.begin() + static_cast<std::ptrdiff_t>(n));
        AsyncWriteInFlight(c);
        return;
      }
      c->writing = false;
    }
  }

  // Writes the rest of inFlight from the completion thread; call with the lock held.
  void AsyncWriteInFlight(const std::shared_ptr<Conn>& c) {
    c->stream->AsyncWrite(c->inFlight, [self = shared_from_this(), c](std::error_code ec, std::size_t) {
      std::unique_lock lock(self->mutex);
      c->writing = false;
      if (ec) {
        LogError("write failed: " + ec.message());
        return;
      }
      self->Flush(c, lock);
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
  std::unique_lock lock(core_->mutex);
  const std::shared_ptr<Core::Conn> c = core_->conn;
  if (!c || !c->open) {
    LogError("client not connected.");
    return;
  }
  c->queued.push_back(std::uint8_t(message.size()));
  c->queued.push_back(std::uint8_t(message.size() >> 8));
  c->queued.insert(c->queued.end(), message.begin(), message.end());
  core_->Flush(c, lock);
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
