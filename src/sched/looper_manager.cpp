#include "sched/looper_manager.h"

#include <exception>
#include <string>
#include <utility>

#include "engine/core/log.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/engine.h"
#include "script/lua_error.h"

namespace Vesperin {

namespace {

const engine::ClassRegistration kLooperManagerClass =
    engine::Describe<LooperManager>("Vesperin.LooperManager").Base("Vesperin.IManager");

// The factory is a parameter, so it lives in this routine's frame (a coroutine lambda's captures
// would live in the lambda object instead).
engine::Routine RunOwned(std::function<engine::Routine()> factory) { co_await factory(); }

void LogFailedAction(const std::exception& e) {
  if (const auto* lua = dynamic_cast<const script::LuaError*>(&e)) {
    engine::Log::Write(engine::LogType::Error, "[LooperManager] " + lua->Message(), lua->Traceback());
  } else {
    engine::Log::Error(std::string("[LooperManager] ") + e.what());
  }
}

}  // namespace

void LooperManager::RunOnMainThread(Action act) {
  {
    std::lock_guard lock(mLock);
    actions.push_back(std::move(act));
  }
  engine::Engine::NotifyWork();
}

engine::Routine LooperManager::DoRunOnMainThreadDelay(Action act, double delay) {
  co_await engine::WaitSeconds(delay);
  RunOnMainThread(std::move(act));
}

void LooperManager::RunOnMainThreadDelay(Action act, double delay) {
  StartRoutine(DoRunOnMainThreadDelay(std::move(act), delay));
}

engine::Routine LooperManager::WaitForFrames(int frameCount, Action action) {
  while (frameCount > 0) {
    co_await engine::WaitFrame();
    --frameCount;
  }
  if (action) action();
}

void LooperManager::RunOnMainThreadNextFrame(Action act, int frameCount) {
  StartRoutine(WaitForFrames(frameCount, [this, act = std::move(act)]() mutable { RunOnMainThread(std::move(act)); }));
}

void LooperManager::RunRoutineOnMainThread(std::function<engine::Routine()> obj) {
  if (!obj) return;
  // Runs inside this component's own update, so `this` is alive and enabled.
  RunOnMainThread([this, obj = std::move(obj)]() mutable { StartRoutine(RunOwned(std::move(obj))); });
}

size_t LooperManager::PendingActions() {
  std::lock_guard lock(mLock);
  return actions.size();
}

std::vector<LooperManager::Action> LooperManager::TakeActions() {
  std::vector<Action> batch;
  std::lock_guard lock(mLock);
  batch.swap(actions);
  return batch;
}

void LooperManager::OnUpdate() {
  // Not guarded: a failing hook leaves this update and the batch waits for the next frame.
  UpdateFunc.Invoke();
  for (auto& act : TakeActions()) {
    if (!act) continue;
    try {
      act();
    } catch (const std::exception& e) {
      LogFailedAction(e);
    } catch (...) {
      engine::Log::Error("[LooperManager] unknown exception in a queued action");
    }
  }
}

void LooperManager::OnLateUpdate() { LateUpdateFunc.Invoke(); }
void LooperManager::OnFixedUpdate() { FixedUpdateFunc.Invoke(); }
void LooperManager::OnGui() { OnGUIFunc.Invoke(); }

}  // namespace Vesperin
