/*
 * Connects script handlers to a WebSocket client whose notifications are raised on the client's
 * thread. Connect builds a client, hangs one Route on each of its four callbacks and only then
 * opens the connection. Route turns a notification into a call queued on the looper, and that call
 * finds the WSClient through its token and invokes the handler.
 */
#include "net/websocket/ws_client.h"

#include <stdexcept>
#include <utility>

#include "engine/core/log.h"

WSClient::WSClient(engine::Handle<Vesperin::LooperManager> looper) : LooperMgr(std::move(looper)) {}

WSClient::~WSClient() {
  // Queued calls find the token gone; the client itself lives on while a script holds it.
  alive_.reset();
}

namespace {

// Runs on the client's thread: it touches no WSClient, only the token, the looper and the
// notification, so a WSClient collected meanwhile is safe.
struct Route {
  std::weak_ptr<WSClient*> alive;
  engine::Handle<Vesperin::LooperManager> looper;
  // Weak because the client stores the Route in its own callbacks; a strong pointer would keep the
  // client alive through itself.
  std::weak_ptr<WebSocket::Client> raiser;

  template <class Args>
  void operator()(script::Function WSClient::*handler, Args args) const {
    std::shared_ptr<WebSocket::Client> source = raiser.lock();
    if (!source) return;
    std::shared_ptr<Vesperin::LooperManager> mgr = looper.Lock();
    if (!mgr) {
      engine::Log::Error("WSClient: no looper to hand a notification to the main thread");
      return;
    }
    // The queued call holds the client strongly, so the object passed to the handler outlives a
    // reconnect that replaces `client`.
    mgr->RunOnMainThread([alive = alive, handler, source = std::move(source), args = std::move(args)] {
      std::shared_ptr<WSClient*> self = alive.lock();
      if (!self) return;
      const script::Function& fn = (*self)->*handler;
      if (!fn) return;
      // Connect passes nullptr for onOpen, which has no arguments.
      if constexpr (std::is_same_v<Args, std::nullptr_t>) {
        fn.Invoke(source);
      } else {
        fn.Invoke(source, args);
      }
    });
  }
};

}  // namespace

void WSClient::Connect(const std::string& url) {
  std::shared_ptr<WebSocket::Client> created;
  try {
    created = std::make_shared<WebSocket::Client>(url, settings);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("WSClient.Connect: ") + e.what());
    return;
  }
  Route route{alive_, LooperMgr, created};
  created->OnMessage = [route](const WebSocket::MessageEventArgs& e) { route(&WSClient::onData, e); };
  created->OnOpen = [route] { route(&WSClient::onOpen, nullptr); };
  created->OnError = [route](const WebSocket::ErrorEventArgs& e) { route(&WSClient::onError, e); };
  created->OnClose = [route](const WebSocket::CloseEventArgs& e) { route(&WSClient::onClose, e); };
  // Stored before the attempt and kept if it fails, so `client` changes even when no connection
  // results.
  client = created;
  try {
    (void)created->Connect();
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("WSClient.Connect: ") + e.what());
  }
}

void WSClient::Send(engine::ByteSpan data) {
  if (!client) throw std::logic_error("WSClient.Send: not connected (call Connect first)");
  (void)client->Send(data);
}
