// TCPClient for scripts: TCPClient(LooperManager), Connect, WriteMessage (a Lua string), Close and
// the handler fields onOpen, onData (the body as a string) and onDisconnect (the reason). Every
// handler already runs on the main thread through the client's looper.

#include "net/tcp/tcp_client.h"
#include "sched/looper_manager.h"
#include "script/bind.h"

namespace {

const script::Registrar kTcpBindings([] {
  script::Bind<TCPClient>("TCPClient")
      .Constructor<engine::Handle<Vesperin::LooperManager>>()
      .StaticProperty("MAX_READ", [] { return TCPClient::MAX_READ; })
      .Method("Connect", &TCPClient::Connect)
      .Method("WriteMessage", [](TCPClient& c, const engine::Bytes& message) { c.WriteMessage(message); })
      .Method("Close", &TCPClient::Close)
      .Property("LooperMgr", &TCPClient::GetLooperMgr)
      .Property("onOpen", &TCPClient::GetOnOpen, &TCPClient::SetOnOpen)
      .Property("onData", &TCPClient::GetOnData, &TCPClient::SetOnData)
      .Property("onDisconnect", &TCPClient::GetOnDisconnect, &TCPClient::SetOnDisconnect);
});

}  // namespace
