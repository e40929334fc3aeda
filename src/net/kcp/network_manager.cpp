/*
 * Gives the process one current NetworkClient behind static calls, replaced by Init and dropped by
 * Stop. mutex_ guards only the pointer: it is copied or moved out under the lock and the client is
 * used after release, so a handler that calls Send cannot deadlock with a Stop waiting for its
 * worker.
 */
#include "net/kcp/network_manager.h"

#include <thread>

#include "engine/core/log.h"
#include "engine/scene/application.h"

NetworkManager::NetworkManager() : client(std::make_shared<NetworkClient>()) {}

void NetworkManager::init() {
  engine::Application::SubscribeQuit([] { NetworkManager::Stop(); });
}

NetworkManager& NetworkManager::Instance() {
  static NetworkManager* instance = [] {
    auto* m = new NetworkManager();  // lives for the process, like the Part's static instance
    m->init();
    return m;
  }();
  return *instance;
}

void NetworkManager::Retire(std::shared_ptr<NetworkClient> old) {
  if (!old) return;
  old->Stop();
  // On its own worker the client cannot be joined, so another thread drops this reference; if it
  // is the last, the destructor there waits for the worker.
  if (old->OnWorker()) std::thread([o = std::move(old)]() mutable { o.reset(); }).detach();
}

void NetworkManager::Init(const std::string& address, int port, const std::function<void()>& cb) {
  auto& m = Instance();
  std::shared_ptr<NetworkClient> old;
  auto fresh = std::make_shared<NetworkClient>();
  {
    std::lock_guard lock(m.mutex_);
    old = std::move(m.client);
    m.client = fresh;
  }
  Retire(std::move(old));
  fresh->Connect(address, port);
  fresh->AddOnData(&NetworkManager::OnData);
  if (cb) cb();
}

std::shared_ptr<NetworkClient> NetworkManager::Client() {
  auto& m = Instance();
  std::lock_guard lock(m.mutex_);
  return m.client;
}

void NetworkManager::Send(std::uint32_t tag, const std::string& v) { Send(tag, engine::AsSpan(v)); }

void NetworkManager::Send(std::uint32_t tag, engine::ByteSpan payload) {
  // The copied pointer keeps the client alive during the send; after Stop it is null and the
  // payload is dropped.
  if (auto c = Client()) c->Send(tag, payload);
}

void NetworkManager::SendMessage(std::uint32_t tag, engine::ByteSpan payload) { Send(tag, payload); }

void NetworkManager::Stop() {
  auto& m = Instance();
  std::shared_ptr<NetworkClient> old;
  {
    std::lock_guard lock(m.mutex_);
    old = std::move(m.client);
  }
  Retire(std::move(old));
}

void NetworkManager::OnData(std::uint32_t tag, const engine::Bytes& payload) {
  engine::Log::Info("收到消息" + std::to_string(tag) + " " + engine::ToText(payload));
}
