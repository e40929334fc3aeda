// WSClient and the WebSocket.* types for the scripts. The client object and its event arguments
// are read directly by the handlers; byte arrays are Lua strings.

#include <optional>
#include <string>

#include "net/websocket/web_socket_client.h"
#include "net/websocket/ws_client.h"
#include "script/bind.h"

namespace {

using WebSocket::Client;

// Declares the script side of the types. The strings are the names scripts use, so changing one
// breaks scripts without any compile error, whereas the member pointers beside them are checked by
// the compiler.
const script::Registrar kWebSocketBindings([] {
  script::Enum<WebSocket::WebSocketState>("WebSocket.WebSocketState")
      .Value("Connecting", WebSocket::WebSocketState::Connecting)
      .Value("Open", WebSocket::WebSocketState::Open)
      .Value("Closing", WebSocket::WebSocketState::Closing)
      .Value("Closed", WebSocket::WebSocketState::Closed);
  // No constructor is bound: a script gets a Client from the `client` field of a WSClient or as
  // the first argument of a handler. Both properties have a getter alone, so scripts can only read
  // them.
  script::Bind<Client>("WebSocket.Client")
      .Method("Connect", [](Client& c) { return c.Connect(); })
      .Method("ConnectAsync", [](Client& c) { c.ConnectAsync(); })
      .Method("Send", [](Client& c, std::string_view data) { return c.Send(engine::AsSpan(data)); })
      .Method("SendText", [](Client& c, std::string_view text) { return c.SendText(text); })
      .Method("Close",
              [](Client& c, std::optional<int> code, std::optional<std::string> reason) {
                // Both arguments may be left out: a bare Close() becomes Close(1000, ""), 1000
                // being the WebSocket code for a normal closure.
                c.Close(static_cast<uint16_t>(code.value_or(1000)), reason.value_or(""));
              })
      .Method("CloseAsync",
              [](Client& c, std::optional<int> code, std::optional<std::string> reason) {
                // Same defaults as Close; keep the two in step.
                c.CloseAsync(static_cast<uint16_t>(code.value_or(1000)), reason.value_or(""));
              })
      .Property("url", [](const Client& c) { return c.Url(); })
      .Property("readyState", [](const Client& c) { return c.ReadyState(); });
  script::Bind<WebSocket::MessageEventArgs>("WebSocket.MessageEventArgs")
      .Field("Data", &WebSocket::MessageEventArgs::Data)
      .Field("RawData", &WebSocket::MessageEventArgs::RawData)
      .Field("IsText", &WebSocket::MessageEventArgs::IsText)
      .Field("IsBinary", &WebSocket::MessageEventArgs::IsBinary)
      .Field("IsPing", &WebSocket::MessageEventArgs::IsPing);
  script::Bind<WebSocket::CloseEventArgs>("WebSocket.CloseEventArgs")
      .Field("Code", &WebSocket::CloseEventArgs::Code)
      .Field("Reason", &WebSocket::CloseEventArgs::Reason)
      .Field("WasClean", &WebSocket::CloseEventArgs::WasClean);
  script::Bind<WebSocket::ErrorEventArgs>("WebSocket.ErrorEventArgs")
      .Field("Message", &WebSocket::ErrorEventArgs::Message)
      .Field("Exception", &WebSocket::ErrorEventArgs::Exception);

  // The four handler fields are the ones Route reads when a queued call runs, so a handler
  // assigned after Connect still takes effect. `connectTimeout` reaches into `settings`, which
  // Connect passes to the client it creates, so it has to be set before that call. Send wraps the
  // Lua string as bytes, since WSClient::Send takes a span.
  script::Bind<WSClient>("WSClient")
      .Constructor<engine::Handle<Vesperin::LooperManager>>()
      .Field("client", &WSClient::client)
      .Field("LooperMgr", &WSClient::LooperMgr)
      .Field("onOpen", &WSClient::onOpen)
      .Field("onData", &WSClient::onData)
      .Field("onError", &WSClient::onError)
      .Field("onClose", &WSClient::onClose)
      .Property(
          "connectTimeout", [](const WSClient& w) { return w.settings.connectTimeoutSeconds; },
          [](WSClient& w, double seconds) { w.settings.connectTimeoutSeconds = seconds; })
      .Method("Connect", &WSClient::Connect)
      .Method("Send", [](WSClient& w, std::string_view data) { w.Send(engine::AsSpan(data)); });
});

}  // namespace
