// MainThread for scripts: the static dispatcher. Actions are Lua functions and run on the main
// thread; executeRoutine takes what LooperManager.RunRoutineOnMainThread takes. executeAsync
// would run its action on a worker thread, where no script function may run, so from Lua it is
// refused with an error.

#include <stdexcept>

#include "sched/lua_func.h"
#include "sched/main_thread.h"
#include "script/bind.h"

namespace Vesperin {
namespace {

// A nil action as a Lua argument error rather than the bare parameter name.
Action Required(Action action) {
  if (!action) throw script::ArgError(1, "function", "nil");
  return action;
}

const script::Registrar kMainThreadBindings([] {
  script::Enum<AsyncPostType>("Vesperin.AsyncPostType").Value("Post", AsyncPostType::Post);
  script::Bind<TickAction>("Vesperin.TickAction")
      .Constructor<>()
      .Field("name", &TickAction::name)
      .Field("action", &TickAction::action);
  script::Bind<MainThread>("Vesperin.MainThread")
      .Static("initMainThread", &MainThread::initMainThread)
      .Static("executeInUpdate", [](Action action) { MainThread::executeInUpdate(Required(std::move(action))); })
      .Static("executeInLateUpdate", [](Action action) { MainThread::executeInLateUpdate(Required(std::move(action))); })
      .Static("executeInFixedUpdate",
              [](Action action) { MainThread::executeInFixedUpdate(Required(std::move(action))); })
      .Static("executeRoutine", [](script::Value routine) { MainThread::executeRoutine(LuaFunc::ToRoutine(routine)); })
      .Static("executeDelayInUpdate",
              [](double deley, Action action) {
                if (!action) throw script::ArgError(2, "function", "nil");
                MainThread::executeDelayInUpdate(deley, std::move(action));
              })
      .Static("executeAsync",
              [](Action) {
                throw std::logic_error("runs its action on a worker thread, where no script function may run");
              })
      .Static("AddTick", &MainThread::AddTick)
      .Static("RemoveTick", [](const std::string& name) { MainThread::RemoveTick(name); })
      .Static("ClearTicks", &MainThread::ClearTicks);
});

}  // namespace
}  // namespace Vesperin
