// The scheduling classes as scripts see them: an Environment with the bindings, the engine on a
// manual clock, and the looper manager published as the global LooperManager.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "sched/lua_func.h"
#include "sched_fixture.h"
#include "support/lua_test.h"

namespace {

// Puts a script environment on top of the looper fixture, so a test can act from Lua, step frames
// from C++, and read Lua globals back through Eval. Names the scripts leave global are the channel
// between the two sides; their locals are out of Eval's reach.
class SchedLuaTest : public test_support::LuaTest<sched_testing::SchedTest> {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    // The looper is made in the base SetUp, so this has to follow it.
    env->SetGlobal("LooperManager", looper);
  }
  // Calls SchedTest directly, then drops the environment itself. That order keeps the Lua state
  // alive through the final frame, which may run Lua functions still waiting in queues or ticks.
  void TearDown() override {
    // The base's last frame may still call into the scripts.
    SchedTest::TearDown();
    env.reset();
  }
  // Joins the text of Error and Exception lines, one per line. An empty result is how tests state
  // that nothing failed; Assert lines are not included.
  std::string ErrorLogs() const {
    std::string out;
    for (const auto& l : logs_)
      if (l.type == engine::LogType::Error || l.type == engine::LogType::Exception) out += l.text + "\n";
    return out;
  }
};

// ---------------------------------------------------------------- Async

TEST_F(SchedLuaTest, AsyncChainWithAFailingMiddleStep) {
  // The first step parks its `next` in the global pendingA, so the chain stops until the test
  // resumes it. The second fails with "boom" and values of its own, which should carry past the
  // third step to the handler.
  Run(R"(
    log = {}
    local function a(err, next, args)
      log[#log + 1] = "a"
      pendingA = next
    end
    local function b(err, next, args)
      log[#log + 1] = "b:" .. tostring(err) .. ":" .. table.concat(args, ",")
      next("boom", {args[1] * 10, "x"})
    end
    local function c(err, next, args) log[#log + 1] = "c" next(nil, args) end
    Vesperin.Async.Run(a, b, c):OnComplete(function(err, args)
      log[#log + 1] = "done:" .. tostring(err) .. ":" .. table.concat(args, ",")
    end)
  )");
  EXPECT_EQ(Eval<std::string>("table.concat(log, ' ')"), "a");
  // From {4, 5} the second step makes {4 * 10, "x"}, so the handler logs "boom:40,x" and no "c"
  // appears.
  Run("pendingA(nil, {4, 5})");
  EXPECT_EQ(Eval<std::string>("table.concat(log, ' ')"), "a b:nil:4,5 done:boom:40,x");
}

TEST_F(SchedLuaTest, AsyncRunTakesOneTableOfStepsAndAnEmptyListFinishesAtOnce) {
  // One table of functions counts as the list of steps, and no argument at all as an empty list.
  // The first chain passes 1 on and the second step adds 1, giving 2.
  Run(R"(
    local ctx = Vesperin.Async.Run({
      function(err, next, args) next(nil, {1}) end,
      function(err, next, args) next(nil, {args[1] + 1}) end,
    })
    ctx:OnComplete(function(err, args) result = args[1]; resultErr = err end)
    Vesperin.Async.Run():OnComplete(function(err, args) emptyErr = err; emptyCount = #args; emptyDone = true end)
  )");
  EXPECT_EQ(Eval<int>("result"), 2);
  EXPECT_TRUE(Eval<bool>("resultErr == nil"));
  EXPECT_TRUE(Eval<bool>("emptyDone and emptyErr == nil and emptyCount == 0"));
}

TEST_F(SchedLuaTest, AsyncBeginTwiceStartsOnceAndNextWithoutValuesIsEmpty) {
  Run(R"(
    runs = 0
    ctx = Vesperin.Async.Run(function(err, next, args) runs = runs + 1; held = next end)
    ctx:Begin()
    ctx:Begin()
  )");
  EXPECT_EQ(Eval<int>("runs"), 1);
  EXPECT_TRUE(Eval<bool>("ctx.isStart"));
  // The handler is assigned as a plain field after the start, and `held()` passes nothing. `#args`
  // would raise on nil, so a count of 0 shows that the handler got an empty table.
  Run("ctx.onComplete = function(err, args) count = #args end; held()");
  EXPECT_EQ(Eval<int>("count"), 0);
}

TEST_F(SchedLuaTest, AsyncStepThatRaisesReachesTheStarter) {
  // The steps call `next` directly, so the second runs inside the first, inside OnComplete. Its
  // error therefore unwinds to the script that called OnComplete, and the handler is not run.
  std::string err = ErrorOf(R"(
    Vesperin.Async.Run(
      function(err, next, args) next(nil, {}) end,
      function(err, next, args) error("step exploded") end
    ):OnComplete(function() reached = true end)
  )");
  EXPECT_NE(err.find("step exploded"), std::string::npos) << err;
  EXPECT_TRUE(Eval<bool>("reached == nil"));
}

TEST_F(SchedLuaTest, AsyncContextKeepsItselfWhileAStepIsPending) {
  // No variable keeps the context; only `next`, in the global `held`, leads back to it. Two
  // collections are made because Lua frees an object with a finalizer no earlier than the cycle
  // after the one that finalized it.
  Run(R"(
    Vesperin.Async.Run(function(err, next, args) held = next end):OnComplete(function(err, args) finished = args[1] end)
    collectgarbage() collectgarbage()
  )");
  env->FullGc();
  // Finishing the chain after the collections shows that both the context and its handler are
  // still there.
  Run("held(nil, {'late'})");
  EXPECT_EQ(Eval<std::string>("finished"), "late");
}

// ---------------------------------------------------------------- LuaFunc

TEST_F(SchedLuaTest, SyncCallFromAWorkerRunsOnTheMainThreadNextFrame) {
  Run("calls = {} function record(...) calls[#calls + 1] = table.concat({...}, ',') end");
  auto fn = env->GetGlobal<script::Function>("record");
  // The function and its arguments are handed over from the worker, but the Lua code itself must
  // wait for the main thread; joining first makes sure the call is queued before the frame.
  std::thread([fn] { Vesperin::LuaFunc::SyncCall(fn, {script::Value(1), script::Value("two")}); }).join();
  Vesperin::LuaFunc::SyncCall(script::Function(), {});  // nothing to call
  EXPECT_EQ(Eval<int>("#calls"), 0);
  Frame();
  // One call, not two: the empty function above was ignored.
  EXPECT_EQ(Eval<int>("#calls"), 1);
  EXPECT_EQ(Eval<std::string>("calls[1]"), "1,two");
  EXPECT_EQ(ErrorLogs(), "") << "no call was refused off the main thread";
  engine::Log::DeliverPending();
  // ErrorLogs leaves Assert lines out, so they are looked for separately once the pending lines
  // have been delivered.
  for (const auto& l : logs_) EXPECT_NE(l.type, engine::LogType::Assert) << l.text;
}

TEST_F(SchedLuaTest, SyncCallFromLuaTakesSeparateArgumentsOrOneTable) {
  // Three ways to pass arguments: listed separately, as one table that is unpacked, and none at
  // all.
  Run(R"(
    got = {}
    local function f(...) got[#got + 1] = table.concat({...}, ',') end
    Vesperin.LuaFunc.SyncCall(f, 1, 2, 3)
    Vesperin.LuaFunc.SyncCall(f, {4, 5})
    Vesperin.LuaFunc.SyncCall(f)
  )");
  EXPECT_EQ(Eval<int>("#got"), 0);
  Frame();
  // The third call adds an empty string, which is why the text ends in a separator.
  EXPECT_EQ(Eval<std::string>("table.concat(got, ' | ')"), "1,2,3 | 4,5 | ");
}

// ---------------------------------------------------------------- LooperManager

TEST_F(SchedLuaTest, HooksRunInTheirPhases) {
  // Each hook both counts and records its turn, so one frame shows the order of the phases and a
  // later one shows which hooks are still set.
  Run(R"(
    counts = {update = 0, late = 0, fixed = 0, gui = 0}
    order = {}
    LooperManager.UpdateFunc = function() counts.update = counts.update + 1; order[#order + 1] = "update" end
    LooperManager.LateUpdateFunc = function() counts.late = counts.late + 1; order[#order + 1] = "late" end
    LooperManager.FixedUpdateFunc = function() counts.fixed = counts.fixed + 1; order[#order + 1] = "fixed" end
    LooperManager.OnGUIFunc = function() counts.gui = counts.gui + 1; order[#order + 1] = "gui" end
  )");
  Frame(0.05);  // 0.05 s: two physics steps of 0.02 s
  EXPECT_EQ(Eval<std::string>("table.concat(order, ' ')"), "fixed fixed update late gui");
  // Setting a hook to nil removes it; the counts of the two cleared hooks must stay at 1 while the
  // others go on.
  Run("LooperManager.UpdateFunc = nil; LooperManager.OnGUIFunc = nil");
  Frame(0.05);
  EXPECT_EQ(Eval<int>("counts.update"), 1);
  EXPECT_EQ(Eval<int>("counts.gui"), 1);
  EXPECT_EQ(Eval<int>("counts.late"), 2);
  // Two frames make 0.1 s, which holds five steps of 0.02 s; a lower bound of 4 still holds if
  // rounding pushes the last step into a later frame.
  EXPECT_GE(Eval<int>("counts.fixed"), 4);
  EXPECT_TRUE(Eval<bool>("LooperManager.UpdateFunc == nil"));
}

TEST_F(SchedLuaTest, QueuedActionsFromLuaRunNextFrameAndAFailureIsLoggedWithoutStoppingTheBatch) {
  Run(R"(
    ran = {}
    LooperManager:RunOnMainThread(function() ran[#ran + 1] = 1 end)
    LooperManager:RunOnMainThread(function() error("handler broke") end)
    LooperManager:RunOnMainThread(function() ran[#ran + 1] = 3 end)
  )");
  EXPECT_EQ(Eval<int>("#ran"), 0);
  Frame();
  // The middle action raised, yet the third still ran in the same frame.
  EXPECT_EQ(Eval<std::string>("table.concat(ran, ',')"), "1,3");
  ASSERT_EQ(CountLog(engine::LogType::Error), 1u);
  for (const auto& l : logs_) {
    if (l.type != engine::LogType::Error) continue;
    // `rfind` with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(l.text.rfind("[LooperManager] ", 0), 0u) << l.text;
    EXPECT_NE(l.text.find("handler broke"), std::string::npos);
    EXPECT_NE(l.stack.find("stack traceback"), std::string::npos) << "the Lua traceback travels as the stack";
  }
}

TEST_F(SchedLuaTest, FailingUpdateHookPutsOffTheQueueByOneFrame) {
  // The hook runs ahead of the queue within the update, so its error leaves the update before
  // anything is drained. `fail` is cleared before raising, which lets the second frame pass the
  // hook and reach the action still queued.
  Run(R"(
    ran = 0
    fail = true
    LooperManager.UpdateFunc = function() if fail then fail = false; error("hook broke") end end
    LooperManager:RunOnMainThread(function() ran = ran + 1 end)
  )");
  Frame();
  EXPECT_EQ(Eval<int>("ran"), 0);
  EXPECT_NE(ErrorLogs().find("hook broke"), std::string::npos) << "the engine logs the hook's error";
  Frame();
  EXPECT_EQ(Eval<int>("ran"), 1);
}

TEST_F(SchedLuaTest, DelayAndFrameCountedActionsFromLua) {
  // Starts the wait before any of the four frames below, which together last exactly 0.5 s.
  Run(R"(
    LooperManager:RunOnMainThreadDelay(function() delayedAt = true end, 0.5)
  )");
  // Frame numbers are recorded from C++: Lua only marks that the action ran.
  int64_t start = FrameCount();
  Run(R"(
    marks = {}
    LooperManager:RunOnMainThreadNextFrame(function() marks[#marks + 1] = "zero" end, 0)
    LooperManager:RunOnMainThreadNextFrame(function() marks[#marks + 1] = "two" end, 2)
  )");
  std::vector<std::string> seen;
  for (int i = 1; i <= 4; ++i) {
    Frame(0.125);
    // Builds entries such as "3:zero,two": frames since the start, then the marks present after
    // that frame.
    seen.push_back(std::to_string(FrameCount() - start) + ":" + Eval<std::string>("table.concat(marks, ',')"));
  }
  // A count of 0 runs in the first frame and a count of 2 in the third, since the action passes
  // through the queue after its wait.
  EXPECT_EQ(seen, (std::vector<std::string>{"1:zero", "2:zero", "3:zero,two", "4:zero,two"}));
  EXPECT_TRUE(Eval<bool>("delayedAt == nil")) << "0.5 s of game time reached in frame 4, runs in frame 5";
  Frame(0.125);
  EXPECT_TRUE(Eval<bool>("delayedAt ~= nil"));
}

TEST_F(SchedLuaTest, LuaCoroutinesAndFunctionsRunAsRoutinesOncePerFrame) {
  // A coroutine, a plain function and a routine made by WaitForFrames are all accepted. The
  // number, string, table, boolean and nil are not routines and must be passed over without
  // stopping the others.
  Run(R"(
    steps = {co = 0, fn = 0, frames = 0}
    local co = coroutine.create(function()
      for i = 1, 3 do steps.co = steps.co + 1; coroutine.yield() end
    end)
    LooperManager:RunRoutineOnMainThread(co)
    LooperManager:RunRoutineOnMainThread(function()
      steps.fn = steps.fn + 1; coroutine.yield(); steps.fn = steps.fn + 1
    end)
    LooperManager:RunRoutineOnMainThread(Vesperin.LooperManager.WaitForFrames(2, function() steps.frames = 1 end))
    for _, other in ipairs({42, "text", {}, true}) do LooperManager:RunRoutineOnMainThread(other) end
    LooperManager:RunRoutineOnMainThread(nil)
    watched = co
  )");
  EXPECT_EQ(Eval<int>("steps.co"), 0);
  // The queue starts the routines in this update, and each runs up to its first yield.
  Frame();
  EXPECT_EQ(Eval<int>("steps.co"), 1);
  EXPECT_EQ(Eval<int>("steps.fn"), 1);
  Frame();
  EXPECT_EQ(Eval<int>("steps.co"), 2);
  EXPECT_EQ(Eval<int>("steps.fn"), 2);
  // The routine started in frame 1, so its two frame waits end in frame 3, not in frame 2.
  EXPECT_EQ(Eval<int>("steps.frames"), 0);
  Frame();
  EXPECT_EQ(Eval<int>("steps.co"), 3);
  EXPECT_EQ(Eval<int>("steps.frames"), 1);
  // The third step was followed by a yield, so a fourth resume is needed for the loop to finish
  // and the coroutine to become "dead".
  Frame();
  EXPECT_EQ(Eval<std::string>("coroutine.status(watched)"), "dead");
  EXPECT_EQ(looper->RunningRoutineCount(), 0u);
  EXPECT_EQ(ErrorLogs(), "") << "values that are not routines are ignored without a message";
}

TEST_F(SchedLuaTest, FailingCoroutineIsLoggedWithItsTracebackAndEnds) {
  Run(R"(
    LooperManager:RunRoutineOnMainThread(function()
      coroutine.yield()
      error("coroutine broke")
    end)
  )");
  // Runs only as far as the yield, so nothing has failed yet; the error comes with the resume in
  // the next frame.
  Frame();
  EXPECT_EQ(ErrorLogs(), "");
  Frame();
  std::string logs = ErrorLogs();
  EXPECT_NE(logs.find("coroutine broke"), std::string::npos) << logs;
  // A routine that raised is dropped and not resumed again.
  EXPECT_EQ(looper->RunningRoutineCount(), 0u);
  Frame();
}

TEST_F(SchedLuaTest, CoroutineRoutineStopsWhenTheComponentIsDisabled) {
  // The loop has no end of its own, so only the component can stop it.
  Run(R"(
    ticks = 0
    LooperManager:RunRoutineOnMainThread(function() while true do ticks = ticks + 1; coroutine.yield() end end)
  )");
  Frame();
  Frame();
  EXPECT_EQ(Eval<int>("ticks"), 2);
  looper->SetEnabled(false);
  // Enabling again does not bring the routine back: ticks stays at 2 through two more frames.
  looper->SetEnabled(true);
  Frame();
  Frame();
  EXPECT_EQ(Eval<int>("ticks"), 2);
}

// ---------------------------------------------------------------- MainThread

TEST_F(SchedLuaTest, DispatcherQueuesFromLua) {
  // Queued out of phase order on purpose of the check below: the result follows the phases, and
  // within the update it follows the order of the queue, so "update" comes before "routine".
  Run(R"(
    order = {}
    Vesperin.MainThread.executeInLateUpdate(function() order[#order + 1] = "late" end)
    Vesperin.MainThread.executeInUpdate(function() order[#order + 1] = "update" end)
    Vesperin.MainThread.executeInFixedUpdate(function() order[#order + 1] = "fixed" end)
    Vesperin.MainThread.executeDelayInUpdate(0.25, function() order[#order + 1] = "delayed" end)
    Vesperin.MainThread.executeRoutine(function() order[#order + 1] = "routine" end)
  )");
  Frame(0.05);
  EXPECT_EQ(Eval<std::string>("table.concat(order, ' ')"), "fixed update routine late");
  // With the first frame this makes 0.3 s of game time, just past the 0.25 s delay.
  for (int i = 0; i < 5; ++i) Frame(0.05);
  EXPECT_EQ(Eval<std::string>("order[#order]"), "delayed");
}

// The routines behind the delays as values, and the dispatcher's and looper's state as views.
TEST_F(SchedLuaTest, DelayRoutinesAsValuesAndReadOnlyViews) {
  // delayRun and DoRunOnMainThreadDelay return the waiting routine instead of starting it, so the
  // script can hand it to the looper. The waits then begin in the next update, not at this call.
  Run(R"(
    marks = {}
    LooperManager:RunRoutineOnMainThread(Vesperin.MainThread.delayRun(0.25, function() marks[#marks + 1] = "delayRun" end))
    LooperManager:RunRoutineOnMainThread(LooperManager:DoRunOnMainThreadDelay(function() marks[#marks + 1] = "looper" end, 0.25))
    Vesperin.MainThread.executeInUpdate(function() end)
    Vesperin.MainThread.AddTick("views", function() end)
  )");
  // Before the frame: one action waits in the update queue, its empty flag is down.
  EXPECT_EQ(Eval<int>("#Vesperin.MainThread.actionQueuesUpdateFunc"), 1);
  EXPECT_EQ(Eval<std::string>("Vesperin.MainThread.actionQueuesUpdateFunc[1].kind"), "action");
  EXPECT_FALSE(Eval<bool>("Vesperin.MainThread.noActionQueueToExecuteUpdateFunc"));
  // Each queue has a flag of its own, so an entry for the update leaves the late queue marked as
  // empty.
  EXPECT_TRUE(Eval<bool>("Vesperin.MainThread.noActionQueueToExecuteLateUpdateFunc"));
  EXPECT_EQ(Eval<std::string>("Vesperin.MainThread.tickActions[1].name"), "views");
  EXPECT_EQ(Eval<int>("#LooperManager.actions"), 2) << "the two routines wait for the next update";
  // The views can be read but not replaced; assigning to one raises an error.
  EXPECT_NE(ErrorOf("Vesperin.MainThread.tickActions = {}"), "");
  Frame(0.1);
  EXPECT_EQ(Eval<int>("#Vesperin.MainThread.actionQueuesUpdateFunc"), 0);
  EXPECT_EQ(Eval<int>("#Vesperin.MainThread.instance.actionCopiedQueueUpdateFunc"), 0) << "empty between drains";
  EXPECT_EQ(Eval<int>("#LooperManager.actions"), 0);
  // The waits began in the first frame, so after this one they are about 0.1 s into their 0.25 s.
  Frame(0.1);
  EXPECT_EQ(Eval<int>("#marks"), 0);
  // Four more frames bring the waits well past 0.25 s, with room for the extra update the looper's
  // action needs to pass through its queue.
  for (int i = 0; i < 4; ++i) Frame(0.1);
  EXPECT_EQ(Eval<std::string>("table.concat(marks, ' ')"), "delayRun looper");
  // Removes the "views" tick, which would otherwise still be called in the frame that TearDown
  // runs.
  Run("Vesperin.MainThread.ClearTicks()");
}

TEST_F(SchedLuaTest, DispatcherTicksFromLua) {
  // Both "a" entries run in the first frame, giving "a b a2". Removing the name leaves one "b" for
  // the second frame, and clearing leaves nothing for the third.
  Run(R"(
    log = {}
    Vesperin.MainThread.AddTick("a", function() log[#log + 1] = "a" end)
    Vesperin.MainThread.AddTick("b", function() log[#log + 1] = "b" end)
    Vesperin.MainThread.AddTick("a", function() log[#log + 1] = "a2" end)
  )");
  Frame();
  Run("Vesperin.MainThread.RemoveTick('a')");
  Frame();
  Run("Vesperin.MainThread.ClearTicks()");
  Frame();
  EXPECT_EQ(Eval<std::string>("table.concat(log, ' ')"), "a b a2 b");
}

TEST_F(SchedLuaTest, DispatcherRefusesMissingActionsAndWorkerThreadScripts) {
  // A missing action is refused at the call, with the function's full name and the argument's
  // position, rather than later when the queue is drained.
  EXPECT_NE(ErrorOf("Vesperin.MainThread.executeInUpdate(nil)")
                .find("bad argument #1 to 'Vesperin.MainThread.executeInUpdate' (function expected, got nil)"),
            std::string::npos);
  // The delay comes first in this call, so the missing action is argument 2.
  EXPECT_NE(ErrorOf("Vesperin.MainThread.executeDelayInUpdate(1, nil)").find("bad argument #2"), std::string::npos);
  // A Lua state cannot be run by two threads at once, so a script function is refused for a worker
  // instead of being queued.
  EXPECT_NE(ErrorOf("Vesperin.MainThread.executeAsync(function() end)").find("worker thread"), std::string::npos);
  EXPECT_EQ(Eval<int>("Vesperin.AsyncPostType.Post"), 0);
}

}  // namespace
