// Routines from Lua on the manual clock: per-frame steps, waits in game time, coroutines,
// errors and stopping.

#include <gmock/gmock.h>

#include "engine/scene/scene_object.h"
#include "engine_fixture.h"

namespace enginelua_test {
namespace {

using ::testing::HasSubstr;

// Starts routines from Lua on a behaviour and moves the clock by hand with Frame. Scripts append
// to the Lua table steps, and Steps joins its entries into one string, so a test can compare what
// ran, and in what order, after each frame. Handles and the runner's own count show whether a
// routine is still alive. The tests cover arguments, waits, ready-made coroutines, errors,
// stopping, and closing the environment.
class Runner : public engine::Behaviour {};

class RoutineTest : public EngineLuaTest {
 protected:
  void SetUp() override {
    EngineLuaTest::SetUp();
    runner = engine::SceneObject::Create("Runner")->AddComponent<Runner>();
    // Passed as its engine base, since this file neither binds nor describes Runner.
    env->SetGlobal("runner", static_cast<engine::Behaviour*>(runner));
    Run("steps = {}");
    // One frame passes first, so a routine started by a test begins with frameCount at 1.
    Frame();
  }
  // Gives an empty string while nothing has been recorded, which the tests use to show that a wait
  // is not over.
  std::string Steps() { return Eval<std::string>("table.concat(steps, ',')"); }
  Runner* runner = nullptr;
};

TEST_F(RoutineTest, FunctionResumesOncePerFrameWithItsArguments) {
  // Each entry joins a, the loop index, b and the frame number: "x2-2" is the second step, taken
  // in frame 2.
  Run(R"(
    h = runner:StartRoutine(function(a, b)
      for i = 1, 3 do
        steps[#steps + 1] = a .. i .. b .. Engine.Time.frameCount
        coroutine.yield()
      end
    end, 'x', '-')
  )");
  EXPECT_EQ(Steps(), "x1-1");  // the first step runs at once
  EXPECT_TRUE(Eval<bool>("h.isRunning"));
  Frame();
  Frame();
  EXPECT_EQ(Steps(), "x1-1,x2-2,x3-3");
  // The third step ended in a yield, so one more resume is needed for the loop to finish and the
  // function to return.
  Frame();
  EXPECT_FALSE(Eval<bool>("h.isRunning"));
  EXPECT_EQ(runner->RunningRoutineCount(), 0u);
}

TEST_F(RoutineTest, YieldedNumberWaitsSecondsOfGameTime) {
  Run(R"(
    runner:StartRoutine(function()
      coroutine.yield(0.5)
      steps[#steps + 1] = 'half'
      coroutine.yield(1)
      steps[#steps + 1] = 'done'
    end)
  )");
  // The first wait takes two frames, 0.25 + 0.25 = 0.5. Quarters are exact in binary, so the sum
  // meets the limit without rounding.
  Frame(0.25);
  EXPECT_EQ(Steps(), "");
  Frame(0.25);
  EXPECT_EQ(Steps(), "half");
  Run("Engine.Time.timeScale = 0.5");  // one second of game time now takes two
  // At half speed, seven frames add 7 * 0.25 * 0.5 = 0.875 seconds of game time, just short of the
  // 1 second wait; the eighth reaches it.
  for (int i = 0; i < 7; ++i) Frame(0.25);
  EXPECT_EQ(Steps(), "half");
  Frame(0.25);
  Frame(0.25);
  EXPECT_EQ(Steps(), "half,done");
}

TEST_F(RoutineTest, CoroutinesAreResumedWithTheExtraArguments) {
  // The extra argument goes to the first resume only. Later resumes pass nothing, so the yield
  // returns nil.
  Run(R"(
    co = coroutine.create(function(first)
      steps[#steps + 1] = first
      local again = coroutine.yield()
      steps[#steps + 1] = tostring(again)
    end)
    runner:StartRoutine(co, 'go')
  )");
  Frame();
  EXPECT_EQ(Steps(), "go,nil");
  EXPECT_EQ(Eval<std::string>("coroutine.status(co)"), "dead");
  EXPECT_THAT(ErrorOf("runner:StartRoutine(co)"), HasSubstr("the coroutine is running or dead"));
  EXPECT_THAT(ErrorOf("runner:StartRoutine(coroutine.running())"), HasSubstr("Engine.Behaviour.StartRoutine"));
  // A coroutine that is already running cannot be started as a routine. coroutine.resume catches
  // the error, so the script raises it again for ErrorOf to see.
  EXPECT_THAT(ErrorOf(R"(
    local inner = coroutine.create(function() runner:StartRoutine(coroutine.running()) end)
    local ok, err = coroutine.resume(inner)
    error(err)
  )"),
              HasSubstr("the coroutine is running or dead"));
  EXPECT_THAT(ErrorOf("runner:StartRoutine(42)"), HasSubstr("bad argument #1 to 'Engine.Behaviour.StartRoutine'"));
}

TEST_F(RoutineTest, ErrorsEndTheRoutineAndAreLoggedWithTheTraceback) {
  Run(R"(
    h = runner:StartRoutine(function()
      coroutine.yield()
      error('boom')
    end)
  )");
  // The error happens while the frame resumes the routine, so it goes to the log and not to the
  // script that started it.
  Frame();
  EXPECT_FALSE(Eval<bool>("h.isRunning"));
  // Must hold before the loop, which would otherwise check nothing and still pass.
  ASSERT_EQ(CountLog("routine on \"Runner\" failed"), 1u);
  for (const auto& l : logs_) {
    if (l.text.find("failed") == std::string::npos) continue;
    EXPECT_THAT(l.text, HasSubstr("boom"));
    EXPECT_THAT(l.stack, HasSubstr("stack traceback"));
    EXPECT_EQ(l.type, engine::LogType::Error);
  }
  // A yielded table is no valid wait: it is logged, and the routine goes on in the next frame.
  Run("runner:StartRoutine(function() coroutine.yield({}) steps[1] = 'after' end)");
  Frame();
  EXPECT_EQ(Steps(), "after");
  EXPECT_EQ(CountLog("yielded a table; it waits one frame"), 1u);
}

TEST_F(RoutineTest, StoppingAndDisablingEndRoutines) {
  // Both routines take their first step at once, giving "a,b". Stopping a then leaves only b to
  // add an entry in the next frame.
  Run(R"(
    local function forever(tag)
      while true do steps[#steps + 1] = tag; coroutine.yield() end
    end
    a = runner:StartRoutine(forever, 'a')
    b = runner:StartRoutine(forever, 'b')
    runner:StopRoutine(a)
  )");
  EXPECT_EQ(runner->RunningRoutineCount(), 1u);
  Frame();
  EXPECT_EQ(Steps(), "a,b,b");
  // Disabling ends the routine for good; it is not merely paused.
  Run("runner.enabled = false");
  EXPECT_FALSE(Eval<bool>("b.isRunning"));
  Frame();
  EXPECT_EQ(Steps(), "a,b,b");
  // A disabled behaviour refuses to start one.
  Run("c = runner:StartRoutine(forever or function() end)");
  // A refused start still returns a handle, one that is not running.
  EXPECT_FALSE(Eval<bool>("c.isRunning"));
  EXPECT_EQ(CountLog("the behaviour is not active and enabled"), 1u);
}

TEST_F(RoutineTest, ClosingTheEnvironmentEndsItsRoutines) {
  Run("runner:StartRoutine(function() while true do coroutine.yield() end end)");
  EXPECT_EQ(runner->RunningRoutineCount(), 1u);
  // Closes the environment while the routine is suspended. The runner outlives it and must no
  // longer count the routine after the next frame.
  env.reset();
  Frame();
  EXPECT_EQ(runner->RunningRoutineCount(), 0u);
}

}  // namespace
}  // namespace enginelua_test
