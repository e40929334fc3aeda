// SocketIO, SocketIOEvent, Packet and SocketIOConnection for the scripts. Event arguments are
// JSON tokens (script/engine/json_convert.h): Emit("move", {x = 1}) sends one object argument,
// Json.Bytes(s) travels as a binary attachment, and received bytes come back as Lua strings.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/socketio/packet.h"
#include "net/socketio/socket_io.h"
#include "net/socketio/socket_io_connection.h"
#include "script/bind.h"
#include "script/engine/json_convert.h"

namespace {

using engine::Json;
using script::Variadic;

// Copies the token into shared storage of its own, so an array a script keeps does not depend on
// the event it was read from. Each read of a property built on this makes another copy.
script::JsonArray ArrayOf(const Json& j) { return script::JsonArray{std::make_shared<const Json>(j)}; }

// Turns the trailing script arguments into the vector that Emit, EmitACK and Acknowledge take, in
// call order: two arguments give two elements, none gives an empty vector.
std::vector<Json> Values(Variadic<Json> v) {
  // Move iterators take the tokens out of v instead of copying them, so v must not be read
  // afterwards.
  return std::vector<Json>(std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
}

// Everything here has internal linkage, so no other file can refer to this object. Linked from a
// static library, it would be dropped unless the linker is told to keep it, and scripts would lose
// these types.
const script::Registrar kSocketIOBindings([] {
  // The strings are the names scripts use. The list is kept by hand, so a new enumerator stays
  // unknown to scripts until it is added here.
  script::Enum<EngineIOPacketType>("EngineIOPacketType")
      .Value("UNDEFINED", EngineIOPacketType::UNDEFINED)
      .Value("OPEN", EngineIOPacketType::OPEN)
      .Value("CLOSE", EngineIOPacketType::CLOSE)
      .Value("PING", EngineIOPacketType::PING)
      .Value("PONG", EngineIOPacketType::PONG)
      .Value("MESSAGE", EngineIOPacketType::MESSAGE)
      .Value("UPGRADE", EngineIOPacketType::UPGRADE)
      .Value("NOOP", EngineIOPacketType::NOOP);
  // ERROR is also a macro in the Windows headers; including them before this list would break that
  // entry.
  script::Enum<SocketIOPacketType>("SocketIOPacketType")
      .Value("UNDEFINED", SocketIOPacketType::UNDEFINED)
      .Value("CONNECT", SocketIOPacketType::CONNECT)
      .Value("DISCONNECT", SocketIOPacketType::DISCONNECT)
      .Value("EVENT", SocketIOPacketType::EVENT)
      .Value("ACK", SocketIOPacketType::ACK)
      .Value("ERROR", SocketIOPacketType::ERROR)
      .Value("BINARY_EVENT", SocketIOPacketType::BINARY_EVENT)
      .Value("BINARY_ACK", SocketIOPacketType::BINARY_ACK);

  script::Bind<SocketIOException>("SocketIOException")
      .Property("Message", [](const SocketIOException& e) { return e.Message(); })
      .Property("Inner", [](const SocketIOException& e) -> std::optional<std::string> {
        // Tested first, so an error without a cause gives scripts no value rather than an empty
        // text.
        if (!e.Inner()) return std::nullopt;
        return e.InnerMessage();
      });

  // Data has a getter only, while the Field entries bind the members themselves. BinaryPacket
  // takes a string_view, which carries its length, so zero bytes inside a Lua string do not cut it
  // short.
  script::Bind<Packet>("Packet")
      .Constructor<>()
      .Field("numAttachments", &Packet::numAttachments)
      .Field("EnginePacketType", &Packet::EnginePacketType)
      .Field("SocketPacketType", &Packet::SocketPacketType)
      .Field("ID", &Packet::ID)
      .Field("Nsp", &Packet::Nsp)
      .Field("Attachments", &Packet::Attachments)
      .Property("IsComplete", [](const Packet& p) { return p.IsComplete(); })
      .Property("Data", [](const Packet& p) -> std::optional<Json> { return p.Data(); })
      .Method("Encode", &Packet::Encode)
      .Static("Ping", &Packet::Ping)
      .Static("Pong", &Packet::Pong)
      .Static("Event", [](const std::string& ev, std::vector<Json> data,
                          int32_t id) { return Packet::Event(ev, std::move(data), id); })
      .Static("Ack", [](int32_t id, std::vector<Json> data) { return Packet::Ack(id, std::move(data)); })
      .Static("BinaryPacket", [](std::string_view data) { return Packet::BinaryPacket(engine::AsSpan(data)); })
      .Static("Parse", [](std::string_view text) { return Packet::Parse(text); });

  // No constructor or Connect is bound: scripts get a connection from SocketIO's socketConnection.
  // Send copies the packet into its by-value parameter, so a script may change and reuse its own
  // afterwards.
  script::Bind<SocketIOConnection>("SocketIOConnection")
      .Property("uri", [](const SocketIOConnection& c) { return c.uri; })
      .Property("connectTimeoutMS", [](const SocketIOConnection& c) { return c.connectTimeoutMS; })
      .Property("IsAlive", [](const SocketIOConnection& c) { return c.IsAlive(); })
      .Method("Send", [](SocketIOConnection& c, const Packet& p) { c.Send(p); })
      .Method("Close", &SocketIOConnection::Close);

  // ackSent is bound without a setter, so a script changes it at most through Acknowledge, never
  // by assignment.
  script::Bind<SocketIOEvent>("SocketIOEvent")
      .Field("Name", &SocketIOEvent::Name)
      .Property("Data", [](const SocketIOEvent& e) { return ArrayOf(e.Data); })
      .Property("packet", [](const SocketIOEvent& e) { return e.packet; })
      .Property("ackSent", [](const SocketIOEvent& e) { return e.ackSent; })
      .Property("IsAcknowledgable", [](const SocketIOEvent& e) { return e.IsAcknowledgable(); })
      .Method("Acknowledge", [](SocketIOEvent& e, Variadic<Json> data) { e.Acknowledge(Values(std::move(data))); });

  // The property is data in lower case here but Data on SocketIOEvent; scripts depend on both
  // spellings.
  script::Bind<ACKEvent>("ACKEvent")
      .Property("data", [](const ACKEvent& e) { return ArrayOf(e.data); })
      .Property("packet", [](const ACKEvent& e) { return e.packet; });

  // In EmitACK the callback comes before the data because the variadic part takes all that
  // remains: EmitACK("move", fn, {x = 1}) passes fn and one token. Methods bound by plain member
  // pointer, such as Connect and On, need a lambda or cast here once overloaded, since the pointer
  // becomes ambiguous.
  script::Bind<SocketIO>("SocketIO")
      .Constructor<std::string, int32_t, int32_t>()
      .Field("ackExpireTimeMS", &SocketIO::ackExpireTimeMS)
      .Property("nextEventID", [](const SocketIO& s) { return s.nextEventID; })
      .Property("socketConnection", [](const SocketIO& s) { return s.socketConnection; })
      .Property("IsAlive", [](const SocketIO& s) { return s.IsAlive(); })
      .Method("Connect", &SocketIO::Connect)
      .Method("Close", &SocketIO::Close)
      .Method("On", &SocketIO::On)
      .Method("Off", &SocketIO::Off)
      .Method("Emit",
              [](SocketIO& s, const std::string& ev, Variadic<Json> data) { s.Emit(ev, Values(std::move(data))); })
      .Method("EmitACK", [](SocketIO& s, const std::string& ev, const script::Function& ack,
                            Variadic<Json> data) { s.EmitACK(ev, ack, Values(std::move(data))); })
      .Event("OnOpen", &SocketIO::OnOpen)
      .Event("OnConnectFailed", &SocketIO::OnConnectFailed)
      .Event("OnClose", &SocketIO::OnClose)
      .Event("OnError", &SocketIO::OnError);
});

}  // namespace
