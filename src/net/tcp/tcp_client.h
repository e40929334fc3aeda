#pragma once
// TCPClient: messages framed by a 16-bit little-endian length over one TCP connection. It connects
// and reads on the transport's completion thread, cuts the stream into messages and hands every
// message, the opening and the loss of the connection to its handlers on the main thread, through
// the looper (or the dispatcher when the looper is gone).
//
// How it works. Each Connect makes a fresh connection record; completions carry the record they
// belong to and do nothing once it is no longer the current one, so an old socket never touches a
// new one. Writes are queued on the record with one in flight, so frames from many threads never
// interleave and each thread's frames keep their order. A write goes out from the writing thread
// as far as the socket takes it at once (the completion thread sends the rest); the frames that
// OnData handlers write while one read's frames are delivered go out together after the last of
// them, as one write. The owner's Close drops the record without a callback; its aborted read is
// only logged.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/object.h"
#include "engine/net/transport.h"

namespace Vesperin {
class LooperManager;
}

class TCPClient {
 public:
  using OpenHandler = std::function<void()>;
  using DataHandler = std::function<void(const engine::Bytes& body)>;
  using DisconnectHandler = std::function<void(const std::string& reason)>;

  static constexpr std::int32_t MAX_READ = 8192;
  static constexpr std::size_t kMaxBody = 65535;

  explicit TCPClient(engine::Handle<Vesperin::LooperManager> looper);
  TCPClient(engine::Handle<Vesperin::LooperManager> looper, std::shared_ptr<engine::net::Transport> transport);
  ~TCPClient();
  TCPClient(const TCPClient&) = delete;
  TCPClient& operator=(const TCPClient&) = delete;

  // Closes a connection this client still has (silently), resolves `host` and connects.
  void Connect(const std::string& host, int port);
  // Queues one frame; refused with a log line when not connected or longer than 65535 bytes.
  void WriteMessage(engine::ByteSpan message);
  // Closes the connection without a callback.
  void Close();

  [[nodiscard]] OpenHandler GetOnOpen() const;
  void SetOnOpen(OpenHandler h);
  [[nodiscard]] DataHandler GetOnData() const;
  void SetOnData(DataHandler h);
  [[nodiscard]] DisconnectHandler GetOnDisconnect() const;
  void SetOnDisconnect(DisconnectHandler h);
  [[nodiscard]] engine::Handle<Vesperin::LooperManager> GetLooperMgr() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

namespace tcp {
// Cuts every whole frame off the front of `buffer`, leaving a partial frame (or one byte) in it.
// A frame of length 0 is whole as soon as its two bytes are there.
std::vector<engine::Bytes> CutFrames(engine::Bytes& buffer);
// The two-byte little-endian length and the body; nullopt when the body is longer than 65535.
std::optional<engine::Bytes> Frame(engine::ByteSpan body);
}  // namespace tcp
