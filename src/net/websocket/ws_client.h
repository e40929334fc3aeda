#pragma once
// A WebSocket connection for the scripts: the client's four notifications are handed to the
// main thread through the looper and call the script handler set at that moment with the client
// object and the notification's arguments. The handlers are looked up when the queued call runs,
// and a WSClient collected meanwhile is never touched (the queued calls hold only a weak token).

#include <memory>
#include <string>

#include "engine/core/bytes.h"
#include "engine/core/object.h"
#include "net/websocket/web_socket_client.h"
#include "sched/looper_manager.h"
#include "script/function.h"

class WSClient {
 public:
  explicit WSClient(engine::Handle<Vesperin::LooperManager> looper);
  ~WSClient();
  WSClient(const WSClient&) = delete;
  WSClient& operator=(const WSClient&) = delete;

  std::shared_ptr<WebSocket::Client> client;
  engine::Handle<Vesperin::LooperManager> LooperMgr;
  script::Function onOpen;
  script::Function onData;
  script::Function onError;
  script::Function onClose;
  // For the clients Connect creates.
  WebSocket::ClientSettings settings;

  // Creates a new client for `url` and connects, blocking until the attempt ends. A URL the
  // client refuses is logged (error) and calls no handler.
  void Connect(const std::string& url);
  // One binary message, blocking until written. Throws std::logic_error before any Connect.
  void Send(engine::ByteSpan data);

 private:
  std::shared_ptr<WSClient*> alive_ = std::make_shared<WSClient*>(this);
};
