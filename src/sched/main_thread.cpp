#include "sched/main_thread.h"

#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/thread_pool.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"

namespace Vesperin {

namespace {
engine::Handle<MainThread> gInstance;  // main thread only
// Mirrors whether gInstance is set, for producers on other threads: reading the handle itself
// there would race with the main thread replacing it.
std::atomic<bool> gHasInstance{false};

void SetInstance(engine::Handle<MainThread> h) {
  gHasInstance.store(!h.IsNull(), std::memory_order_release);
  gInstance = std::move(h);
}
std::vector<TickAction> gTickActions;  // main thread only
}  // namespace

MainThread::MainThread() = default;
MainThread::~MainThread() = default;

MainThread::Queue& MainThread::UpdateQueue() {
  static Queue* q = new Queue();  // lives for the process: producers may outlive statics
  return *q;
}
MainThread::Queue& MainThread::LateUpdateQueue() {
  static Queue* q = new Queue();
  return *q;
}
MainThread::Queue& MainThread::FixedUpdateQueue() {
  static Queue* q = new Queue();
  return *q;
}

MainThread* MainThread::Instance() { return gInstance.Get(); }

MainThread::Queue& MainThread::QueueOf(QueueKind which) {
  switch (which) {
    case QueueKind::LateUpdate: return LateUpdateQueue();
    case QueueKind::FixedUpdate: return FixedUpdateQueue();
    default: return UpdateQueue();
  }
}

size_t MainThread::Pending(QueueKind which) {
  Queue& q = QueueOf(which);
  std::lock_guard lock(q.lock);
  return q.actions.size();
}

bool MainThread::MarkedEmpty(QueueKind which) { return QueueOf(which).empty.load(std::memory_order_acquire); }

std::vector<TickAction> MainThread::TickActions() { return gTickActions; }

size_t MainThread::CopiedCount(QueueKind which) const {
  switch (which) {
    case QueueKind::LateUpdate: return actionCopiedQueueLateUpdateFunc.size();
    case QueueKind::FixedUpdate: return actionCopiedQueueFixedUpdateFunc.size();
    default: return actionCopiedQueueUpdateFunc.size();
  }
}

void MainThread::initMainThread(bool visible) {
  if (Instance() || !engine::Application::IsPlaying()) return;
  auto* so = engine::SceneObject::Create("MainThreadExecuter");
  if (!visible) so->SetObjectFlags(engine::ObjectFlags::HiddenNotSaved);
  engine::KeepAcrossSceneLoads(so);
  SetInstance(engine::Handle<MainThread>(so->AddComponent<MainThread>()));
}

void MainThread::Enqueue(Queue& q, Action&& action) {
  if (!action) throw std::invalid_argument("action");
  {
    std::lock_guard lock(q.lock);
    q.actions.push_back(std::move(action));
    if (q.empty.load(std::memory_order_relaxed)) q.empty.store(false, std::memory_order_release);
  }
  engine::Engine::NotifyWork();
}

void MainThread::executeInUpdate(Action action) { Enqueue(UpdateQueue(), std::move(action)); }
void MainThread::executeInLateUpdate(Action action) { Enqueue(LateUpdateQueue(), std::move(action)); }
void MainThread::executeInFixedUpdate(Action action) { Enqueue(FixedUpdateQueue(), std::move(action)); }

namespace {
// The factory is a parameter, so it lives in this routine's frame: a coroutine lambda's captures
// live in the lambda object, which must outlive the routine it made.
engine::Routine RunOwned(std::function<engine::Routine()> factory) { co_await factory(); }
}  // namespace

void MainThread::executeRoutine(std::function<engine::Routine()> routine) {
  if (!routine) return;
  const bool hasInstance =
      engine::Log::IsMainThread() ? Instance() != nullptr : gHasInstance.load(std::memory_order_acquire);
  if (!hasInstance) return;
  executeInUpdate([routine = std::move(routine)]() mutable {
    if (MainThread* self = Instance()) self->StartRoutine(RunOwned(std::move(routine)));
  });
}

engine::Routine MainThread::delayRun(double delay, Action action) {
  co_await engine::WaitSeconds(delay);
  if (action) action();
}

void MainThread::executeDelayInUpdate(double deley, Action action) {
  if (!action) throw std::invalid_argument("action");
  MainThread* self = Instance();
  if (!self) return;
  self->StartRoutine(delayRun(deley, std::move(action)));
}

void MainThread::executeAsync(Action action) {
  engine::ThreadPool::Shared().Submit([action = std::move(action)] {
    if (action) action();
  });
}

void MainThread::AddTick(std::string name, Action action) {
  gTickActions.push_back(TickAction{std::move(name), std::move(action)});
}

void MainThread::RemoveTick(const std::string& name) {
  std::erase_if(gTickActions, [&](const TickAction& t) { return t.name == name; });
}

void MainThread::ClearTicks() { gTickActions.clear(); }

void MainThread::OnCreate() {
  // Also when placed in a scene by hand: the dispatcher outlives scene changes.
  engine::KeepAcrossSceneLoads(GetSceneObject());
  if (!Instance()) SetInstance(engine::Handle<MainThread>(this));
}

void MainThread::OnDisable() {
  if (Instance() == this) SetInstance({});
}

void MainThread::Drain(Queue& q, std::vector<Action>& copy) {
  if (q.empty.load(std::memory_order_acquire)) return;
  copy.clear();
  {
    std::lock_guard lock(q.lock);
    copy.swap(q.actions);
    q.empty.store(true, std::memory_order_release);
  }
  // A throwing action ends the batch; the rest is dropped with the next clear.
  for (auto& a : copy) a();
  copy.clear();
}

void MainThread::OnUpdate() {
  if (!gTickActions.empty()) {
    std::erase_if(gTickActions, [](const TickAction& t) { return !t.action; });
    // Ticks added or removed while they run take effect next frame.
    tickSnapshot_.clear();
    for (auto& t : gTickActions) tickSnapshot_.push_back(t.action);
    for (auto& a : tickSnapshot_) a();
    tickSnapshot_.clear();
  }
  Drain(UpdateQueue(), actionCopiedQueueUpdateFunc);
}

void MainThread::OnLateUpdate() { Drain(LateUpdateQueue(), actionCopiedQueueLateUpdateFunc); }
void MainThread::OnFixedUpdate() { Drain(FixedUpdateQueue(), actionCopiedQueueFixedUpdateFunc); }

}  // namespace Vesperin
