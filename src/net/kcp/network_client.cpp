#include "net/kcp/network_client.h"

#include <cmath>
#include <limits>

#include "engine/core/log.h"

std::int32_t NetworkClient::UpdateInterval = 10;

namespace {
double Now() { return engine::Clock::Current().Now(); }
std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
void Put32(engine::Bytes& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 24));
  out.push_back(std::uint8_t(v >> 16));
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}
}  // namespace

NetworkClient::NetworkClient() : NetworkClient(engine::net::Transport::Current()) {}

NetworkClient::NetworkClient(std::shared_ptr<engine::net::Transport> transport)
    : client_(std::make_unique<KCPClient>(std::move(transport))),
      lastConnectTime_(-std::numeric_limits<double>::infinity()),
      lastTimePing_(Now()),
      lastSeen_(Now()) {
  worker_ = std::jthread([this](std::stop_token stop) { Work(stop); });
}

NetworkClient::~NetworkClient() { Stop(); }

engine::Bytes NetworkClient::BuildFrame(std::uint32_t tag, engine::ByteSpan payload, std::uint8_t msgType) {
  engine::Bytes out;
  out.reserve(9 + payload.size());
  out.push_back(msgType);
  Put32(out, static_cast<std::uint32_t>(payload.size()));
  if (msgType == 0) Put32(out, tag);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::optional<NetworkClient::Frame> NetworkClient::ParseFrame(engine::ByteSpan body) {
  if (body.size() < 5) return std::nullopt;
  Frame f;
  f.msgType = body[0];
  const std::uint32_t length = Get32(body.data() + 1);
  if (f.msgType != 0) return f;
  // Checked against what came before anything is read or allocated.
  if (body.size() < 9 || length > body.size() - 9) {
    engine::Log::Warning("[NetworkClient] data frame of " + std::to_string(body.size()) + " bytes announces " +
                         std::to_string(length) + " payload bytes: dropped");
    f.msgType = 0xFF;  // seen, but carries nothing
    return f;
  }
  f.tag = Get32(body.data() + 5);
  f.payload.assign(body.begin() + 9, body.begin() + 9 + length);
  return f;
}

template <class F>
void NetworkClient::Guarded(const char* what, F&& f) {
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
    isRunning_ = false;
    client_->Close();
  }
  worker_.request_stop();
  wake_.Notify();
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
    if (std::floor(now - lastSeen_) > kSilenceSeconds) {
      engine::Log::Info("心跳超时");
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
