// LooperManager for scripts. Actions are Lua functions; RunRoutineOnMainThread takes a Lua
// coroutine, a Lua function (run as a coroutine) or what WaitForFrames returns, and ignores
// anything else. The lock `mLock` reads as an opaque value and `actions` as a read-only list of
// opaque actions (one per waiting action): neither lets a script stall or reorder the queue.

#include "sched/looper_manager.h"
#include "sched/lua_func.h"
#include "script/bind.h"
#include "script/opaque.h"

namespace Vesperin {
namespace {

engine::Routine DelayThenQueue(engine::Handle<LooperManager> owner, LooperManager::Action act, double delay) {
  co_await engine::WaitSeconds(delay);
  if (LooperManager* m = owner.Get()) m->RunOnMainThread(std::move(act));
}

const script::Registrar kLooperManagerBindings([] {
  script::Bind<LooperManager>("Vesperin.LooperManager")
      .Extends<IManager>()
      .Field("OnGUIFunc", &LooperManager::OnGUIFunc)
      .Field("UpdateFunc", &LooperManager::UpdateFunc)
      .Field("FixedUpdateFunc", &LooperManager::FixedUpdateFunc)
      .Field("LateUpdateFunc", &LooperManager::LateUpdateFunc)
      .Method("RunOnMainThread", &LooperManager::RunOnMainThread)
      .Method("RunOnMainThreadDelay", &LooperManager::RunOnMainThreadDelay)
      .Method("RunOnMainThreadNextFrame", &LooperManager::RunOnMainThreadNextFrame)
      .Method("RunRoutineOnMainThread",
              [](LooperManager& self, script::Value obj) { self.RunRoutineOnMainThread(LuaFunc::ToRoutine(obj)); })
      .Property("mLock", [](const LooperManager&) { return script::MakeOpaque("lock"); })
      .Property("actions",
                [](LooperManager& self) {
                  return std::vector<script::Opaque>(self.PendingActions(), script::MakeOpaque("action"));
                })
      // The routine RunOnMainThreadDelay starts, as a value: wherever it runs, it queues on this
      // manager, and does nothing once the manager is gone.
      .Method(
          "DoRunOnMainThreadDelay",
          [](LooperManager& self, LooperManager::Action act, double delay) {
            engine::Handle<LooperManager> owner(&self);
            return ScriptRoutine{[owner, act = std::move(act), delay] { return DelayThenQueue(owner, act, delay); }};
          })
      .Static("WaitForFrames", [](int frameCount, LooperManager::Action action) {
        return ScriptRoutine{
            [frameCount, action = std::move(action)] { return LooperManager::WaitForFrames(frameCount, action); }};
      });

  // Names and callback types for the editor stubs.
  script::Bind<LooperManager>("Vesperin.LooperManager")
      .Params("RunOnMainThread", {"action"})
      .Params("RunOnMainThreadDelay", {"action", "delay"})
      .Params("RunOnMainThreadNextFrame", {"action", "frames"})
      .Params("RunRoutineOnMainThread", {"routine: thread|fun()|Vesperin.ScriptRoutine"})
      .Params("DoRunOnMainThreadDelay", {"action", "delay"})
      .Signature("OnGUIFunc", "fun()|nil")
      .Signature("UpdateFunc", "fun()|nil")
      .Signature("FixedUpdateFunc", "fun()|nil")
      .Signature("LateUpdateFunc", "fun()|nil");
});

}  // namespace
}  // namespace Vesperin
