/*
 * Keeps one tagged-frame connection alive from a single worker thread that pumps the KCP client,
 * pings, and reconnects after silence. Connect stores the address and wires the KCP client's
 * events to OnKcpData and the user's callbacks, with an error also leading to Reconnect; Send only
 * wraps the payload in a frame and hands it on. mutex_ guards the address and callbacks, while
 * connectMutex_ orders connecting against Stop. Stop is final: isRunning_ is never set back to
 * true, so a stopped client cannot be reused.
 */
#include "net/kcp/network_client.h"

#include <cmath>
#include <limits>

#include "engine/core/log.h"

std::int32_t NetworkClient::UpdateInterval = 10;

namespace {
double Now() { return engine::Clock::Current().Now(); }
}  // namespace

NetworkClient::NetworkClient() : NetworkClient(engine::net::Transport::Current()) {}

// lastConnectTime_ starts at minus infinity so the gap check in Reconnect lets the first attempt
// through. The thread starts in the body, once every member it uses exists.
NetworkClient::NetworkClient(std::shared_ptr<engine::net::Transport> transport)
    : client_(std::make_unique<KCPClient>(std::move(transport))),
      lastConnectTime_(-std::numeric_limits<double>::infinity()),
      lastTimePing_(Now()),
      lastSeen_(Now()) {
  worker_ = std::jthread([this](std::stop_token stop) { Work(stop); });
}

NetworkClient::~NetworkClient() { Stop(); }

template <class F>
void NetworkClient::Guarded(const char* what, F&& f) {
  // An exception leaving the worker's thread function would end the process.
  try {
    f();
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("[NetworkClient] ") + what + " handler failed: " + e.what());
  } catch (...) {
    engine::Log::Error(std::string("[NetworkClient] ") + what + " handler failed");
  }
}

void NetworkClient::OnKcpData(const engine::Bytes& body) {
  auto frame = ParseFrame(body);
  if (!frame) return;  // shorter than 5 bytes: not even seen
  lastSeen_ = Now();
  if (frame->msgType != 0) return;  // a ping, or anything else, only keeps the link alive
  DataCallback cb = GetOnData();
  if (cb) Guarded("OnData", [&] { cb(frame->tag, frame->payload); });
}

void NetworkClient::Connect(const std::string& address, int port) {
  {
    std::lock_guard lock(mutex_);
    address_ = address;
    port_ = port;
  }
  client_->SetOnData([this](const engine::Bytes& body) { OnKcpData(body); });
  client_->SetOnOpen([this] {
    if (auto cb = GetOnOpen()) Guarded("OnOpen", cb);
  });
  client_->SetOnError([this](const std::string& error) {
    if (auto cb = GetOnError()) Guarded("OnError", [&] { cb(error); });
    Reconnect();
  });
  Reconnect();
}

void NetworkClient::Reconnect() {
  std::lock_guard lock(connectMutex_);
  if (!isRunning_) return;  // a reconnect racing Stop opens nothing
  const double now = Now();
  if (now - lastConnectTime_ < kConnectGap) return;
  // Set before connecting, so an error that leads back here during the attempt is stopped by the
  // gap check instead of recursing.
  lastConnectTime_ = now;
  std::string address;
  int port;
  {
    std::lock_guard l(mutex_);
    address = address_;
    port = port_;
  }
  if (address.empty()) return;
  client_->Connect(address, port);
}

void NetworkClient::Stop() {
  {
    std::lock_guard lock(connectMutex_);
    // Under connectMutex_ a concurrent Reconnect either finishes before the close or sees false
    // and opens nothing.
    isRunning_ = false;
    client_->Close();
  }
  worker_.request_stop();
  wake_.Notify();
  // From a handler on the worker a join would wait for itself; there the loop ends after the
  // current pass instead.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
    worker_.join();  // the current pass ends first
  }
}

void NetworkClient::Send(std::uint32_t tag, engine::ByteSpan payload) { SendInternal(tag, payload, 0); }

void NetworkClient::SendInternal(std::uint32_t tag, engine::ByteSpan payload, std::uint8_t msgType) {
  client_->Send(BuildFrame(tag, payload, msgType));
}

void NetworkClient::sendPing() { SendInternal(0, {}, 1); }

void NetworkClient::Work(std::stop_token stop) {
  auto& clock = engine::Clock::Current();
  while (isRunning_ && !stop.stop_requested()) {
    if (clock.WaitUntil(clock.Now() + UpdateInterval / 1000.0, wake_, stop) == engine::WakeReason::kStopped) break;
    if (!isRunning_) break;
    Guarded("pump", [&] { client_->Pump(); });
    const double now = Now();
    // floor drops the fraction: 10.9 s of silence counts as 10 and passes, 11.0 s reconnects.
    if (std::floor(now - lastSeen_) > kSilenceSeconds) {
      engine::Log::Info("心跳超时");
      // Restarts the silence count; otherwise every later pass would report silence until a frame
      // came.
      lastSeen_ = now;
      Reconnect();
    } else if (std::floor(now - lastTimePing_) > kPingSeconds) {
      sendPing();
      lastTimePing_ = now;
    }
    ++passes_;
  }
}

NetworkClient::DataCallback NetworkClient::GetOnData() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the callback runs without mutex_ and may itself call the setters.
  return onData_;
}
void NetworkClient::SetOnData(DataCallback cb) {
  std::lock_guard lock(mutex_);
  onData_ = std::move(cb);
}
void NetworkClient::AddOnData(DataCallback cb) {
  std::lock_guard lock(mutex_);
  if (!onData_) {
    onData_ = std::move(cb);
    return;
  }
  // The older callback runs first; if it throws, the second is skipped for that frame.
  onData_ = [first = std::move(onData_), second = std::move(cb)](std::uint32_t tag, const engine::Bytes& payload) {
    first(tag, payload);
    if (second) second(tag, payload);
  };
}
NetworkClient::OpenCallback NetworkClient::GetOnOpen() const {
  std::lock_guard lock(mutex_);
  return onOpen_;
}
void NetworkClient::SetOnOpen(OpenCallback cb) {
  std::lock_guard lock(mutex_);
  onOpen_ = std::move(cb);
}
NetworkClient::CloseCallback NetworkClient::GetOnClose() const {
  std::lock_guard lock(mutex_);
  return onClose_;
}
void NetworkClient::SetOnClose(CloseCallback cb) {
  std::lock_guard lock(mutex_);
  onClose_ = std::move(cb);
}
NetworkClient::ErrorCallback NetworkClient::GetOnError() const {
  std::lock_guard lock(mutex_);
  return onError_;
}
void NetworkClient::SetOnError(ErrorCallback cb) {
  std::lock_guard lock(mutex_);
  onError_ = std::move(cb);
}
std::string NetworkClient::GetAddress() const {
  std::lock_guard lock(mutex_);
  return address_;
}
int NetworkClient::GetPort() const {
  std::lock_guard lock(mutex_);
  return port_;
}
