/*
 * Drives the scene frame by frame: Step advances the clocks, walks the behaviour lists phase by
 * phase and finishes with destruction, scene change and compaction. Awaken, Enter and Leave move a
 * behaviour in and out of those lists according to the flags it carries. User code runs inside
 * these walks and may add, remove or destroy what is being walked, so loops go by index or over a
 * copy, removal leaves nulls, and graveyard_ holds destroyed objects until the frame ends.
 */
#include "engine/scene/engine.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/scene/application.h"

namespace engine {

namespace {

Engine* gCurrent = nullptr;

// NotifyWork's doorbell: a count of notices, and a wake-up rung only while a loop waits for it.
std::atomic<uint64_t> gWorkCount{0};
std::atomic<bool> gWorkWaiting{false};
Wakeup& WorkWakeup() {
  static Wakeup wake;
  return wake;
}
// WaitForWork watches for work with CPU pauses (30-40 ns each on current x86 cores) before it
// sleeps: between about 10 us and 1 ms of them, adapted to how soon work came lately.
constexpr int kMinWorkSpins = 256;
constexpr int kMaxWorkSpins = 32768;
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

struct FrameService {
  uint64_t id;
  std::string name;
  std::function<void()> fn;
};

// Process-wide, main thread only. Removal leaves an empty entry, pruned between frames, so a
// service may remove itself (or others) while the list runs.
struct FrameServices {
  std::vector<FrameService> list;
  bool running = false;
  bool dirty = false;
};

FrameServices& Services(Engine::ServicePhase phase = Engine::ServicePhase::FrameStart) {
  static FrameServices s[2];
  return s[static_cast<int>(phase)];
}

void RunServices(FrameServices& s);

// Runs a hook and logs whatever it throws, so that one failing behaviour or service does not cut
// short the walk or skip the state changes that follow the call.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Log::Exception(e);
  } catch (...) {
    Log::Exception("unknown exception");
  }
}

constexpr double kTimeEpsilon = 1e-9;

}  // namespace

Engine::Engine() {
  if (gCurrent) throw std::logic_error("an engine is already running");
  gCurrent = this;
  Log::SetMainThread();
  Application::ClearQuitRequest();
  startReal_ = Clock::Current().Now();
  lastFrameReal_ = 0;
}

Engine::~Engine() {
  // Hooks run by DestroyAll and destructors run by clearing the graveyard may still ask for the
  // current engine, so gCurrent is reset last.
  DestroyAll();
  for (auto& r : routines_) r->Stop();
  routines_.clear();
  graveyard_.clear();
  gCurrent = nullptr;
}

Engine& Engine::Current() {
  if (!gCurrent) throw std::logic_error("no engine is running");
  return *gCurrent;
}

Engine* Engine::TryCurrent() noexcept { return gCurrent; }

// ---------------------------------------------------------------- time settings

void Engine::SetFixedDeltaTime(double seconds) { fixedDelta_ = std::max(seconds, 0.0001); }
void Engine::SetMaximumDeltaTime(double seconds) { maxDelta_ = std::max(seconds, 0.0001); }
// A negative scale becomes 0, so time_ never runs backwards; the due times in pendingDestroys_ and
// the fixed-step loop count on that.
void Engine::SetTimeScale(double scale) { timeScale_ = std::max(scale, 0.0); }
double Engine::RealTimeSinceStart() const { return Clock::Current().Now() - startReal_; }

// ---------------------------------------------------------------- behaviour lists

void Engine::ListAdd(List list, Behaviour& b) {
  // A slot of 0 or more means the behaviour is already listed, which makes a second add harmless;
  // JoinPhases relies on this.
  if (b.slots_[list] >= 0) return;
  auto& l = lists_[list];
  b.slots_[list] = static_cast<int32_t>(l.items.size());
  l.items.push_back(&b);
}

// Writes a null over the entry instead of erasing it, so a walk in progress keeps its indices.
// Early compaction needs more than 64 holes and more than half the list: 65 holes in 129 entries
// qualify (130 > 129), 65 in 130 do not.
void Engine::ListRemove(List list, Behaviour& b) {
  int32_t slot = b.slots_[list];
  if (slot < 0) return;
  auto& l = lists_[list];
  l.items[static_cast<size_t>(slot)] = nullptr;
  b.slots_[list] = -1;
  ++l.holes;
  // Outside a frame nobody walks the lists, so a heavily holed list can be compacted now.
  if (!inFrame_ && walking_ == 0 && l.holes > 64 && l.holes * 2 > l.items.size()) Compact(list);
}

// Slides the live entries down in order and rewrites each one's slot: [A, null, B, null, C]
// becomes [A, B, C] with slots 0, 1, 2. Walks hold indices, so this must not run beneath one.
void Engine::Compact(List list) {
  auto& l = lists_[list];
  if (l.holes == 0) return;
  size_t w = 0;
  for (size_t r = 0; r < l.items.size(); ++r) {
    Behaviour* b = l.items[r];
    if (!b) continue;
    b->slots_[list] = static_cast<int32_t>(w);
    l.items[w++] = b;
  }
  l.items.resize(w);
  l.holes = 0;
}

size_t Engine::UpdateListSize() const { return lists_[kUpdate].items.size() - lists_[kUpdate].holes; }

template <void (Behaviour::*Hook)()>
void Engine::RunPhase(List list) {
  auto& items = lists_[list].items;
  const size_t n = items.size();  // behaviours added during the phase wait for the next one
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = items[i];
    if (!b) continue;
    try {
      (b->*Hook)();
    } catch (const std::exception& e) {
      Log::Exception(e);
    } catch (...) {
      Log::Exception("unknown exception");
    }
  }
}

// ---------------------------------------------------------------- life cycle

void Engine::Awaken(Behaviour& b) {
  if (b.IsDestroyed() || b.dying_) return;
  if (!b.created_) {
    b.created_ = true;
    ListAdd(kCreated, b);
    Guarded([&] { b.OnCreate(); });
  }
  // OnCreate may have disabled or destroyed the behaviour, or already brought it live through a
  // nested Awaken, so the conditions are read only now.
  SceneObject* so = b.owner_;
  if (b.enabled_ && !b.live_ && !b.dying_ && so && so->activeInHierarchy_ && !so->destroying_) Enter(b);
}

void Engine::Enter(Behaviour& b) {
  b.live_ = true;
  Guarded([&] { b.OnEnable(); });
  if (!b.live_) return;  // disabled from inside OnEnable
  if (!b.started_) {
    ListAdd(kStartPending, b);
  } else {
    JoinPhases(b);
  }
}

void Engine::JoinPhases(Behaviour& b) {
  if (b.hooks_ & kHookFixedUpdate) ListAdd(kFixed, b);
  if (b.hooks_ & kHookUpdate) ListAdd(kUpdate, b);
  if (b.hooks_ & kHookLateUpdate) ListAdd(kLate, b);
  if (b.hooks_ & kHookGui) ListAdd(kGui, b);
}

// Takes the behaviour out of the lists and stops its routines before OnDisable runs. It stays in
// kCreated, so a disabled behaviour on an active object still receives broadcasts, and started_
// stays set, so OnStart is not repeated when it is enabled again.
void Engine::Leave(Behaviour& b) {
  if (!b.live_) return;
  b.live_ = false;
  ListRemove(kFixed, b);
  ListRemove(kUpdate, b);
  ListRemove(kLate, b);
  ListRemove(kGui, b);
  ListRemove(kStartPending, b);
  b.StopAllRoutines();
  Guarded([&] { b.OnDisable(); });
}

void Engine::RunPendingStarts() {
  auto& items = lists_[kStartPending].items;
  for (size_t i = 0; i < items.size(); ++i) {  // starts may enable more behaviours: run those too
    Behaviour* b = items[i];
    if (!b) continue;
    // Taken out before OnStart, so a disable or enable inside the hook works on settled state. If
    // the hook leaves the behaviour disabled, live_ is false afterwards and it joins no phase.
    ListRemove(kStartPending, *b);
    b->started_ = true;
    Guarded([&] { b->OnStart(); });
    if (b->live_) JoinPhases(*b);
  }
  // Each entry is null by now and its behaviour's slot is back to -1, so dropping the array leaves
  // no stale index.
  items.clear();
  lists_[kStartPending].holes = 0;
}

template <class F>
void Engine::Broadcast(F&& f) {
  auto& items = lists_[kCreated].items;
  const size_t n = items.size();
  // Broadcasts can come outside a frame, where ListRemove would otherwise compact the list under
  // this loop. A count, because a hook may start another broadcast.
  ++walking_;
  for (size_t i = 0; i < n && i < items.size(); ++i) {
    Behaviour* b = items[i];
    if (!b || b->dying_ || !b->owner_ || !b->owner_->activeInHierarchy_) continue;
    Guarded([&] { f(*b); });
  }
  --walking_;
}

void Engine::BroadcastFocus(bool hasFocus) {
  Broadcast([&](Behaviour& b) { b.OnFocus(hasFocus); });
}

void Engine::BroadcastPause(bool paused) {
  Broadcast([&](Behaviour& b) { b.OnPause(paused); });
}

// ---------------------------------------------------------------- destruction

void Engine::Destroy(Object* object, double delay) {
  if (!object || object->IsDestroyed()) return;
  // The due time is in game time: with time_ at 2.0 and a delay of 0.5 the object goes at the end
  // of the first frame whose time_ reaches 2.5, and a time scale of 0 holds it back. A negative
  // delay counts as 0.
  pendingDestroys_.push_back({Handle<Object>(object), time_ + std::max(delay, 0.0)});
}

void Engine::DestroyImmediate(Object* object) {
  if (!object || object->IsDestroyed()) return;
  if (auto* so = dynamic_cast<SceneObject*>(object)) {
    DestroySceneObject(*so);
  } else if (auto* c = dynamic_cast<Component*>(object)) {
    DestroyComponent(*c);
  } else {
    graveyard_.push_back(object->shared_from_this());
    object->MarkDestroyed();
  }
}

void Engine::DisableTree(SceneObject& so) {
  auto comps = so.components_;
  for (auto& c : comps) {
    if (c->IsBehaviour()) Leave(static_cast<Behaviour&>(*c));
  }
  auto kids = so.children_;
  for (auto& k : kids) DisableTree(*k);
}

void Engine::DestroyTree(SceneObject& so) {
  auto comps = so.components_;
  for (auto& c : comps) {
    if (c->IsDestroyed()) continue;
    c->dying_ = true;
    if (c->IsBehaviour()) {
      auto& b = static_cast<Behaviour&>(*c);
      Leave(b);  // in case OnDisable of a sibling enabled it again
      if (b.created_) Guarded([&] { b.OnDestroy(); });
      ListRemove(kCreated, b);
      b.StopAllRoutines();
    }
    c->MarkDestroyed();
  }
  auto kids = so.children_;
  for (auto& k : kids) DestroyTree(*k);
  // Cut only after the hooks of this object and its children have run, so OnDestroy can still
  // reach the scene object. components_ and children_ stay filled, so the one graveyard entry for
  // the top object keeps the subtree in memory.
  for (auto& c : so.components_) c->owner_ = nullptr;
  so.MarkDestroyed();
}

void Engine::DestroySceneObject(SceneObject& so) {
  if (so.destroying_) return;
  auto keep = std::static_pointer_cast<SceneObject>(so.shared_from_this());
  graveyard_.push_back(keep);
  // Marks the whole subtree before the first hook runs: from then on Awaken enters no behaviour in
  // it, and a nested destroy of an object in it returns at once.
  std::vector<SceneObject*> stack{&so};
  while (!stack.empty()) {
    SceneObject* o = stack.back();
    stack.pop_back();
    o->destroying_ = true;
    for (auto& k : o->children_) stack.push_back(k.get());
  }
  // Two passes, so OnDisable has gone through the subtree before the first OnDestroy runs.
  DisableTree(so);
  DestroyTree(so);
  auto& siblings = so.SiblingList();
  std::erase_if(siblings, [&](const std::shared_ptr<SceneObject>& p) { return p.get() == &so; });
  so.parent_ = nullptr;
}

void Engine::DestroyComponent(Component& c) {
  if (c.dying_) return;
  c.dying_ = true;
  auto keep = std::static_pointer_cast<Component>(c.shared_from_this());
  graveyard_.push_back(keep);
  if (c.IsBehaviour()) {
    auto& b = static_cast<Behaviour&>(c);
    Leave(b);
    if (b.created_) Guarded([&] { b.OnDestroy(); });
    ListRemove(kCreated, b);
    b.StopAllRoutines();
  }
  c.MarkDestroyed();
  if (SceneObject* so = c.owner_) {
    std::erase_if(so->components_, [&](const std::shared_ptr<Component>& p) { return p.get() == &c; });
  }
  c.owner_ = nullptr;
}

void Engine::RunDeferredDestroys() {
  if (pendingDestroys_.empty()) return;
  std::vector<PendingDestroy> later;
  for (size_t i = 0; i < pendingDestroys_.size(); ++i) {  // destroy hooks may queue more
    // A copy, since a hook that queues another destroy can move the array. What it queues with no
    // delay is reached by this same loop.
    PendingDestroy p = pendingDestroys_[i];
    if (p.due > time_ + kTimeEpsilon) {
      later.push_back(std::move(p));
      continue;
    }
    if (auto obj = p.object.Lock()) DestroyImmediate(obj.get());
  }
  pendingDestroys_.swap(later);
}

void Engine::DestroyAll() {
  // Destroy hooks may create objects; a few rounds catch those too.
  for (int round = 0; round < 4 && !roots_.empty(); ++round) {
    // Destroying a root edits the root list, so the loop walks a copy. The round limit ends this
    // even when hooks keep creating objects; the clear below drops what is left.
    auto roots = roots_;
    for (auto& r : roots) DestroySceneObject(*r);
  }
  roots_.clear();
  pendingDestroys_.clear();
}

// ---------------------------------------------------------------- scenes

void Engine::RegisterScene(std::string name, SceneBuilder builder) { scenes_[std::move(name)] = std::move(builder); }

bool Engine::HasScene(std::string_view name) const { return scenes_.count(std::string(name)) > 0; }

bool Engine::LoadScene(std::string_view name) {
  std::string n(name);
  if (!scenes_.count(n)) {
    Log::Error("Scene '" + n + "' cannot be loaded: no scene of that name is registered");
    return false;
  }
  if (inFrame_) {
    // The last request in a frame wins. The load waits because the phases are still using the
    // objects it would destroy.
    pendingScene_ = n;
    return true;
  }
  return LoadSceneNow(n);
}

bool Engine::LoadSceneNow(const std::string& name) {
  auto it = scenes_.find(name);
  if (it == scenes_.end()) return false;
  SceneBuilder builder = it->second;  // the builder may register scenes
  auto roots = roots_;
  for (auto& r : roots) {
    if (!r->survives_ && !r->IsDestroyed()) DestroySceneObject(*r);
  }
  // Set before the builder runs, so it reads the new name; a builder that throws leaves this name
  // and the objects made so far in place.
  activeScene_ = name;
  try {
    builder();
  } catch (const std::exception& e) {
    Log::Error("Scene '" + name + "' failed to load: " + e.what());
    return false;
  }
  return true;
}

std::vector<SceneObject*> Engine::RootObjects() const {
  std::vector<SceneObject*> out;
  RootObjects(out);
  return out;
}

void Engine::RootObjects(std::vector<SceneObject*>& out) const {
  out.clear();
  out.reserve(roots_.size());
  for (auto& r : roots_) {
    if (!r->IsDestroyed()) out.push_back(r.get());
  }
}

// ---------------------------------------------------------------- frame services

uint64_t Engine::AddFrameService(std::string name, std::function<void()> service, ServicePhase phase) {
  static uint64_t nextId = 1;  // one numbering for both phases, so an id names one service
  uint64_t id = nextId++;
  Services(phase).list.push_back({id, std::move(name), std::move(service)});
  return id;
}

void Engine::RemoveFrameService(std::string_view name) {
  for (auto phase : {ServicePhase::FrameStart, ServicePhase::AfterGui}) {
    auto& s = Services(phase);
    for (auto& f : s.list) {
      if (f.name == name) {
        // Clearing the function removes the service at once: a walk in progress skips the entry,
        // and the entry itself goes at the end of that phase's current or next run.
        f.fn = nullptr;
        s.dirty = true;
      }
    }
  }
}

void Engine::RemoveFrameService(uint64_t id) {
  for (auto phase : {ServicePhase::FrameStart, ServicePhase::AfterGui}) {
    auto& s = Services(phase);
    for (auto& f : s.list) {
      if (f.id == id) {
        f.fn = nullptr;
        s.dirty = true;
      }
    }
  }
}

namespace {
void RunServices(FrameServices& s) {
  s.running = true;
  for (size_t i = 0; i < s.list.size(); ++i) {
    if (!s.list[i].fn) continue;
    auto fn = s.list[i].fn;  // the service may remove itself
    Guarded(fn);
  }
  s.running = false;
  if (s.dirty) {
    std::erase_if(s.list, [](const FrameService& f) { return !f.fn; });
    s.dirty = false;
  }
}
}  // namespace

// ---------------------------------------------------------------- routines

RoutineHandle Engine::StartRoutine(Behaviour& owner, Routine routine) {
  auto state = std::make_shared<detail::RoutineState>(std::move(routine));
  state->owner = &owner;
  state->engine = this;
  state->root.handle_.promise().state = state.get();
  state->minFrame = frameCount_ + 1;
  // Listed before the first Resume, which runs in this call, so code started by it can already
  // find the routine. One that finishes at once leaves the owner's list here and routines_ at the
  // end of a RunRoutines pass.
  routines_.push_back(state);
  std::erase_if(owner.routines_, [](const auto& r) { return r->finished; });
  owner.routines_.push_back(state);
  state->Resume();
  if (state->finished) std::erase(owner.routines_, state);
  return RoutineHandle(state);
}

void Engine::RunRoutines(bool endOfFrame) {
  // Routines started during the pass are left for a later one. Finished entries stay in place
  // until the erase at the end, so indices hold.
  const size_t n = routines_.size();
  for (size_t i = 0; i < n; ++i) {
    detail::RoutineState* st = routines_[i].get();
    if (st->finished) continue;
    if ((st->kind == Wait::Kind::EndOfFrame) != endOfFrame) continue;
    bool due = false;
    try {
      due = st->Due();
    } catch (const std::exception& e) {
      Log::Exception(e);
      st->Stop();
    } catch (...) {
      Log::Exception("unknown exception in a routine's wait condition");
      st->Stop();
    }
    if (!due) continue;
    auto keep = routines_[i];
    keep->Resume();
  }
  std::erase_if(routines_, [](const auto& r) { return r->finished; });
}

// ---------------------------------------------------------------- the frame

bool Engine::Step() {
  if (ended_) return false;
  if (inFrame_) {
    Log::Error("Engine::Step called from inside a frame; ignored");
    return true;
  }
  Clock& clock = Clock::Current();
  int fps = Application::TargetFrameRate();
  if (!uncapped_ && fps > 0 && frameCount_ > 0) {
    double due = startReal_ + lastFrameReal_ + 1.0 / fps;
    if (clock.Now() < due) clock.SleepUntil(due);
  }
  // Read before the frame's work, so a notice that arrives during the frame makes the count differ
  // from workSeen_ and WaitForWork returns at once instead of sleeping on it.
  workSeen_ = gWorkCount.load();
  double real = clock.Now() - startReal_;
  double dt = std::max(0.0, real - lastFrameReal_);
  lastFrameReal_ = real;

  ++frameCount_;
  unscaledDelta_ = dt;
  unscaledTime_ += dt;
  delta_ = std::min(dt, maxDelta_) * timeScale_;
  time_ += delta_;
  inFrame_ = true;

  Log::DeliverPending();
  RunServices(Services(ServicePhase::FrameStart));
  Application::DeliverPending();

  RunPendingStarts();

  inFixed_ = true;
  // With steps of 0.02 and time_ at 0.05 this runs at 0.02 and 0.04 and leaves 0.01 for later
  // frames. The epsilon lets a step through when rounding puts the sum just above time_. The
  // setter keeps the step at 0.0001 or more, so the loop ends.
  while (fixedTime_ + fixedDelta_ <= time_ + kTimeEpsilon) {
    fixedTime_ += fixedDelta_;
    RunPhase<&Behaviour::OnFixedUpdate>(kFixed);
  }
  inFixed_ = false;

  RunPhase<&Behaviour::OnUpdate>(kUpdate);
  RunRoutines(false);
  RunPhase<&Behaviour::OnLateUpdate>(kLate);
  inEndOfFrame_ = true;
  RunRoutines(true);
  inEndOfFrame_ = false;
  RunPhase<&Behaviour::OnGui>(kGui);
  RunServices(Services(ServicePhase::AfterGui));

  RunDeferredDestroys();
  if (!pendingScene_.empty()) {
    std::string name = std::move(pendingScene_);
    // A moved-from string has no promised value. Emptied before the load, so a LoadScene from a
    // hook or the builder is kept for the end of the next frame.
    pendingScene_.clear();
    LoadSceneNow(name);
  }
  for (int l = 0; l < Behaviour::kListCount; ++l) {
    if (l != kStartPending) Compact(static_cast<List>(l));
  }
  inFrame_ = false;
  graveyard_.clear();

  if (Application::IsQuitRequested()) {
    HandleQuit();
    return false;
  }
  return true;
}

void Engine::HandleQuit() {
  ended_ = true;
  // The listeners first: OnQuit tears things down (the application root releases the script
  // state), and the script handlers among the listeners still need them.
  Application::RaiseQuit();
  Broadcast([](Behaviour& b) { b.OnQuit(); });
  Log::Flush();
}

void Engine::NotifyWork() noexcept {
  gWorkCount.fetch_add(1);
  if (gWorkWaiting.load()) WorkWakeup().Notify();
}

bool Engine::WaitForWork(double seconds) {
  // Both sides use sequentially consistent order: either the notice's count is seen here, or the
  // notifier sees the waiting flag and rings.
  if (gWorkCount.load() != workSeen_) return true;
  // While work keeps coming soon after each frame (answers from a server), watching for it is
  // cheaper than a sleep and a wake-up, and much sooner on a virtual machine. The watch grows
  // while sleeps end in work and shrinks while they end idle, so an idle loop hardly spins.
  for (int i = 0; i < workSpins_; ++i) {
    CpuRelax();
    if (gWorkCount.load(std::memory_order_relaxed) != workSeen_) return true;
  }
  Wakeup& wake = WorkWakeup();
  gWorkWaiting.store(true);
  // After the flag and before the count check: a ring lost to this Reset belongs to a notice whose
  // count the next line sees.
  wake.Reset();
  // The deadline counts from the last frame's start, not from now: with seconds at 0.1, a call
  // made 0.03 s after that start has 0.07 s left to sleep.
  if (gWorkCount.load() == workSeen_) Clock::Current().WaitUntil(startReal_ + lastFrameReal_ + seconds, wake);
  gWorkWaiting.store(false);
  const bool work = gWorkCount.load() != workSeen_;
  // Seven sleeps in a row that end in work take the watch from 256 to the 32768 cap (256 * 2^7);
  // the early returns above leave it as it was.
  workSpins_ = work ? std::min(kMaxWorkSpins, workSpins_ * 2) : std::max(kMinWorkSpins, workSpins_ / 2);
  return work;
}

void Engine::Run() {
  while (Step()) {
  }
}

// ---------------------------------------------------------------- Time

namespace {
template <class F, class D>
auto Read(F f, D fallback) {
  Engine* e = Engine::TryCurrent();
  return e ? f(*e) : fallback;
}
}  // namespace

double Time::GameTime() {
  return Read([](Engine& e) { return e.GameTime(); }, 0.0);
}
double Time::DeltaTime() {
  return Read([](Engine& e) { return e.DeltaTime(); }, 0.0);
}
double Time::UnscaledTime() {
  return Read([](Engine& e) { return e.UnscaledTime(); }, 0.0);
}
double Time::UnscaledDeltaTime() {
  return Read([](Engine& e) { return e.UnscaledDeltaTime(); }, 0.0);
}
double Time::FixedTime() {
  return Read([](Engine& e) { return e.FixedTime(); }, 0.0);
}
double Time::FixedDeltaTime() {
  // 0.02 here and 0.3333 for the maximum repeat the initial values of Engine's members; change
  // them together.
  return Read([](Engine& e) { return e.FixedDeltaTime(); }, 0.02);
}
double Time::MaximumDeltaTime() {
  return Read([](Engine& e) { return e.MaximumDeltaTime(); }, 0.3333);
}
double Time::TimeScale() {
  return Read([](Engine& e) { return e.TimeScale(); }, 1.0);
}
int64_t Time::FrameCount() {
  return Read([](Engine& e) { return e.FrameCount(); }, int64_t{0});
}
double Time::RealTimeSinceStart() {
  return Read([](Engine& e) { return e.RealTimeSinceStart(); }, 0.0);
}
void Time::SetFixedDeltaTime(double s) {
  if (auto* e = Engine::TryCurrent()) e->SetFixedDeltaTime(s);
}
void Time::SetMaximumDeltaTime(double s) {
  if (auto* e = Engine::TryCurrent()) e->SetMaximumDeltaTime(s);
}
void Time::SetTimeScale(double s) {
  if (auto* e = Engine::TryCurrent()) e->SetTimeScale(s);
}

}  // namespace engine
