/*
 * Carries messages between a datagram socket, a protocol engine and the user's callbacks. Connect
 * builds a session privately and then publishes it in the core; Send frames a message and pushes
 * it through the engine to the socket, while the pump step takes the opposite path. One mutex
 * guards the session and settings, a second guards the thread object. After Close the own thread
 * ends, so RunInThread must be called again to resume it.
 */
#include "net/kcp/kcp_client.h"

#include <cmath>
#include <mutex>
#include <random>
#include <thread>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "net/kcp/kcp_engine.h"
#include "sched/looper_manager.h"

namespace {

// The cast keeps the low 32 bits, so the value wraps to 0 after about 49.7 days. Compare two
// stamps by their difference, as NextTimer does, not by size.
std::uint32_t NowMs() { return static_cast<std::uint32_t>(std::llround(engine::Clock::Current().Now() * 1000.0)); }

// Starts at 1 so that 0 stays free to mean "no session" in Conv. The generator is shared by all
// clients, hence the lock.
std::uint32_t NewConv() {
  static std::mutex mutex;
  static std::mt19937 rng{std::random_device{}()};
  std::lock_guard lock(mutex);
  return std::uniform_int_distribution<std::uint32_t>(1, 2147483646)(rng);
}

}  // namespace

struct KCPClient::Core : std::enable_shared_from_this<KCPClient::Core> {
  explicit Core(std::shared_ptr<engine::net::Transport> t) : transport(std::move(t)) {}

  // Member order matters: the engine's output function holds a raw pointer to the socket, and
  // members are destroyed in reverse, so the engine goes first.
  struct Session {
    std::unique_ptr<engine::net::Datagram> socket;
    std::unique_ptr<kcp::Engine> engine;
  };

  std::shared_ptr<engine::net::Transport> transport;
  mutable std::mutex mutex;  // the session and the settings below
  std::unique_ptr<Session> session;
  std::vector<std::uint8_t> rxBuffer = std::vector<std::uint8_t>(65536);  // one datagram at most
  bool isHeadlike = true;
  ErrorCallback onError;
  DataCallback onData;
  OpenCallback onOpen;
  engine::Handle<Vesperin::LooperManager> looper;
  std::atomic<bool> alive{true};  // cleared when the client goes; its thread may hold the core a little longer
  // Set by the first message that comes out of the engine.
  std::atomic<bool> hasComunication{false};
  std::atomic<bool> isThreadRuning{false};
  engine::Wakeup wake;
  std::jthread thread;  // guarded by threadMutex
  std::mutex threadMutex;

  // Runs `fn` through the looper when it is set and alive, else here and now.
  void Raise(std::function<void()> fn) {
    engine::Handle<Vesperin::LooperManager> l;
    {
      std::lock_guard lock(mutex);
      l = looper;
    }
    if (auto lm = l.Lock()) {
      // The queued task holds only a weak reference and checks `alive` when it runs, so a callback
      // still waiting when the client is destroyed does nothing.
      lm->RunOnMainThread([weak = weak_from_this(), fn = std::move(fn)] {
        if (auto self = weak.lock(); self && self->alive) fn();
      });
      return;
    }
    fn();
  }

  void RaiseError(const std::string& text) {
    engine::Log::Error("[KCPClient] " + text);
    ErrorCallback cb;
    {
      std::lock_guard lock(mutex);
      cb = onError;
    }
    if (cb) Raise([cb, text] { cb(text); });
  }

  void Pump() {
    std::vector<engine::Bytes> messages;
    bool headlike;
    {
      std::lock_guard lock(mutex);
      if (!session) return;
      // Read once per step, so all messages of this batch are parsed the same way even if a
      // handler changes the setting midway.
      headlike = isHeadlike;
      auto& buffer = rxBuffer;
      std::error_code ec;
      // Every waiting datagram goes in first, then the timers, then every whole message out.
      while (auto n = session->socket->Receive(buffer, ec)) {
        auto result = session->engine->Input({buffer.data(), *n});
        if (result != kcp::InputResult::kOk) {
          engine::Log::Warning(std::string("[KCPClient] datagram of ") + std::to_string(*n) +
                               " bytes ignored: " + kcp::InputResultText(result));
        }
      }
      if (ec || session->engine->Dead()) {
        // No callback is raised for this; the owner can see it through SessionOk.
        engine::Log::Info("[KCPClient] session closed: " + (ec ? ec.message() : std::string("peer stopped answering")));
        session->socket->Close();
        session.reset();
        return;
      }
      session->engine->Update(NowMs());
      while (auto m = session->engine->Recv()) messages.push_back(std::move(*m));
    }
    for (auto& m : messages) {
      // exchange returns the old value, so only the first message raises OnOpen, and it does so
      // before its own data. This comes before the head check, so a message with a bad head counts
      // as contact too.
      if (!hasComunication.exchange(true)) {
        OpenCallback cb;
        {
          std::lock_guard lock(mutex);
          cb = onOpen;
        }
        if (cb) Raise(cb);
      }
      std::optional<engine::Bytes> body;
      if (headlike) {
        body = kcp::StripHead(m);
        if (!body) continue;
      } else {
        body = std::move(m);
      }
      DataCallback cb;
      {
        std::lock_guard lock(mutex);
        cb = onData;
      }
      // The lambda owns the body, since a queued call may run after `messages` is gone.
      if (cb) Raise([cb, b = std::move(*body)] { cb(b); });
    }
  }

  double NextTimer(double limit) const {
    std::lock_guard lock(mutex);
    if (!session) return limit;
    std::uint32_t now = NowMs();
    // The signed difference survives the wrap of the clock: with now = 4294967290 and a due stamp
    // of 10 it is 16, giving 0.016 s. An overdue timer gives a negative value, which the clamp
    // turns into 0.
    double due = static_cast<std::int32_t>(session->engine->Check(now) - now) / 1000.0;
    return std::clamp(due, 0.0, limit);
  }

  static void Run(const std::shared_ptr<Core>& self, std::stop_token stop) {
    auto& clock = engine::Clock::Current();
    while (self->isThreadRuning && !stop.stop_requested()) {
      self->Pump();
      // A handler may have called Close during the step; without this check the thread would go to
      // sleep before noticing.
      if (!self->isThreadRuning) break;
      clock.WaitUntil(clock.Now() + self->NextTimer(kThreadPause), self->wake, stop);
    }
    engine::Log::Info("kcp thread exit.");
  }
};

KCPClient::KCPClient() : KCPClient(engine::net::Transport::Current()) {}

KCPClient::KCPClient(std::shared_ptr<engine::net::Transport> transport)
    : core_(std::make_shared<Core>(std::move(transport))) {}

KCPClient::~KCPClient() {
  // Cleared first, so callbacks already queued on the looper are dropped from here on.
  core_->alive = false;
  Close();
  std::lock_guard lock(core_->threadMutex);
  if (!core_->thread.joinable()) return;
  core_->thread.request_stop();
  core_->wake.Notify();
  // Dropped by a handler on its own pump thread: that thread holds the core and ends by itself.
  if (core_->thread.get_id() == std::this_thread::get_id()) {
    // A thread cannot join itself. Its lambda owns a reference to the core, which therefore lives
    // until the loop has returned.
    core_->thread.detach();
  } else {
    core_->thread.join();
  }
}

// A dead session stays in place until the next pump step removes it, so its existence alone is not
// enough.
bool KCPClient::SessionOk() const {
  std::lock_guard lock(core_->mutex);
  return core_->session && !core_->session->engine->Dead();
}

// The old session goes first, so a failed attempt leaves the client with none. Resolving and
// connecting run without the lock and do not hold up other calls.
void KCPClient::Connect(const std::string& addr, int port) {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->session) {
      core_->session->socket->Close();
      core_->session.reset();
    }
  }
  // Checked before the cast to 16 bits, which would turn 65536 into port 0.
  if (port < 0 || port > 65535) {
    core_->RaiseError("port " + std::to_string(port) + " out of range");
    return;
  }
  std::error_code ec;
  auto addresses = core_->transport->Resolve(addr, static_cast<std::uint16_t>(port), ec);
  if (addresses.empty()) {
    core_->RaiseError("cannot resolve " + addr + ": " + (ec ? ec.message() : std::string("no address")));
    return;
  }
  auto session = std::make_unique<Core::Session>();
  session->socket = core_->transport->NewDatagram();
  if (auto e = session->socket->Connect(addresses.front())) {
    core_->RaiseError("cannot connect to " + addresses.front().ToString() + ": " + e.message());
    return;
  }
  // Weak because the core owns the socket: a strong reference here would form a cycle and keep
  // both alive.
  session->socket->SetOnReadable([weak = std::weak_ptr<Core>(core_)] {
    if (auto c = weak.lock()) c->wake.Notify();
  });
  // Stays valid when the session is moved into the core, as only the owning pointer moves.
  auto* socket = session->socket.get();
  session->engine = std::make_unique<kcp::Engine>(NewConv(), [socket](std::span<const std::uint8_t> datagram) {
    if (auto e = socket->Send(datagram)) engine::Log::Warning("[KCPClient] send failed: " + e.message());
  });
  session->engine->NoDelay(0, kInterval, kFastResend, true);
  session->engine->SetWindows(kWindow, kWindow);
  session->engine->SetMtu(kMtu);
  // Gives the engine its first time stamp before other threads can reach the session.
  session->engine->Update(NowMs());
  {
    std::lock_guard lock(core_->mutex);
    core_->session = std::move(session);
  }
  core_->wake.Notify();
}

void KCPClient::Send(engine::ByteSpan data) {
  {
    std::lock_guard lock(core_->mutex);
    auto& s = core_->session;
    if (!s || s->engine->Dead()) return;
    // Declared outside the branch because `message` is only a view and must not outlive these
    // bytes. A 5-byte body becomes 9 bytes, starting 00 00 00 05.
    engine::Bytes framed;
    engine::ByteSpan message = data;
    if (core_->isHeadlike) {
      framed = kcp::AddHead(data);
      message = framed;
    }
    if (!s->engine->Send(message)) {
      engine::Log::Error("[KCPClient] message of " + std::to_string(message.size()) + " bytes needs more than " +
                         std::to_string(s->engine->MaxFragments()) + " segments: not sent");
      return;
    }
    // Out at once; the interval paces acks and resends.
    s->engine->Flush();
  }
  // Lets a sleeping pump thread work out its next timer again, now that data is in flight.
  core_->wake.Notify();
}

void KCPClient::Pump() { core_->Pump(); }

void KCPClient::RunInThread(engine::Handle<Vesperin::LooperManager> looper) {
  // Done before the running check, so a repeated call still replaces the looper while the thread
  // carries on.
  SetLooper(std::move(looper));
  std::lock_guard lock(core_->threadMutex);
  if (core_->isThreadRuning.exchange(true) && core_->thread.joinable()) return;  // already pumping
  if (core_->thread.joinable()) {
    // The running flag is true again by now, so the stop token is what ends the earlier loop.
    core_->thread.request_stop();
    core_->wake.Notify();
    if (core_->thread.get_id() == std::this_thread::get_id()) {
      core_->thread.detach();
    } else {
      core_->thread.join();
    }
  }
  // Clears the wake-up meant for the earlier thread.
  core_->wake.Reset();
  core_->thread = std::jthread([core = core_](std::stop_token stop) { Core::Run(core, stop); });
}

void KCPClient::Close() {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->session) {
      core_->session->socket->Close();
      core_->session.reset();
    }
  }
  // Only signals the thread and does not join it, so a handler on the pump thread can call this.
  core_->isThreadRuning = false;
  core_->wake.Notify();
}

bool KCPClient::GetIsHeadlike() const {
  std::lock_guard lock(core_->mutex);
  return core_->isHeadlike;
}
void KCPClient::SetIsHeadlike(bool on) {
  std::lock_guard lock(core_->mutex);
  core_->isHeadlike = on;
}
KCPClient::ErrorCallback KCPClient::GetOnError() const {
  std::lock_guard lock(core_->mutex);
  return core_->onError;
}
// A delivery that has already copied the old handler still uses it; later ones read the new one.
void KCPClient::SetOnError(ErrorCallback cb) {
  std::lock_guard lock(core_->mutex);
  core_->onError = std::move(cb);
}
KCPClient::DataCallback KCPClient::GetOnData() const {
  std::lock_guard lock(core_->mutex);
  return core_->onData;
}
void KCPClient::SetOnData(DataCallback cb) {
  std::lock_guard lock(core_->mutex);
  core_->onData = std::move(cb);
}
KCPClient::OpenCallback KCPClient::GetOnOpen() const {
  std::lock_guard lock(core_->mutex);
  return core_->onOpen;
}
void KCPClient::SetOnOpen(OpenCallback cb) {
  std::lock_guard lock(core_->mutex);
  core_->onOpen = std::move(cb);
}
engine::Handle<Vesperin::LooperManager> KCPClient::GetLooper() const {
  std::lock_guard lock(core_->mutex);
  return core_->looper;
}
void KCPClient::SetLooper(engine::Handle<Vesperin::LooperManager> looper) {
  std::lock_guard lock(core_->mutex);
  core_->looper = std::move(looper);
}
bool KCPClient::HasComunication() const { return core_->hasComunication; }
bool KCPClient::IsThreadRuning() const { return core_->isThreadRuning; }

std::uint32_t KCPClient::Conv() const {
  std::lock_guard lock(core_->mutex);
  return core_->session ? core_->session->engine->Conv() : 0;
}

double KCPClient::NextTimer(double limit) const { return core_->NextTimer(limit); }
