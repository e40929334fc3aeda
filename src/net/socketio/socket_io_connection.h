#pragma once
// One Socket.IO connection. Each run (Connect) has a thread of its own that opens the WebSocket,
// sends the pings the server's handshake asks for, ends the run when a pong is late or the socket
// handshake does not come in time, and sends what is queued; received frames are sorted on the
// WebSocket client's thread into the six events.
//
// Locks: the queue lock guards only the queue (a pass takes the whole batch under it and sends
// outside it, so Send and Close never wait on the network); the run-state lock guards what the
// receive side and the pass share. Neither is held while an event is raised or a frame sent. The
// pass waits on the injected clock for 10 ms, or less when something is queued.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "engine/core/clock.h"
#include "net/socketio/packet.h"
#include "net/websocket/web_socket_client.h"

class SocketIOConnection : public std::enable_shared_from_this<SocketIOConnection> {
 public:
  struct Events {
    std::function<void()> OnOpen;
    std::function<void()> OnConnectFailed;
    std::function<void()> OnClose;
    std::function<void(const SocketIOException&)> OnError;
    std::function<void(const Packet&)> OnEvent;
    std::function<void(const Packet&)> OnAck;
  };

  // Throws std::invalid_argument("Protocol " + scheme + " is invalid") unless the scheme is ws or
  // wss. The URI is used unchanged: it carries path and query.
  static std::shared_ptr<SocketIOConnection> Create(std::string uri, int32_t connectTimeoutMS);
  SocketIOConnection(std::string uri, int32_t connectTimeoutMS);
  ~SocketIOConnection();
  SocketIOConnection(const SocketIOConnection&) = delete;
  SocketIOConnection& operator=(const SocketIOConnection&) = delete;

  // Replaces the subscriptions; events being raised at that moment finish with the old ones.
  void Subscribe(Events events);
  void Unsubscribe() { Subscribe({}); }

  void Connect();
  void Send(Packet packet);
  void Close();
  [[nodiscard]] bool IsAlive() const noexcept { return alive_.load(); }

  // The current run's number (0 before the first); an acknowledgement is sent only in its run.
  [[nodiscard]] uint64_t CurrentRun() const noexcept { return run_.load(); }
  // Queues `packet` when run `run` is still going; false (nothing queued) otherwise.
  bool SendInRun(Packet packet, uint64_t run);
  // Ends the run at once and waits for its thread (quit and destruction).
  void Stop();
  // Stop() for every connection of the process.
  static void StopAll();

  const std::string uri;
  const int32_t connectTimeoutMS;
  // The largest message the WebSocket accepts.
  size_t maxMessageSize = size_t{16} << 20;

 private:
  struct CloseRequest {};
  using Action = std::variant<Packet, CloseRequest>;
  struct RunState;

  void RunSocketThread(double start, std::stop_token stop);
  void Receive(RunState& state, const WebSocket::MessageEventArgs& message);
  void PacketStep(RunState& state, Packet packet);
  void MessageStep(RunState& state, const Packet& packet);
  [[nodiscard]] std::shared_ptr<const Events> Subscriptions() const;
  void Raise(const std::function<void(const Events&)>& fn) const;
  void Wake() { wake_.Notify(); }

  std::atomic<bool> shouldRun_{false};
  std::atomic<bool> closeRequested_{false};
  std::atomic<bool> alive_{false};
  std::atomic<uint64_t> run_{0};
  std::jthread thread_;
  engine::Wakeup wake_;

  mutable std::mutex subscriptionsLock_;
  std::shared_ptr<const Events> subscriptions_ = std::make_shared<Events>();

  std::mutex synchronizationQueueLock;
  std::vector<Action> synchronizationQueue;  // guarded by synchronizationQueueLock

  std::shared_ptr<WebSocket::Client> closingWs_;  // the last run's socket, closing; thread only
};
