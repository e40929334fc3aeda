#pragma once
// NetworkManager: the process-wide holder of one NetworkClient, for the layers above. The instance
// is made on first use; it stops its client when the application quits. A message sent while no
// client is held is dropped.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/bytes.h"
#include "net/kcp/network_client.h"

class NetworkManager {
 public:
  static void Init(const std::string& address, int port, const std::function<void()>& cb);
  static void Send(std::uint32_t tag, const std::string& v);
  static void Send(std::uint32_t tag, engine::ByteSpan payload);
  static void SendMessage(std::uint32_t tag, engine::ByteSpan payload);
  static void Stop();
  // The client held now, or null.
  static std::shared_ptr<NetworkClient> Client();

  NetworkManager(const NetworkManager&) = delete;
  NetworkManager& operator=(const NetworkManager&) = delete;

 private:
  NetworkManager();
  void init();
  static NetworkManager& Instance();
  // The logging data handler: "收到消息{tag} {payload as UTF-8}".
  static void OnData(std::uint32_t tag, const engine::Bytes& payload);
  // Destroys a client, off its own worker when called from one of its handlers.
  static void Retire(std::shared_ptr<NetworkClient> old);

  std::mutex mutex_;
  std::shared_ptr<NetworkClient> client;
};
