#pragma once
// The looper manager: per-frame script hooks (frame, after-update, physics step, GUI) and a second
// main-thread queue. Any thread appends to `actions` under `mLock`; once per frame, after the
// frame hook, the whole list is swapped out under the lock and run outside it, so a producer
// never waits on a running action. A throwing action is logged and the rest of the batch runs.
// Delayed and frame-counted actions are routines on this component: they stop with it, and an
// action whose wait was cut short is never queued.

#include <functional>
#include <mutex>
#include <vector>

#include "engine/scene/routine.h"
#include "hostbase/i_manager.h"
#include "script/function.h"

namespace Vesperin {

class LooperManager : public IManager {
 public:
  using Action = std::function<void()>;

  std::mutex mLock;
  script::Function OnGUIFunc;
  script::Function UpdateFunc;
  script::Function FixedUpdateFunc;
  script::Function LateUpdateFunc;
  std::vector<Action> actions;  // guarded by mLock

  // Any thread: runs `act` in the next frame update of this component.
  void RunOnMainThread(Action act);
  // Main thread: queues `act` once `delay` seconds of game time have passed.
  void RunOnMainThreadDelay(Action act, double delay);
  // Main thread: queues `act` after `frameCount` frames (at once when 0 or less).
  void RunOnMainThreadNextFrame(Action act, int frameCount);
  // Waits `frameCount` frames, then calls `action` when it is set.
  static engine::Routine WaitForFrames(int frameCount, Action action);
  // Any thread: starts the routine the factory makes on this component at the next frame update.
  // An empty factory is ignored. The factory runs on the main thread.
  void RunRoutineOnMainThread(std::function<engine::Routine()> obj);
  // Actions waiting for the next frame (counted under mLock).
  [[nodiscard]] size_t PendingActions();

  void OnUpdate() override;
  void OnLateUpdate() override;
  void OnFixedUpdate() override;
  void OnGui() override;

 private:
  engine::Routine DoRunOnMainThreadDelay(Action act, double delay);
  // Main thread: the actions waiting at the start of this frame's drain.
  std::vector<Action> TakeActions();
};

}  // namespace Vesperin
