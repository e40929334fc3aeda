#pragma once
// KCPClient: one KCP session over one connected datagram socket, with an optional 4-byte
// big-endian length head on every message, pumped by its owner (Pump) or by a thread of its own
// (RunInThread). Messages, the first contact and errors reach three callbacks, queued onto the
// main thread through the looper when one is set and alive, else raised on the pumping thread.
//
// How it works. The session (socket and protocol engine) lives in a shared core under one lock;
// every call takes the lock for the session work only, and callbacks are raised after it is
// released, so a handler may Send or Close. Each pump step feeds every waiting datagram to the
// engine, drives its timers and then takes every whole message out of it. The own pump thread
// (a std::jthread, not a pool task: it never returns while running) sleeps up to one second on
// the injected clock and wakes early when a datagram arrives, a message is sent or the engine's
// next timer falls due. The thread and queued callbacks hold the core, never the client, so a
// client dropped anywhere leaves nothing that points at freed memory.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/bytes.h"
#include "engine/core/object.h"
#include "engine/net/transport.h"

namespace Vesperin {
class LooperManager;
}

namespace kcp {
class Engine;
}

class KCPClient {
 public:
  using ErrorCallback = std::function<void(const std::string& error)>;
  using DataCallback = std::function<void(const engine::Bytes& body)>;
  using OpenCallback = std::function<void()>;

  // Session settings every connect uses (the server must accept the same).
  static constexpr int kMtu = 1400;
  static constexpr int kWindow = 32;
  static constexpr int kInterval = 30;
  static constexpr int kFastResend = 2;
  static constexpr double kThreadPause = 1.0;  // seconds between steps of the own pump thread

  KCPClient();
  explicit KCPClient(std::shared_ptr<engine::net::Transport> transport);
  ~KCPClient();
  KCPClient(const KCPClient&) = delete;
  KCPClient& operator=(const KCPClient&) = delete;

  // True when a session exists and reports itself connected.
  [[nodiscard]] bool SessionOk() const;
  // Drops the current session and connects a new one, with a fresh conversation id.
  void Connect(const std::string& addr, int port);
  // Dropped without a word when there is no connected session.
  void Send(engine::ByteSpan data);
  void Send(const std::string& text) { Send(engine::AsSpan(text)); }
  // Feeds waiting datagrams, drives the timers, and delivers every whole message.
  void Pump();
  // Starts the own pump thread (one at a time) and stores the looper for the callbacks.
  void RunInThread(engine::Handle<Vesperin::LooperManager> looper);
  // Closes and drops the session and lets the own pump thread end.
  void Close();

  [[nodiscard]] bool GetIsHeadlike() const;
  void SetIsHeadlike(bool on);
  [[nodiscard]] ErrorCallback GetOnError() const;
  void SetOnError(ErrorCallback cb);
  [[nodiscard]] DataCallback GetOnData() const;
  void SetOnData(DataCallback cb);
  [[nodiscard]] OpenCallback GetOnOpen() const;
  void SetOnOpen(OpenCallback cb);
  [[nodiscard]] engine::Handle<Vesperin::LooperManager> GetLooper() const;
  void SetLooper(engine::Handle<Vesperin::LooperManager> looper);
  [[nodiscard]] bool HasComunication() const;
  [[nodiscard]] bool IsThreadRuning() const;

  // The conversation id of the current session (0 without one); for tests and logs.
  [[nodiscard]] std::uint32_t Conv() const;
  // Seconds (on the injected clock) until the session's next timer falls due, at most `limit`.
  [[nodiscard]] double NextTimer(double limit) const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

namespace kcp {
// Strips the 4-byte big-endian length head: the body, or nullopt (logged) when the message is
// shorter than the head says. Bytes after the body are ignored.
std::optional<engine::Bytes> StripHead(engine::ByteSpan message);
// The 4-byte big-endian length head followed by `body`.
engine::Bytes AddHead(engine::ByteSpan body);
}  // namespace kcp
