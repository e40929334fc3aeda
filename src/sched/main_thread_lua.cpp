// MainThread for scripts: the static dispatcher. Actions are Lua functions and run on the main
// thread; executeRoutine takes what LooperManager.RunRoutineOnMainThread takes. executeAsync
// would run its action on a worker thread, where no script function may run, so from Lua it is
// refused with an error. The static queues, flags and tick list are read-only views: a queue or
// a copy list reads as a list of opaque actions (one per waiting action), tickActions as copies.

#include <stdexcept>

#include "sched/lua_func.h"
#include "sched/main_thread.h"
#include "script/bind.h"
#include "script/opaque.h"

namespace Vesperin {
namespace {

// A nil action as a Lua argument error rather than the bare parameter name.
Action Required(Action action) {
  if (!action) throw script::ArgError(1, "function", "nil");
  return action;
}

using Kind = MainThread::QueueKind;

std::vector<script::Opaque> OpaqueActions(size_t n) {
  return std::vector<script::Opaque>(n, script::MakeOpaque("action"));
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
      .Static("executeInLateUpdate",
              [](Action action) { MainThread::executeInLateUpdate(Required(std::move(action))); })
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
      .Static("ClearTicks", &MainThread::ClearTicks)
      .Static(
          "delayRun",
          [](double delay, Action action) {
            return ScriptRoutine{[delay, action = std::move(action)] { return MainThread::delayRun(delay, action); }};
          })
      .StaticProperty("instance", [] { return MainThread::Instance(); })
      .StaticProperty("actionQueuesUpdateFunc", [] { return OpaqueActions(MainThread::Pending(Kind::Update)); })
      .StaticProperty("actionQueuesLateUpdateFunc", [] { return OpaqueActions(MainThread::Pending(Kind::LateUpdate)); })
      .StaticProperty("actionQueuesFixedUpdateFunc",
                      [] { return OpaqueActions(MainThread::Pending(Kind::FixedUpdate)); })
      .StaticProperty("noActionQueueToExecuteUpdateFunc", [] { return MainThread::MarkedEmpty(Kind::Update); })
      .StaticProperty("noActionQueueToExecuteLateUpdateFunc", [] { return MainThread::MarkedEmpty(Kind::LateUpdate); })
      .StaticProperty("noActionQueueToExecuteFixedUpdateFunc",
                      [] { return MainThread::MarkedEmpty(Kind::FixedUpdate); })
      .StaticProperty("tickActions", [] { return MainThread::TickActions(); })
      .Property("actionCopiedQueueUpdateFunc",
                [](const MainThread& m) { return OpaqueActions(m.CopiedCount(Kind::Update)); })
      .Property("actionCopiedQueueLateUpdateFunc",
                [](const MainThread& m) { return OpaqueActions(m.CopiedCount(Kind::LateUpdate)); })
      .Property("actionCopiedQueueFixedUpdateFunc",
                [](const MainThread& m) { return OpaqueActions(m.CopiedCount(Kind::FixedUpdate)); })
      // For the editor stubs: what the declarations do not say (callback types, unnamed parameters).
      .Params("executeRoutine", {"routine: thread|fun()|Vesperin.ScriptRoutine"})
      .Params("executeAsync", {"action"});
});

}  // namespace
}  // namespace Vesperin
