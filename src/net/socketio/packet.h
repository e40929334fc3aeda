#pragma once
// One message of the Socket.IO client and its codec (Engine.IO revision 3 framing with Socket.IO
// revision 4 packets inside engine MESSAGE packets). Text form:
//
//   <engine type>[<socket type>[<attachments>-][<nsp>,][<id>][<json payload>]]
//
// Binary values in an outgoing payload are pulled out into `Attachments` and replaced by
// placeholder objects {"_placeholder":true,"num":N}; each attachment travels in a binary frame
// of its own (0x04 then the body). `Data` rebuilds the payload once every attachment is in.
//
// Parsing is a pure function over the received text and bounds everything the text controls:
// numbers fit 32 bits, the attachment count is capped, JSON nesting is limited (the walk, copy
// and indented printing of the payload are recursive).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/data/json.h"

enum class EngineIOPacketType : int32_t {
  UNDEFINED = -1,
  OPEN = 0,
  CLOSE = 1,
  PING = 2,
  PONG = 3,
  MESSAGE = 4,
  UPGRADE = 5,
  NOOP = 6,
};

enum class SocketIOPacketType : int32_t {
  UNDEFINED = -1,
  CONNECT = 0,
  DISCONNECT = 1,
  EVENT = 2,
  ACK = 3,
  ERROR = 4,
  BINARY_EVENT = 5,
  BINARY_ACK = 6,
};

// The error of the Socket.IO client: a message and, optionally, the failure that caused it.
class SocketIOException : public std::runtime_error {
 public:
  explicit SocketIOException(const std::string& message, std::exception_ptr inner = nullptr)
      : std::runtime_error(message), inner_(std::move(inner)) {}
  [[nodiscard]] std::string Message() const { return what(); }
  [[nodiscard]] const std::exception_ptr& Inner() const noexcept { return inner_; }
  // The inner failure's message; empty when there is none.
  [[nodiscard]] std::string InnerMessage() const;

 private:
  std::exception_ptr inner_;
};

class Packet {
 public:
  // Most attachments one packet may declare.
  static constexpr int32_t kMaxAttachments = 1024;
  // Deepest JSON nesting of a payload, received or sent.
  static constexpr size_t kMaxDepth = engine::kDefaultJsonMaxDepth;

  int32_t numAttachments = 0;
  EngineIOPacketType EnginePacketType = EngineIOPacketType::UNDEFINED;
  SocketIOPacketType SocketPacketType = SocketIOPacketType::UNDEFINED;
  int32_t ID = -1;
  std::string Nsp = "/";
  std::vector<engine::Bytes> Attachments;
  engine::Json _data = engine::Json::array();

  [[nodiscard]] static Packet Ping();
  [[nodiscard]] static Packet Pong();
  // ["ev", data...] with id `id` (negative: no acknowledgement wanted). Throws SocketIOException
  // when `data` nests deeper than kMaxDepth.
  [[nodiscard]] static Packet Event(std::string_view ev, std::vector<engine::Json> data, int32_t id);
  [[nodiscard]] static Packet Ack(int32_t id, std::vector<engine::Json> data);
  // 0x04 followed by `data`: the frame that carries one attachment.
  [[nodiscard]] static engine::Bytes BinaryPacket(engine::ByteSpan data);

  [[nodiscard]] std::string Encode() const;
  // Throws SocketIOException("Failed to parse packet: " + text) for any malformed text.
  [[nodiscard]] static Packet Parse(std::string_view packetData);

  [[nodiscard]] bool IsComplete() const noexcept {
    return Attachments.size() >= static_cast<size_t>(numAttachments < 0 ? 0 : numAttachments);
  }
  // The payload with every placeholder replaced by its attachment; none while incomplete. The
  // stored payload is left as it is.
  [[nodiscard]] std::optional<engine::Json> Data() const;

 private:
  // Moves every bytes value of the payload into Attachments.
  void ExtractBinary();
};
