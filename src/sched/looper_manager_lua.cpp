// LooperManager for scripts. Actions are Lua functions; RunRoutineOnMainThread takes a Lua
// coroutine, a Lua function (run as a coroutine) or what WaitForFrames returns, and ignores
// anything else.

#include "sched/looper_manager.h"
#include "sched/lua_func.h"
#include "script/bind.h"

namespace Vesperin {
namespace {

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
      .Static("WaitForFrames", [](int frameCount, LooperManager::Action action) {
        return ScriptRoutine{[frameCount, action = std::move(action)] { return LooperManager::WaitForFrames(frameCount, action); }};
      });
});

}  // namespace
}  // namespace Vesperin
