/*
 * Holds process-wide application facts, the quit request and the listeners for application events.
 * Everything lives in one State: facts, listeners and queued events each have their own mutex,
 * while the quit flag and exit code are atomics. An event raised on the main thread is delivered
 * at once; from another thread it is queued, the engine is woken, and DeliverPending() hands it
 * out later. RaiseQuit() is the exception and always delivers directly. Asking to quit only sets a
 * flag; it runs no listeners.
 */
#include "engine/scene/application.h"

#include <atomic>
#include <mutex>
#include <variant>
#include <vector>

#include "engine/core/log.h"
#include "engine/scene/engine.h"

namespace engine {

namespace {

enum class Event { LowMemory, Focus, Pause, Quit, DeepLink };

// Only the callable that fits the event is filled: plain for LowMemory and Quit, flag for Focus
// and Pause, text for DeepLink. Deliver() relies on this pairing when it picks which one to call.
struct Listener {
  Application::ListenerId id;
  Event event;
  std::function<void()> plain;
  std::function<void(bool)> flag;
  std::function<void(const std::string&)> text;
};

// An event on its way to Deliver(); flag matters only for Focus and Pause, text only for DeepLink.
struct Queued {
  Event event;
  bool flag = false;
  std::string text;
};

// The initial values here are also what ResetToDefaults() goes back to.
struct Facts {
  std::string persistent, cache, streaming, data, version, identifier, platform = "Android", device, url;
  bool playing = true;
  bool development = false;
  int targetFrameRate = -1;
};

// The code here never holds two of these mutexes at once, so there is no lock order to keep.
struct State {
  std::mutex factsMutex;
  Facts facts;
  std::mutex listenersMutex;
  std::vector<Listener> listeners;
  Application::ListenerId nextId = 1;
  std::mutex queueMutex;
  std::vector<Queued> queue;
  std::atomic<bool> queued{false};
  std::atomic<int> exitCode{0};
  std::atomic<bool> quit{false};
};

State& S() {
  static State* s = new State();  // reachable for the whole process, also from late threads
  return *s;
}

// Lets callers append a file name directly: "/data/app" becomes "/data/app/", and a path that
// already ends in a slash is unchanged. An empty path stays empty, so unset doesn't turn into the
// root directory.
std::string WithSlash(std::string p) {
  if (!p.empty() && p.back() != '/') p.push_back('/');
  return p;
}

// Returns a copy made under the lock, since another thread may replace the string right after. The
// member pointer lets one function serve every string field.
std::string Read(std::string Facts::*field) {
  std::lock_guard lock(S().factsMutex);
  return S().facts.*field;
}

void Write(std::string Facts::*field, std::string value) {
  std::lock_guard lock(S().factsMutex);
  S().facts.*field = std::move(value);
}

Application::ListenerId Add(Listener l) {
  std::lock_guard lock(S().listenersMutex);
  // Ids start at 1, so the 0 that the Subscribe functions put in is a placeholder and never a real
  // id.
  l.id = S().nextId++;
  Application::ListenerId id = l.id;
  S().listeners.push_back(std::move(l));
  return id;
}

// Returns copies so that the callbacks run without the lock; a listener can then subscribe or
// unsubscribe from inside its call without deadlocking. A listener removed during a delivery may
// still be called once from the copy.
std::vector<Listener> ListenersOf(Event e) {
  std::lock_guard lock(S().listenersMutex);
  std::vector<Listener> out;
  for (const auto& l : S().listeners) {
    if (l.event == e) out.push_back(l);
  }
  return out;
}

// A listener that throws is logged; the others still run.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& ex) {
    Log::Exception(ex);
  } catch (...) {
    Log::Exception("unknown exception in an application listener");
  }
}

// Runs on the calling thread. For focus and pause the engine's own broadcast comes before the
// listeners, and is left out when there is no current engine.
void Deliver(const Queued& q) {
  Engine* engine = Engine::TryCurrent();
  switch (q.event) {
    case Event::LowMemory:
      for (auto& l : ListenersOf(q.event)) Guarded([&] { l.plain(); });
      break;
    case Event::Focus:
      if (engine) engine->BroadcastFocus(q.flag);
      for (auto& l : ListenersOf(q.event)) Guarded([&] { l.flag(q.flag); });
      break;
    case Event::Pause:
      if (engine) engine->BroadcastPause(q.flag);
      for (auto& l : ListenersOf(q.event)) Guarded([&] { l.flag(q.flag); });
      break;
    case Event::Quit:
      for (auto& l : ListenersOf(q.event)) Guarded([&] { l.plain(); });
      break;
    case Event::DeepLink:
      // Stored before the listeners run, so AbsoluteURL() already gives the new link inside them.
      Write(&Facts::url, q.text);
      for (auto& l : ListenersOf(q.event)) Guarded([&] { l.text(q.text); });
      break;
  }
}

// On the main thread the listeners have finished when this returns; on any other thread it returns
// once the event is queued.
void Raise(Queued q) {
  if (Log::IsMainThread()) {
    Deliver(q);
    return;
  }
  {
    std::lock_guard lock(S().queueMutex);
    S().queue.push_back(std::move(q));
    // Set while the queue is locked, so the flag and the queue's content change together as seen
    // by DeliverPending(), which clears it under the same lock.
    S().queued.store(true, std::memory_order_release);
  }
  // Comes after the push, so a loop that wakes up finds the event already queued.
  Engine::NotifyWork();
}

}  // namespace

std::string Application::PersistentDataPath() { return Read(&Facts::persistent); }
void Application::SetPersistentDataPath(std::string path) { Write(&Facts::persistent, WithSlash(std::move(path))); }
std::string Application::TemporaryCachePath() { return Read(&Facts::cache); }
void Application::SetTemporaryCachePath(std::string path) { Write(&Facts::cache, WithSlash(std::move(path))); }
std::string Application::StreamingAssetsPath() { return Read(&Facts::streaming); }
void Application::SetStreamingAssetsPath(std::string path) { Write(&Facts::streaming, WithSlash(std::move(path))); }
std::string Application::DataPath() { return Read(&Facts::data); }
void Application::SetDataPath(std::string path) { Write(&Facts::data, WithSlash(std::move(path))); }
std::string Application::Version() { return Read(&Facts::version); }
void Application::SetVersion(std::string version) { Write(&Facts::version, std::move(version)); }
std::string Application::Identifier() { return Read(&Facts::identifier); }
void Application::SetIdentifier(std::string identifier) { Write(&Facts::identifier, std::move(identifier)); }
std::string Application::PlatformName() { return Read(&Facts::platform); }
void Application::SetPlatformName(std::string name) { Write(&Facts::platform, std::move(name)); }
std::string Application::DeviceUniqueIdentifier() { return Read(&Facts::device); }
void Application::SetDeviceUniqueIdentifier(std::string id) { Write(&Facts::device, std::move(id)); }
std::string Application::AbsoluteURL() { return Read(&Facts::url); }

bool Application::IsPlaying() {
  std::lock_guard lock(S().factsMutex);
  return S().facts.playing;
}
void Application::SetIsPlaying(bool playing) {
  std::lock_guard lock(S().factsMutex);
  S().facts.playing = playing;
}
bool Application::IsDevelopmentRun() {
  std::lock_guard lock(S().factsMutex);
  return S().facts.development;
}
void Application::SetDevelopmentRun(bool development) {
  std::lock_guard lock(S().factsMutex);
  S().facts.development = development;
}
int Application::TargetFrameRate() {
  std::lock_guard lock(S().factsMutex);
  return S().facts.targetFrameRate;
}
void Application::SetTargetFrameRate(int fps) {
  std::lock_guard lock(S().factsMutex);
  S().facts.targetFrameRate = fps;
}

void Application::Quit() {
  S().quit.store(true, std::memory_order_release);
  Engine::NotifyWork();  // a frame loop waiting for work handles the quit at once
}
void Application::Quit(int exitCode) {
  // Stored before the quit flag, whose release store publishes it: a thread that sees
  // IsQuitRequested() return true also reads this exit code, although its own accesses are
  // relaxed.
  S().exitCode.store(exitCode, std::memory_order_relaxed);
  Quit();
}
int Application::ExitCode() { return S().exitCode.load(std::memory_order_relaxed); }
bool Application::IsQuitRequested() { return S().quit.load(std::memory_order_acquire); }
// Clears the request only; the exit code keeps its last value.
void Application::ClearQuitRequest() { S().quit.store(false, std::memory_order_release); }

Application::ListenerId Application::SubscribeLowMemory(std::function<void()> f) {
  return Add({0, Event::LowMemory, std::move(f), {}, {}});
}
Application::ListenerId Application::SubscribeFocus(std::function<void(bool)> f) {
  return Add({0, Event::Focus, {}, std::move(f), {}});
}
Application::ListenerId Application::SubscribePause(std::function<void(bool)> f) {
  return Add({0, Event::Pause, {}, std::move(f), {}});
}
Application::ListenerId Application::SubscribeQuit(std::function<void()> f) {
  return Add({0, Event::Quit, std::move(f), {}, {}});
}
Application::ListenerId Application::SubscribeDeepLink(std::function<void(const std::string&)> f) {
  return Add({0, Event::DeepLink, {}, {}, std::move(f)});
}

// An id that is unknown or already removed changes nothing.
void Application::Unsubscribe(ListenerId id) {
  std::lock_guard lock(S().listenersMutex);
  auto& v = S().listeners;
  std::erase_if(v, [id](const Listener& l) { return l.id == id; });
}

void Application::RaiseLowMemory() { Raise({Event::LowMemory, false, {}}); }
void Application::RaiseFocus(bool hasFocus) { Raise({Event::Focus, hasFocus, {}}); }
void Application::RaisePause(bool paused) { Raise({Event::Pause, paused, {}}); }
void Application::RaiseDeepLink(std::string url) { Raise({Event::DeepLink, false, std::move(url)}); }
// Skips the queue, so the quit listeners have run by the time this returns, on whichever thread
// called it.
void Application::RaiseQuit() { Deliver({Event::Quit, false, {}}); }

void Application::DeliverPending() {
  // A cheap way out for the usual case of nothing queued, without taking the mutex.
  if (!S().queued.load(std::memory_order_acquire)) return;
  std::vector<Queued> batch;
  {
    std::lock_guard lock(S().queueMutex);
    // Swapping empties the queue in one step and lets the listeners run unlocked. Events that
    // other threads raise meanwhile go into the fresh queue and wait for the next call; those in
    // the batch are delivered in the order they were queued.
    batch.swap(S().queue);
    S().queued.store(false, std::memory_order_release);
  }
  for (const auto& q : batch) Deliver(q);
}

// The three locks are taken one after another, so this isn't a single atomic step for other
// threads. The id counter is left alone: an id from before the reset can't match a listener added
// after it.
void Application::ResetToDefaults() {
  {
    std::lock_guard lock(S().factsMutex);
    S().facts = Facts{};
  }
  {
    std::lock_guard lock(S().listenersMutex);
    S().listeners.clear();
  }
  {
    std::lock_guard lock(S().queueMutex);
    S().queue.clear();
    S().queued.store(false);
  }
  S().quit.store(false);
  S().exitCode.store(0);
}

}  // namespace engine
