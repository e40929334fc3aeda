// Tweens from Lua: a value type moved through a setter, chained settings, kills by target.

#include <gtest/gtest.h>

#include "engine/scene/scene_object.h"
#include "engine/tween/tween.h"
#include "support/engine_test.h"
#include "support/lua_test.h"

namespace {

// Drives tweens from Lua scripts and reads the results back as script globals. The fixture sets
// frames to a quarter second, so a one-second tween ends on the fourth frame; the test alternates
// between running a script, advancing frames and evaluating expressions. Tweens outlive the script
// call that made them, so teardown kills them before the Lua fixture itself is torn down.
class TweenLuaTest : public test_support::LuaTest<test_support::EngineTest> {
 protected:
  TweenLuaTest() {
    quietLog_ = true;
    frameSeconds_ = 0.25;
  }
  void TearDown() override {
    engine::Tweens::KillAll();
    Frame();
    LuaTest::TearDown();
  }
};

TEST_F(TweenLuaTest, ScriptsTweenValuesAndKillThem) {
  Run(R"(
    pos = Engine.Vector3(0, 0, 0)
    done = 0
    t = Engine.Tween.To(function() return pos end, function(v) pos = v end, Engine.Vector3(0, 8, 0), 1)
    t:SetEase("Linear"):SetLoops(1, Engine.LoopType.Restart):OnComplete(function() done = done + 1 end)
    n = 0
    Engine.Tween.To(function() return n end, function(v) n = v end, 100, 1):SetEase(Engine.Ease.InQuad)
    typed = ''
    Engine.Tween.ToText(function(s) typed = s end, '<b>ok</b>', 1)
  )");
  Frame();
  EXPECT_FLOAT_EQ(Eval<float>("pos.y"), 2);
  // InQuad squares the progress: 0.25 becomes 0.0625, and 100 times that is 6.25.
  EXPECT_NEAR(Eval<double>("n"), 6.25, 1e-9);
  // These bring the total to one second, where the value, the counter and the typed text all reach
  // their ends.
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_FLOAT_EQ(Eval<float>("pos.y"), 8);
  EXPECT_EQ(Eval<int>("done"), 1);
  EXPECT_EQ(Eval<std::string>("typed"), "<b>ok</b>");
  EXPECT_FALSE(Eval<bool>("t.IsActive"));
  EXPECT_NE(ErrorOf("Engine.Tween.To(function() return 0 end, function() end, 1, 1):SetEase('Wobble')"), "");
  EXPECT_NEAR(Eval<double>("Engine.Tween.Ease(Engine.Ease.OutQuad, 0.5)"), 0.75, 1e-12);

  env->SetGlobal("so", engine::SceneObject::Create("target"));
  Run(R"(
    x = 0
    Engine.Tween.To(function() return x end, function(v) x = v end, 1, 1):SetTarget(so)
    killed = Engine.Tween.Kill(so)
  )");
  // No frame has run since the tween was made, so a kill also finds tweens that have not yet
  // moved.
  EXPECT_EQ(Eval<int>("killed"), 1);
  EXPECT_EQ(Eval<int>("Engine.Screen.width"), 1080);
  EXPECT_FALSE(Eval<bool>("Engine.Input.GetKeyDown(Engine.KeyCode.Space)"));
}

}  // namespace
