#pragma once
// The Socket.IO client of the scripts. Connection events arrive on other threads; each one only
// queues an action under the client's queue lock. The "SocketIO Event Emitter" component takes the
// queued batch under that lock once per frame and runs it outside it, so callbacks may Close,
// Emit, EmitACK, On and Off freely; then it drops acknowledgement callbacks older than
// ackExpireTimeMS (on the injected clock).
//
// After OnClose or OnConnectFailed the client is reset (ids from 0, pending acknowledgement
// callbacks dropped, queue emptied) before the handler runs, so the handler may connect again.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/data/json.h"
#include "net/socketio/packet.h"
#include "net/socketio/socket_io_connection.h"
#include "script/event.h"
#include "script/function.h"

class SocketIOEventEmitter;

// One received event: its name, its arguments and, when the server asked for it, one
// acknowledgement.
class SocketIOEvent {
 public:
  std::string Name;
  engine::Json Data = engine::Json::array();
  Packet packet;
  std::function<void(std::vector<engine::Json>)> ack;
  bool ackSent = false;

  [[nodiscard]] bool IsAcknowledgable() const { return ack && !ackSent; }
  void Acknowledge(std::vector<engine::Json> data);
};

struct ACKEvent {
  engine::Json data = engine::Json::array();
  Packet packet;
};

struct AckHandler {
  script::Function Handler;  // takes one ACKEvent
  double Timestamp = 0;      // injected-clock seconds at registration
};

class SocketIO : public std::enable_shared_from_this<SocketIO> {
 public:
  using Action = std::function<void()>;

  // Throws std::invalid_argument for a URL that is not ws:// or wss://.
  SocketIO(const std::string& url, int32_t connectTimeoutMS, int32_t ackExpireTimeMS);
  ~SocketIO();
  SocketIO(const SocketIO&) = delete;
  SocketIO& operator=(const SocketIO&) = delete;

  engine::Handle<SocketIOEventEmitter> emitter;
  std::shared_ptr<SocketIOConnection> socketConnection;
  int32_t nextEventID = 0;
  std::map<std::string, std::vector<script::Function>, std::less<>> eventHandlers;
  std::map<int32_t, AckHandler> ackHandlers;
  int32_t ackExpireTimeMS;

  script::Event<> OnOpen;
  script::Event<> OnConnectFailed;
  script::Event<> OnClose;
  script::Event<SocketIOException> OnError;

  void Connect();
  // Ends the connection for good; nothing is raised after it.
  void Close();
  void On(const std::string& ev, const script::Function& handler);
  void Off(const std::string& ev, const script::Function& handler);
  void Emit(const std::string& ev, std::vector<engine::Json> data);
  void EmitACK(const std::string& ev, const script::Function& ackHandler, std::vector<engine::Json> data);
  [[nodiscard]] bool IsAlive() const;

  // The emitter's work of one frame: the queued actions, then the expiry of acknowledgements.
  void RunQueued();
  void ExpireAcks();
  // Close() that also waits for the connection's thread (quit).
  void Shutdown();

 private:
  // Shared with the connection's event handlers, which may run while this client is collected.
  struct Queue {
    std::mutex synchronizationQueueLock;
    std::vector<Action> synchronizationQueue;
    engine::Handle<SocketIOEventEmitter> emitter;  // the current one, for the ending actions
  };

  void Subscribe();
  void Enqueue(Action action);
  void Reset();
  void HandleEnd(bool opened);

  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  bool closed_ = false;
};
