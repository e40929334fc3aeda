#pragma once
// A WebSocket client (ws and wss) with its own thread. Every operation is posted to that thread,
// which runs the connect chain (resolve, TCP connect, TLS handshake with the host's certificate
// checks, WebSocket handshake, all under one connect time-out on the injected clock), one read loop and a queue of
// writes. The four notifications are raised on the client's thread:
//
//   OnOpen once the handshake is done; OnMessage per received message; OnError for a failure;
//   OnClose exactly once per connect attempt, after OnError when the connection failed.
//
// The blocking calls (Connect, Send, SendText, Close) wait for their operation; called from a
// notification (on the client's own thread) they only start it. An incoming message over the
// size cap closes the connection with 1009 before its body is read. Detach() and the destructor
// return only once no notification runs any more and none will.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/bytes.h"

namespace engine::net {
class Transport;
}

namespace WebSocket {

enum class WebSocketState : int32_t { Connecting = 0, Open = 1, Closing = 2, Closed = 3 };

struct MessageEventArgs {
  std::string Data;       // the text of a text message (empty for binary)
  engine::Bytes RawData;  // the message bytes
  bool IsText = false;
  bool IsBinary = false;
  bool IsPing = false;
};

struct CloseEventArgs {
  uint16_t Code = 1005;
  std::string Reason;
  bool WasClean = false;
};

struct ErrorEventArgs {
  std::string Message;
  std::string Exception;  // the underlying failure's text, when there is one
};

struct ClientSettings {
  // Resolve, connect and every handshake must be done within this many seconds.
  double connectTimeoutSeconds = 10.0;
  // Longest incoming message; a longer one closes the connection with 1009.
  size_t maxMessageSize = size_t{16} << 20;
  // Where ws:// connections go: the client's own sockets when empty, else streams of this
  // transport (the in-memory network of the tests). wss:// needs the own sockets.
  std::shared_ptr<engine::net::Transport> transport;
};

class Client {
 public:
  using OpenHandler = std::function<void()>;
  using MessageHandler = std::function<void(const MessageEventArgs&)>;
  using ErrorHandler = std::function<void(const ErrorEventArgs&)>;
  using CloseHandler = std::function<void(const CloseEventArgs&)>;

  // Throws std::invalid_argument when `url` is not an absolute ws:// or wss:// URL with a host.
  explicit Client(std::string url, ClientSettings settings = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Set before connecting; they are copied when a connect starts.
  OpenHandler OnOpen;
  MessageHandler OnMessage;
  ErrorHandler OnError;
  CloseHandler OnClose;

  // Blocks until the connection is open (true) or the attempt failed (false, after OnError and
  // OnClose were raised). Only one connect per client.
  bool Connect();
  void ConnectAsync();
  // Blocks until written; false when the connection is not open or the write failed.
  bool Send(engine::ByteSpan data);
  bool SendText(std::string_view text);
  void SendAsync(engine::Bytes data);
  void SendTextAsync(std::string text);
  // Blocks until the close handshake is done (bounded by the connect time-out).
  void Close(uint16_t code = 1000, std::string reason = {});
  void CloseAsync(uint16_t code = 1000, std::string reason = {});
  // No notification runs after this returns (a notification calling it stops the later ones).
  void Detach();

  [[nodiscard]] WebSocketState ReadyState() const;
  [[nodiscard]] const std::string& Url() const noexcept { return url_; }

  class Impl;

 private:
  std::string url_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace WebSocket
