/*
 * Keeps one WebSocket session at a time on a thread of its own and turns its frames into events.
 * Connect starts RunSocketThread, which in each pass checks the ping times, sends what is queued
 * and sleeps until the next pass or a wake. Frames come in on the WebSocket client's thread:
 * Receive joins a packet with its attachments, then PacketStep and MessageStep act on it and raise
 * the subscribed events. The two sides meet in RunState, the send queue and the run flags. A run
 * ends when shouldRun_ falls, a time-out passes or an exception escapes, and the same closing
 * steps follow in each case.
 */
#include "net/socketio/socket_io_connection.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <utility>

#include "engine/core/log.h"

namespace {

std::mutex& RegistryLock() {
  static std::mutex m;
  return m;
}
std::vector<std::weak_ptr<SocketIOConnection>>& Registry() {
  static auto* r = new std::vector<std::weak_ptr<SocketIOConnection>>();  // lives until the process ends
  return *r;
}

std::string SchemeOf(const std::string& uri) {
  size_t colon = uri.find("://");
  std::string scheme = uri.substr(0, colon == std::string::npos ? 0 : colon);
  // The unsigned char parameter matters: tolower is undefined for negative char values.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme;
}

// The longest sleep between two passes; Wake cuts it short.
constexpr double kPassSeconds = 0.010;

}  // namespace

// What the pass and the receive side share during one run, under `lock`.
struct SocketIOConnection::RunState {
  std::mutex lock;
  // Set by the first socket CONNECT packet. It opens the send queue and decides whether the end of
  // the run is raised as OnClose or OnConnectFailed.
  bool receivedSocketHandshake = false;
  // Set by the engine OPEN packet, which brings the ping times. Pings start with it, possibly
  // before the socket CONNECT.
  bool handshakeKnown = false;
  double pingInterval = 25.0;  // seconds
  double pingTimeout = 60.0;
  // The time at which the ping fell due, which can be slightly before it was really sent.
  double lastPingSent = 0;
  bool pingOutstanding = false;
  std::optional<Packet> currentPacket;  // receive side only
};

std::shared_ptr<SocketIOConnection> SocketIOConnection::Create(std::string uri, int32_t connectTimeoutMS) {
  auto c = std::make_shared<SocketIOConnection>(std::move(uri), connectTimeoutMS);
  std::lock_guard lock(RegistryLock());
  auto& r = Registry();
  // Connections are held weakly here, so entries of destroyed ones are cleared whenever a new one
  // is made.
  std::erase_if(r, [](const auto& w) { return w.expired(); });
  r.push_back(c);
  return c;
}

SocketIOConnection::SocketIOConnection(std::string u, int32_t timeoutMS)
    : uri(std::move(u)), connectTimeoutMS(timeoutMS) {
  std::string scheme = SchemeOf(uri);
  if (scheme != "ws" && scheme != "wss") throw std::invalid_argument("Protocol " + scheme + " is invalid");
}

SocketIOConnection::~SocketIOConnection() {
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
    // Joining is impossible here, because a thread cannot wait for itself.
    thread_.detach();  // the run's own thread dropped the last reference on its way out
    return;
  }
  Stop();
}

void SocketIOConnection::Subscribe(Events events) {
  // The set of handlers is replaced whole and never edited, so a Raise in progress keeps the set
  // it started with.
  auto next = std::make_shared<const Events>(std::move(events));
  std::lock_guard lock(subscriptionsLock_);
  subscriptions_ = std::move(next);
}

std::shared_ptr<const SocketIOConnection::Events> SocketIOConnection::Subscriptions() const {
  std::lock_guard lock(subscriptionsLock_);
  return subscriptions_;
}

void SocketIOConnection::Raise(const std::function<void(const Events&)>& fn) const {
  // The lock is released before the handlers run, so a handler may subscribe or unsubscribe
  // without a deadlock.
  std::shared_ptr<const Events> events = Subscriptions();
  try {
    fn(*events);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("SocketIOConnection: ") + e.what());
  }
}

void SocketIOConnection::Connect() {
  if (IsAlive()) {
    engine::Log::Error("Connection is already alive");
    return;
  }
  if (thread_.joinable()) {
    // A handler called on the run's own thread can get here once that run is marked as over; a
    // join would then be the thread waiting for itself.
    if (thread_.get_id() == std::this_thread::get_id()) {
      engine::Log::Error("Connection is already alive");
      return;
    }
    thread_.join();  // the previous run is past its last step
  }
  {
    std::lock_guard lock(synchronizationQueueLock);
    synchronizationQueue.clear();  // anything queued before a connect is dropped
  }
  wake_.Reset();
  // The flags are set before the thread starts, as its loop ends at once when shouldRun_ is false.
  shouldRun_ = true;
  alive_ = true;
  closeRequested_ = false;
  ++run_;
  // The connect time-out counts from here, not from whenever the thread gets going.
  const double start = engine::Clock::Current().Now();
  // The thread holds a reference to the connection, so the object outlives its run even if the
  // owner lets go.
  thread_ = std::jthread(
      [self = shared_from_this(), start](std::stop_token stop) { self->RunSocketThread(start, stop); });
}

void SocketIOConnection::Send(Packet packet) {
  {
    // Queued packets go out once the socket handshake is in. Those queued before a Connect are
    // dropped by it.
    std::lock_guard lock(synchronizationQueueLock);
    synchronizationQueue.emplace_back(std::move(packet));
  }
  Wake();
}

bool SocketIOConnection::SendInRun(Packet packet, uint64_t run) {
  // An acknowledgement for an event of run 3 is refused once run 4 has begun. True means that the
  // packet was queued, not that it was sent.
  if (!IsAlive() || run != run_.load() || !shouldRun_ || closeRequested_) return false;
  Send(std::move(packet));
  return true;
}

void SocketIOConnection::Close() {
  closeRequested_ = true;
  {
    std::lock_guard lock(synchronizationQueueLock);
    // The request takes its place behind the packets already queued, so those go out first. The
    // queue is not read before the handshake, so until then the request waits too, at most until
    // the connect time-out.
    synchronizationQueue.emplace_back(CloseRequest{});
  }
  Wake();
}

void SocketIOConnection::Stop() {
  // Unlike Close, this does not wait for queued packets: the batch stops at its next check of the
  // flag.
  shouldRun_ = false;
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.request_stop();
    Wake();
    thread_.join();
  }
  // The run hands over its client as it ends, so this comes after the join.
  closingWs_.reset();
}

void SocketIOConnection::StopAll() {
  std::vector<std::shared_ptr<SocketIOConnection>> live;
  {
    std::lock_guard lock(RegistryLock());
    for (const auto& w : Registry()) {
      if (auto c = w.lock()) live.push_back(std::move(c));
    }
  }
  // Stopped outside the registry lock, since each Stop may wait for a thread and Create needs that
  // lock meanwhile.
  for (const auto& c : live) c->Stop();
}

void SocketIOConnection::RunSocketThread(double start, std::stop_token stop) {
  std::shared_ptr<engine::Clock> clock = engine::Clock::CurrentShared();
  auto state = std::make_shared<RunState>();
  std::shared_ptr<WebSocket::Client> ws;
  try {
    WebSocket::ClientSettings settings;
    // Keeps a zero or negative time-out from reaching the client's settings.
    settings.connectTimeoutSeconds = std::max(0.001, connectTimeoutMS / 1000.0);
    settings.maxMessageSize = maxMessageSize;
    ws = std::make_shared<WebSocket::Client>(uri, settings);
    // The client's notifications run on its thread; `this` outlives them (the run detaches the
    // client before it ends, and the run holds a reference to this connection).
    ws->OnError = [this](const WebSocket::ErrorEventArgs& e) {
      SocketIOException error("WebSocket Error: " + e.Message +
                              (e.Exception.empty() ? std::string() : " (" + e.Exception + ")"));
      Raise([&](const Events& ev) {
        if (ev.OnError) ev.OnError(error);
      });
    };
    ws->OnClose = [this](const WebSocket::CloseEventArgs&) {
      shouldRun_ = false;
      Wake();
    };
    // The handler shares ownership of the state, so a message still being handled does not depend
    // on this function's locals.
    ws->OnMessage = [this, state](const WebSocket::MessageEventArgs& m) { Receive(*state, m); };
    {
      std::lock_guard lock(state->lock);
      state->lastPingSent = start;
    }
    // Started after the handlers are in place, so no early notification is missed.
    ws->ConnectAsync();

    while (shouldRun_ && !stop.stop_requested()) {
      const double now = clock->Now();
      bool ping = false;
      bool handshake = false;
      bool late = false;
      {
        std::lock_guard lock(state->lock);
        if (state->handshakeKnown) {
          if (!state->pingOutstanding && now - state->lastPingSent >= state->pingInterval) {
            // The pong is due a time-out after the ping was due, not after this pass got round
            // to it (a busy machine, or a manual clock moved twice before this pass); a pass
            // later than a whole interval and time-out (a suspended process) starts afresh.
            const double due = state->lastPingSent + state->pingInterval;
            // With interval 25, time-out 60 and the last ping at 100, a pass at 125.3 records 125,
            // and the pong is overdue at 185. A pass at 230 is 105 late, not under 85, so it
            // records 230.
            state->lastPingSent = now - due < state->pingInterval + state->pingTimeout ? due : now;
            state->pingOutstanding = true;
            ping = true;
          }
          // Checked in the same pass: nothing else may wake this thread once the pong is overdue.
          if (state->pingOutstanding && now - state->lastPingSent >= state->pingTimeout) late = true;
        }
        // Copied out so that the sends below happen without the state lock, which the receive side
        // needs.
        handshake = state->receivedSocketHandshake;
      }
      if (late) {
        engine::Log::Warning("SocketIOConnection: no pong within pingTimeout, ending the connection to " + uri);
        break;
      }
      if (ping) ws->SendTextAsync(Packet::Ping().Encode());
      if (handshake) {
        std::vector<Action> batch;
        {
          std::lock_guard lock(synchronizationQueueLock);
          batch.swap(synchronizationQueue);
        }
        for (Action& action : batch) {
          // The flag can also fall during the batch, through Stop or a closing frame; the
          // remaining packets are then dropped.
          if (!shouldRun_) break;  // nothing after a close request goes out
          if (std::holds_alternative<CloseRequest>(action)) {
            shouldRun_ = false;
            break;
          }
          // Caught per packet, so one that cannot be sent does not end the run.
          try {
            Packet& p = std::get<Packet>(action);
            ws->SendTextAsync(p.Encode());
            // The attachments follow their text frame directly and in order, because the binary
            // frames carry no index and are matched to placeholders by position.
            for (const engine::Bytes& a : p.Attachments) ws->SendAsync(Packet::BinaryPacket(a));
          } catch (const std::exception& e) {
            engine::Log::Error(std::string("SocketIOConnection: sending a packet failed: ") + e.what());
          }
        }
      } else if (now - start >= connectTimeoutMS / 1000.0) {
        // The time-out covers the whole way to the socket CONNECT packet, so an open WebSocket
        // that never gets one ends here as well.
        break;
      }
      // Skips the sleep when the batch has just met a close request.
      if (!shouldRun_) break;
      clock->WaitUntil(now + kPassSeconds, wake_, stop);
    }
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("SocketIOConnection: ") + e.what());
  }

  bool opened = false;
  {
    std::lock_guard lock(state->lock);
    opened = state->receivedSocketHandshake;
  }
  // Null when creating the client threw, for instance; the end of the run is still raised below.
  if (ws) {
    ws->Detach();  // nothing of this run is raised after its end
    ws->CloseAsync();
  }
  // The close goes on in the background, so the client is kept until Stop or the end of a later
  // run lets it go.
  closingWs_ = std::move(ws);
  shouldRun_ = false;
  // Lowered before the event is raised, so that a client reacting to it on another thread can find
  // the connection free to connect again.
  alive_ = false;
  Raise([&](const Events& ev) {
    if (opened) {
      if (ev.OnClose) ev.OnClose();
    } else if (ev.OnConnectFailed) {
      ev.OnConnectFailed();
    }
  });
}

void SocketIOConnection::Receive(RunState& state, const WebSocket::MessageEventArgs& message) {
  try {
    if (message.IsText) {
      Packet packet;
      try {
        packet = Packet::Parse(message.Data);
      } catch (const SocketIOException& e) {
        // Unreadable text is reported and skipped; the connection goes on.
        Raise([&](const Events& ev) {
          if (ev.OnError) ev.OnError(e);
        });
        return;
      }
      if (packet.IsComplete()) {
        PacketStep(state, std::move(packet));
      } else {
        // The packet waits for its binary frames. A packet still waiting from before is replaced.
        state.currentPacket = std::move(packet);
      }
      return;
    }
    if (message.RawData.empty()) {
      engine::Log::Warning("SocketIOConnection: an empty binary frame was ignored");
      return;
    }
    if (!state.currentPacket) return;  // an attachment nobody waits for
    // The first byte is the frame type that BinaryPacket puts in front, not content. With two
    // attachments declared, the first frame leaves the packet waiting and the second completes it.
    state.currentPacket->Attachments.emplace_back(message.RawData.begin() + 1, message.RawData.end());
    if (state.currentPacket->IsComplete()) {
      Packet packet = std::move(*state.currentPacket);
      // Cleared before the packet is handled, so a further binary frame is not added to a finished
      // packet.
      state.currentPacket.reset();
      PacketStep(state, std::move(packet));
    }
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("SocketIOConnection: ") + e.what());
  }
}

void SocketIOConnection::PacketStep(RunState& state, Packet packet) {
  const double now = engine::Clock::Current().Now();
  switch (packet.EnginePacketType) {
    case EngineIOPacketType::OPEN: {
      const engine::Json& hs = packet._data;
      double interval = 25.0, timeout = 60.0;
      if (hs.is_object()) {
        // The handshake gives milliseconds, so 25000 becomes 25.0 seconds. A missing field falls
        // back to the default, and a negative value is raised to 0 below.
        interval = static_cast<double>(engine::GetInt(hs, "pingInterval", 25000)) / 1000.0;
        timeout = static_cast<double>(engine::GetInt(hs, "pingTimeout", 60000)) / 1000.0;
      }
      std::lock_guard lock(state.lock);
      state.handshakeKnown = true;
      state.pingInterval = std::max(0.0, interval);
      state.pingTimeout = std::max(0.0, timeout);
      state.lastPingSent = now - state.pingInterval;  // the first ping goes out at the next pass
      state.pingOutstanding = false;
      break;
    }
    case EngineIOPacketType::PONG: {
      std::lock_guard lock(state.lock);
      state.pingOutstanding = false;
      break;
    }
    case EngineIOPacketType::CLOSE:
      shouldRun_ = false;
      Wake();
      break;
    case EngineIOPacketType::MESSAGE: MessageStep(state, packet); break;
    default: break;
  }
  // Lets the pass react at once instead of at its next turn: the first ping after OPEN, the queue
  // after CONNECT and the end after DISCONNECT all rely on it.
  Wake();
}

void SocketIOConnection::MessageStep(RunState& state, const Packet& packet) {
  switch (packet.SocketPacketType) {
    case SocketIOPacketType::CONNECT: {
      bool first = false;
      {
        std::lock_guard lock(state.lock);
        // A repeated CONNECT must not raise OnOpen again within the same run.
        first = !state.receivedSocketHandshake;
        state.receivedSocketHandshake = true;
      }
      // Raised after the lock is released, so the handler does not hold up the socket thread's
      // pass.
      if (first) {
        Raise([](const Events& ev) {
          if (ev.OnOpen) ev.OnOpen();
        });
      }
      break;
    }
    case SocketIOPacketType::DISCONNECT: shouldRun_ = false; break;
    case SocketIOPacketType::EVENT:
    case SocketIOPacketType::BINARY_EVENT:
      Raise([&](const Events& ev) {
        if (ev.OnEvent) ev.OnEvent(packet);
      });
      break;
    case SocketIOPacketType::ACK:
    case SocketIOPacketType::BINARY_ACK:
      Raise([&](const Events& ev) {
        if (ev.OnAck) ev.OnAck(packet);
      });
      break;
    case SocketIOPacketType::ERROR: {
      std::optional<engine::Json> data = packet.Data();
      // A string payload is passed on without its JSON quotes; any other kind is written as
      // indented JSON.
      std::string text = !data               ? std::string()
                         : data->is_string() ? data->get<std::string>()
                                             : engine::WriteJsonIndented(*data);
      SocketIOException error(text);
      Raise([&](const Events& ev) {
        if (ev.OnError) ev.OnError(error);
      });
      break;
    }
    default: break;
  }
}
