/*
 * Turns connection events into queued actions and runs them once per frame, next to the calls that
 * scripts make on the client. Subscribe installs the event handlers at construction; each Connect
 * starts a run of the connection and creates an emitter, whose OnUpdate calls RunQueued and then
 * ExpireAcks. The end of a run stops that emitter and resets the client for another Connect, while
 * Close ends the client for good. The queue and its emitter handle are shared between threads
 * under the queue lock; the handler maps have no lock and are touched from the actions and the
 * script calls.
 */
#include "net/socketio/socket_io.h"

#include <algorithm>
#include <utility>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/scene/scene_object.h"
#include "net/socketio/socket_io_event_emitter.h"

void SocketIOEvent::Acknowledge(std::vector<engine::Json> data) {
  if (!ack) {
    engine::Log::Error("The server doesn't expect an acknowledgement for event " + Name);
    return;
  }
  if (ackSent) {
    engine::Log::Error("Event " + Name + " has already been acknowledged");
    return;
  }
  // Set before the call, so a second Acknowledge is refused even when the first could not be sent.
  ackSent = true;
  ack(std::move(data));
}

SocketIO::SocketIO(const std::string& url, int32_t connectTimeoutMS, int32_t ackExpire)
    : socketConnection(SocketIOConnection::Create(url, connectTimeoutMS)), ackExpireTimeMS(ackExpire) {
  Subscribe();
}

SocketIO::~SocketIO() { Shutdown(); }

// The connection's six events, answered on the thread that raises them by queueing one action.
// The actions run on the main thread through the emitter, which holds this client alive meanwhile.
void SocketIO::Subscribe() {
  std::weak_ptr<Queue> weakQueue = queue_;
  // The client owns the connection, which owns these handlers, so a strong reference here would be
  // a cycle. shared_from_this would not work yet either, as this runs inside the constructor.
  SocketIO* self = this;
  std::weak_ptr<SocketIOConnection> connection = socketConnection;
  auto enqueue = [weakQueue](Action action) {
    if (auto q = weakQueue.lock()) {
      std::lock_guard lock(q->synchronizationQueueLock);
      q->synchronizationQueue.push_back(std::move(action));
    }
  };
  auto ending = [weakQueue, self](bool opened) {
    auto q = weakQueue.lock();
    if (!q) return;
    std::lock_guard lock(q->synchronizationQueueLock);
    // The emitter is noted when the run ends, so the action stops that one even if another has
    // taken its place by the time it runs.
    engine::Handle<SocketIOEventEmitter> current = q->emitter;
    q->synchronizationQueue.push_back([self, current, opened] {
      if (SocketIOEventEmitter* e = current.Get()) e->shouldRun = false;
      self->Reset();  // before the handler, so that a Connect or EmitACK inside it is kept
      if (opened) {
        self->OnClose.Raise();
      } else {
        self->OnConnectFailed.Raise();
      }
    });
  };
  SocketIOConnection::Events events;
  events.OnOpen = [enqueue, self] { enqueue([self] { self->OnOpen.Raise(); }); };
  events.OnConnectFailed = [ending] { ending(false); };
  events.OnClose = [ending] { ending(true); };
  events.OnError = [enqueue, self](const SocketIOException& error) {
    enqueue([self, error] { self->OnError.Raise(error); });
  };
  events.OnEvent = [enqueue, self, connection](const Packet& packet) {
    std::optional<engine::Json> data = packet.Data();
    if (!data || !data->is_array() || data->empty() || !(*data)[0].is_string()) {
      engine::Log::Warning("SocketIO: an event without a name was dropped: " + packet.Encode());
      return;
    }
    auto event = std::make_shared<SocketIOEvent>();
    event->Name = (*data)[0].get<std::string>();
    // The first element is the name and the rest are the arguments: ["move",3,4] gives Name "move"
    // and Data [3,4].
    event->Data = engine::Json(
        engine::Json::array_t(std::make_move_iterator(data->begin() + 1), std::make_move_iterator(data->end())));
    event->packet = packet;
    if (packet.ID >= 0) {
      auto conn = connection.lock();
      // Ids have meaning within one run only. The run number is noted now, so that an answer given
      // after a reconnect is refused by SendInRun instead of reaching the new session.
      uint64_t run = conn ? conn->CurrentRun() : 0;
      int32_t id = packet.ID;
      std::string name = event->Name;
      event->ack = [connection, run, id, name](std::vector<engine::Json> values) {
        auto c = connection.lock();
        if (!c || !c->SendInRun(Packet::Ack(id, std::move(values)), run)) {
          engine::Log::Error("Event " + name + " was not acknowledged: its connection has ended");
        }
      };
    }
    enqueue([self, event] {
      // Looked up when the action runs, so an On or Off made before that frame still counts.
      auto it = self->eventHandlers.find(event->Name);
      if (it == self->eventHandlers.end() || it->second.empty()) {
        engine::Log::Warning("[" + event->Name + "] not process");
        return;
      }
      // A copy, because a handler may call On or Off and change the list during the loop. A
      // handler removed that way still gets this event.
      std::vector<script::Function> handlers = it->second;
      for (const script::Function& h : handlers) {
        if (self->closed_) return;
        h.Invoke(event);
      }
    });
  };
  events.OnAck = [enqueue, self](const Packet& packet) {
    std::optional<engine::Json> data = packet.Data();
    if (!data || !data->is_array()) {
      engine::Log::Warning("SocketIO: an acknowledgement whose payload is not an array was dropped: " +
                           packet.Encode());
      return;
    }
    auto ack = std::make_shared<ACKEvent>(ACKEvent{std::move(*data), packet});
    enqueue([self, ack] {
      auto it = self->ackHandlers.find(ack->packet.ID);
      if (it == self->ackHandlers.end()) return;  // expired or never asked for
      // The handler is moved out and its entry erased before the call, since the handler may add
      // to or clear the map. It also means that an id is answered at most once.
      script::Function handler = std::move(it->second.Handler);
      self->ackHandlers.erase(it);
      handler.Invoke(ack);
    });
  };
  socketConnection->Subscribe(std::move(events));
}

void SocketIO::Connect() {
  if (closed_ || !socketConnection) {
    engine::Log::Error("SocketIO: a closed client cannot connect again; create a new one");
    return;
  }
  if (IsAlive()) {
    engine::Log::Error("Socket is still alive - can't call Connect()");
    return;
  }
  socketConnection->Connect();
  // shared_from_this requires the client to be owned by a shared_ptr.
  SocketIOEventEmitter* e = SocketIOEventEmitter::Create(shared_from_this());
  emitter = engine::Handle<SocketIOEventEmitter>(e);
  std::lock_guard lock(queue_->synchronizationQueueLock);
  // The queue's copy of the handle is the one that the ending action reads from other threads,
  // hence the lock.
  queue_->emitter = emitter;
}

void SocketIO::Close() {
  if (socketConnection) {
    // Unsubscribing comes first, so that the end caused by Close is not raised as OnClose. An
    // event already under way may still queue an action, but closed_ keeps RunQueued from running
    // it.
    socketConnection->Unsubscribe();
    socketConnection->Close();
    socketConnection.reset();
  }
  closed_ = true;
  if (SocketIOEventEmitter* e = emitter.Get()) {
    // Lowered before Destroy; otherwise OnDestroy would call Close again.
    e->shouldRun = false;
    e->socket.reset();
    engine::Destroy(e->GetSceneObject());
  }
  emitter = nullptr;
  std::lock_guard lock(queue_->synchronizationQueueLock);
  queue_->synchronizationQueue.clear();
  queue_->emitter = nullptr;
}

void SocketIO::Shutdown() {
  if (socketConnection) {
    socketConnection->Unsubscribe();
    socketConnection->Stop();
  }
  Close();
}

void SocketIO::On(const std::string& ev, const script::Function& handler) { eventHandlers[ev].push_back(handler); }

void SocketIO::Off(const std::string& ev, const script::Function& handler) {
  auto it = eventHandlers.find(ev);
  if (it == eventHandlers.end()) return;
  auto& list = it->second;
  auto at = std::find(list.begin(), list.end(), handler);
  // One entry goes per call: a handler added twice needs two calls to Off.
  if (at != list.end()) list.erase(at);
}

void SocketIO::Emit(const std::string& ev, std::vector<engine::Json> data) {
  if (!socketConnection) {
    engine::Log::Error("SocketIO: Emit(" + ev + ") on a closed client");
    return;
  }
  socketConnection->Send(Packet::Event(ev, std::move(data), -1));
}

void SocketIO::EmitACK(const std::string& ev, const script::Function& ackHandler, std::vector<engine::Json> data) {
  if (!socketConnection) {
    engine::Log::Error("SocketIO: EmitACK(" + ev + ") on a closed client");
    return;
  }
  const int32_t id = nextEventID;
  // Event throws on data nested too deeply; then no handler is registered and the id is not used
  // up.
  socketConnection->Send(Packet::Event(ev, std::move(data), id));
  // Registering after the send is in time, because the answer is handled by a queued action in a
  // later frame.
  ackHandlers[id] = AckHandler{ackHandler, engine::Clock::Current().Now()};
  // Wraps to 0 and not below it, since a negative id means that no acknowledgement is wanted.
  nextEventID = id == INT32_MAX ? 0 : id + 1;
}

bool SocketIO::IsAlive() const { return socketConnection && socketConnection->IsAlive(); }

void SocketIO::Enqueue(Action action) {
  std::lock_guard lock(queue_->synchronizationQueueLock);
  queue_->synchronizationQueue.push_back(std::move(action));
}

void SocketIO::Reset() {
  nextEventID = 0;
  ackHandlers.clear();
  std::lock_guard lock(queue_->synchronizationQueueLock);
  // Empties the shared queue only; actions already in the batch of RunQueued still run.
  queue_->synchronizationQueue.clear();
}

void SocketIO::RunQueued() {
  std::vector<Action> batch;
  {
    std::lock_guard lock(queue_->synchronizationQueueLock);
    // The actions run outside the lock because Reset and Close take the same mutex, which is not
    // recursive.
    batch.swap(queue_->synchronizationQueue);
  }
  for (Action& action : batch) {
    if (closed_) return;  // a callback closed the client: nothing further is raised
    // Caught per action, so one failing callback does not lose the rest of the batch.
    try {
      action();
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("SocketIO: ") + e.what());
    }
  }
}

void SocketIO::ExpireAcks() {
  const double now = engine::Clock::Current().Now();
  const double age = ackExpireTimeMS / 1000.0;
  // With ackExpireTimeMS 5000, a handler registered at 10.0 is dropped at 15.0 without being
  // called. As RunQueued goes first, an answer queued by then still finds its handler.
  std::erase_if(ackHandlers, [&](const auto& entry) { return now - entry.second.Timestamp >= age; });
}

SocketIOEventEmitter* SocketIOEventEmitter::Create(const std::shared_ptr<SocketIO>& socket) {
  engine::SceneObject* so = engine::SceneObject::Create("SocketIO Event Emitter");
  engine::KeepAcrossSceneLoads(so);
  auto* e = so->AddComponent<SocketIOEventEmitter>();
  if (e) e->socket = socket;
  return e;
}

void SocketIOEventEmitter::OnUpdate() {
  // The locked pointer keeps the client alive through the frame, even if a callback lets go of the
  // last other reference.
  if (std::shared_ptr<SocketIO> s = socket.lock()) {
    s->RunQueued();
    s->ExpireAcks();
  }
  // Checked after the queue has run, so an ending action takes the emitter down in the same frame.
  if (!shouldRun) engine::Destroy(GetSceneObject());
}

void SocketIOEventEmitter::OnDestroy() {
  // Past this point the object was destroyed from elsewhere while in use, and the client is closed
  // with it.
  if (!shouldRun) return;
  shouldRun = false;
  if (std::shared_ptr<SocketIO> s = socket.lock()) s->Close();
  socket.reset();
}

void SocketIOEventEmitter::OnQuit() {
  if (std::shared_ptr<SocketIO> s = socket.lock()) s->Shutdown();
  socket.reset();
  SocketIOConnection::StopAll();  // connections closed earlier that are still finishing
}
