// KCPClient, NetworkClient and NetworkManager for scripts. Byte arrays are Lua strings, so
// Send(string) and Send(byte array) are one form that sends the string's bytes. Handlers set from
// Lua hop to the main thread when the client raises them elsewhere (a KCPClient without a looper,
// or any NetworkClient); OnError hands scripts the error text. Tags are unsigned 32-bit numbers.

#include "net/kcp/kcp_client.h"
#include "net/kcp/network_client.h"
#include "net/kcp/network_manager.h"
#include "net/main_hop.h"
#include "script/bind.h"

namespace {

using Looper = engine::Handle<Vesperin::LooperManager>;

// Built during static initialisation, with one Bind chain per class. Send goes through lambdas
// because it is overloaded in KCPClient and its bare address would be ambiguous.
const script::Registrar kKcpBindings([] {
  // Only the default constructor is exposed, so script-made clients use the current transport.
  // Properties given a getter alone have no setter for scripts. Reading a handler back gives the
  // function wrapped by OnMain, not the one the script assigned. Setting `looper` replaces the
  // same value that RunInThread stores.
  script::Bind<KCPClient>("KCPClient")
      .Constructor<>()
      .Property("SessionOk", &KCPClient::SessionOk)
      .Method("Connect", &KCPClient::Connect)
      .Method("Send", [](KCPClient& c, const engine::Bytes& data) { c.Send(data); })
      .Method("Pump", &KCPClient::Pump)
      .Method("RunInThread", [](KCPClient& c, Looper looper) { c.RunInThread(std::move(looper)); })
      .Method("Close", &KCPClient::Close)
      .Property("IsHeadlike", &KCPClient::GetIsHeadlike, &KCPClient::SetIsHeadlike)
      .Property(
          "OnError", &KCPClient::GetOnError,
          [](KCPClient& c, std::function<void(const std::string&)> f) { c.SetOnError(net_lua::OnMain(std::move(f))); })
      .Property(
          "OnData", &KCPClient::GetOnData,
          [](KCPClient& c, std::function<void(const engine::Bytes&)> f) { c.SetOnData(net_lua::OnMain(std::move(f))); })
      .Property("OnOpen", &KCPClient::GetOnOpen,
                [](KCPClient& c, std::function<void()> f) { c.SetOnOpen(net_lua::OnMain(std::move(f))); })
      .Property("hasComunication", &KCPClient::HasComunication)
      .Property("isThreadRuning", &KCPClient::IsThreadRuning)
      .Property("looper", &KCPClient::GetLooper, [](KCPClient& c, Looper l) { c.SetLooper(std::move(l)); });

  // UpdateInterval is a static of the class, so a script that sets it changes one value shared by
  // all NetworkClient objects. The lambdas read and write the variable itself at each access.
  script::Bind<NetworkClient>("NetworkClient")
      .Constructor<>()
      .StaticProperty(
          "UpdateInterval", [] { return NetworkClient::UpdateInterval; },
          [](std::int32_t v) { NetworkClient::UpdateInterval = v; })
      .Method("Connect", &NetworkClient::Connect)
      .Method("Stop", &NetworkClient::Stop)
      .Method("Send", [](NetworkClient& c, std::uint32_t tag, const engine::Bytes& payload) { c.Send(tag, payload); })
      .Property("isRunning", &NetworkClient::IsRunning)
      .Property("address", &NetworkClient::GetAddress)
      .Property("port", &NetworkClient::GetPort)
      .Property("OnData", &NetworkClient::GetOnData,
                [](NetworkClient& c, std::function<void(std::uint32_t, const engine::Bytes&)> f) {
                  // The wrapping happens in the setter, once per assignment, so the client stores
                  // an ordinary callback and needs no knowledge of Lua.
                  c.SetOnData(net_lua::OnMain(std::move(f)));
                })
      .Property("OnOpen", &NetworkClient::GetOnOpen,
                [](NetworkClient& c, std::function<void()> f) { c.SetOnOpen(net_lua::OnMain(std::move(f))); })
      .Property("OnClose", &NetworkClient::GetOnClose,
                [](NetworkClient& c, std::function<void()> f) { c.SetOnClose(net_lua::OnMain(std::move(f))); })
      .Property("OnError", &NetworkClient::GetOnError, [](NetworkClient& c, std::function<void(const std::string&)> f) {
        // Any handler property added here needs the same wrapping, because a Lua state must not be
        // entered from two threads at once.
        c.SetOnError(net_lua::OnMain(std::move(f)));
      });

  // Bound without a constructor: scripts call these functions on the type itself. `client` has
  // only a getter, so a script can use the manager's client but not replace it through this
  // property.
  script::Bind<NetworkManager>("NetworkManager")
      .Static("Init", [](const std::string& address, int port,
                         std::function<void()> cb) { NetworkManager::Init(address, port, cb); })
      .Static("Send", [](std::uint32_t tag, const engine::Bytes& v) { NetworkManager::Send(tag, engine::ByteSpan(v)); })
      .Static("SendMessage", [](std::uint32_t tag, const engine::Bytes& v) { NetworkManager::SendMessage(tag, v); })
      .Static("Stop", &NetworkManager::Stop)
      .StaticProperty("client", &NetworkManager::Client);
});

}  // namespace
