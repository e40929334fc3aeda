#pragma once
// NetworkClient: the tagged frame protocol over a KCPClient (always headed), with pings, silence
// detection and throttled reconnects, all done by one worker of its own.
//
// Frame: type byte (0 data, 1 ping), 32-bit big-endian payload length L, for data frames a 32-bit
// big-endian tag, then L bytes. A ping is 01 00 00 00 00.
//
// How it works. The worker is a std::jthread (a pool task would hold a pool worker for the
// client's whole life). Every pass it sleeps UpdateInterval ms on the injected clock, pumps the
// KCPClient (frames are parsed and raised on the worker during that step), then checks silence
// (from 11 s since the last frame: "心跳超时" and a reconnect) and pings (from 4 s since the last).
// Times are monotonic seconds of the injected clock, so a wall-clock jump changes nothing.
// Handlers run on the worker with no lock held; one that throws is logged and the worker goes on.
// Stop and destruction wait for the current pass (except from inside a handler of the worker).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/core/bytes.h"
#include "engine/core/clock.h"
#include "net/kcp/kcp_client.h"

class NetworkClient {
 public:
  using DataCallback = std::function<void(std::uint32_t tag, const engine::Bytes& payload)>;
  using OpenCallback = std::function<void()>;
  using CloseCallback = std::function<void()>;
  using ErrorCallback = std::function<void(const std::string& error)>;

  static std::int32_t UpdateInterval;            // ms the worker sleeps per pass
  static constexpr double kSilenceSeconds = 10;  // whole seconds of silence beyond which we reconnect
  static constexpr double kPingSeconds = 3;      // whole seconds beyond which we ping
  static constexpr double kConnectGap = 5;       // seconds between connect attempts, at least

  // Starts the worker at once, before any connect.
  NetworkClient();
  explicit NetworkClient(std::shared_ptr<engine::net::Transport> transport);
  ~NetworkClient();
  NetworkClient(const NetworkClient&) = delete;
  NetworkClient& operator=(const NetworkClient&) = delete;

  void Connect(const std::string& address, int port);
  void Stop();
  void Send(std::uint32_t tag, engine::ByteSpan payload);

  [[nodiscard]] DataCallback GetOnData() const;
  void SetOnData(DataCallback cb);
  // Adds `cb` after whatever OnData holds.
  void AddOnData(DataCallback cb);
  [[nodiscard]] OpenCallback GetOnOpen() const;
  void SetOnOpen(OpenCallback cb);
  [[nodiscard]] CloseCallback GetOnClose() const;
  void SetOnClose(CloseCallback cb);
  [[nodiscard]] ErrorCallback GetOnError() const;
  void SetOnError(ErrorCallback cb);

  [[nodiscard]] KCPClient& client() { return *client_; }
  // True on the worker thread (inside a handler). Destroying the client there is not allowed.
  [[nodiscard]] bool OnWorker() const { return worker_.get_id() == std::this_thread::get_id(); }
  [[nodiscard]] bool IsRunning() const { return isRunning_; }
  [[nodiscard]] std::string GetAddress() const;
  [[nodiscard]] int GetPort() const;
  // Clock seconds of the last connect attempt, ping and received frame.
  [[nodiscard]] double LastConnectTime() const { return lastConnectTime_; }
  [[nodiscard]] double LastTimePing() const { return lastTimePing_; }
  [[nodiscard]] double LastSeen() const { return lastSeen_; }
  // Passes the worker has finished; tests step the manual clock pass by pass with it.
  [[nodiscard]] std::uint64_t Passes() const { return passes_; }

  // The frame builder and the frame parser, pure.
  static engine::Bytes BuildFrame(std::uint32_t tag, engine::ByteSpan payload, std::uint8_t msgType);
  struct Frame {
    std::uint8_t msgType = 0;
    std::uint32_t tag = 0;
    engine::Bytes payload;
  };
  // nullopt for a body shorter than 5 bytes, or a data frame shorter than 9 + L (logged).
  static std::optional<Frame> ParseFrame(engine::ByteSpan body);

 private:
  void Reconnect();
  void SendInternal(std::uint32_t tag, engine::ByteSpan payload, std::uint8_t msgType);
  void sendPing();
  void OnKcpData(const engine::Bytes& body);
  void Work(std::stop_token stop);
  template <class F>
  void Guarded(const char* what, F&& f);

  std::unique_ptr<KCPClient> client_;
  std::atomic<bool> isRunning_{true};
  std::atomic<double> lastConnectTime_;
  std::atomic<double> lastTimePing_;
  std::atomic<double> lastSeen_;
  std::atomic<std::uint64_t> passes_{0};
  mutable std::mutex mutex_;           // address, port and the callbacks
  std::recursive_mutex connectMutex_;  // a reconnect and Stop never interleave
  std::string address_;
  int port_ = 0;
  DataCallback onData_;
  OpenCallback onOpen_;
  CloseCallback onClose_;
  ErrorCallback onError_;
  engine::Wakeup wake_;
  std::jthread worker_;
};
