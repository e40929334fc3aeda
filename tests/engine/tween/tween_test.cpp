// Tweens on the manual clock: known-answer easings, exact landings, delays, loops, kills, targets
// destroyed under a tween, typing with markup, and the curve they can ease by.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/math/animation_curve.h"
#include "engine/scene/scene_object.h"
#include "engine/tween/tween.h"
#include "support/engine_test.h"

namespace {

using namespace engine;

// Compares tween results with fixed numbers at two levels: pure functions for easing, curves and
// typed text, which need no engine, and tweens that a fixture advances in quarter-second frames.
// The engine tests start a tween, chain settings on it, call Frame and look at what its setter and
// callbacks left in the test's own locals. Frame counts are therefore part of the expected
// answers: a one-second tween ends on the fourth frame. Since setters refer to those locals,
// tweens still running when a test ends must be killed before another frame.
TEST(EaseTest, StandardFormulasAtQuarterSteps) {
  struct Case {
    const char* name;
    std::array<double, 5> at;  // 0, .25, .5, .75, 1 (from an independent implementation)
  };
  const Case cases[] = {
      {"InSine", {0, 0.0761204674887, 0.292893218813, 0.617316567635, 1}},
      {"OutSine", {0, 0.382683432365, 0.707106781187, 0.923879532511, 1}},
      {"InOutSine", {-0, 0.146446609407, 0.5, 0.853553390593, 1}},
      {"InQuad", {0, 0.0625, 0.25, 0.5625, 1}},
      {"OutQuad", {0, 0.4375, 0.75, 0.9375, 1}},
      {"InOutQuad", {0, 0.125, 0.5, 0.875, 1}},
      {"InCubic", {0, 0.015625, 0.125, 0.421875, 1}},
      {"OutCubic", {0, 0.578125, 0.875, 0.984375, 1}},
      {"InOutCubic", {0, 0.0625, 0.5, 0.9375, 1}},
      {"InQuart", {0, 0.00390625, 0.0625, 0.31640625, 1}},
      {"OutQuart", {0, 0.68359375, 0.9375, 0.99609375, 1}},
      {"InOutQuart", {0, 0.03125, 0.5, 0.96875, 1}},
      {"InQuint", {0, 0.0009765625, 0.03125, 0.2373046875, 1}},
      {"OutQuint", {0, 0.7626953125, 0.96875, 0.9990234375, 1}},
      {"InOutQuint", {0, 0.015625, 0.5, 0.984375, 1}},
      {"InExpo", {0, 0.00552427172802, 0.03125, 0.176776695297, 1}},
      {"OutExpo", {0, 0.823223304703, 0.96875, 0.994475728272, 1}},
      {"InOutExpo", {0, 0.015625, 0.5, 0.984375, 1}},
      {"InCirc", {0, 0.0317541634481, 0.133974596216, 0.338562172234, 1}},
      {"OutCirc", {0, 0.661437827766, 0.866025403784, 0.968245836552, 1}},
      {"InOutCirc", {0, 0.0669872981078, 0.5, 0.933012701892, 1}},
      {"InElastic", {0, -0.00552427172802, -0.015625, 0.0883883476483, 1}},
      {"OutElastic", {0, 0.911611652352, 1.015625, 1.00552427173, 1}},
      {"InOutElastic", {0, 0.0119694444237, 0.5, 0.988030555576, 1}},
      {"InBack", {0, -0.0641365625, -0.0876975, 0.1825903125, 1}},
      {"OutBack", {2.22044604925e-16, 0.8174096875, 1.0876975, 1.0641365625, 1}},
      {"InOutBack", {-0, -0.09968184375, 0.5, 1.09968184375, 1}},
      {"InBounce", {0, 0.02734375, 0.234375, 0.52734375, 1}},
      {"OutBounce", {0, 0.47265625, 0.765625, 0.97265625, 1}},
      {"InOutBounce", {0, 0.1171875, 0.5, 0.8828125, 1}},
      {"Linear", {0, 0.25, 0.5, 0.75, 1}},
  };
  const double t[] = {0, 0.25, 0.5, 0.75, 1};
  for (const auto& c : cases) {
    const auto ease = EaseFromName(c.name);
    // Stops the test on an unknown name, since the result is dereferenced on the next line.
    ASSERT_TRUE(ease) << c.name;
    EXPECT_EQ(EaseName(*ease), c.name);
    // The table holds about twelve digits and OutBack starts at 2.2e-16 instead of zero, so an
    // exact comparison would fail.
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(Evaluate(*ease, t[i]), c.at[i], 1e-9) << c.name << " at " << t[i];
  }
  EXPECT_FALSE(EaseFromName("OutWobble"));
  // Progress outside 0 to 1 is held at the nearer end, so -1 gives the start and 2 gives the end.
  EXPECT_EQ(Evaluate(Ease::OutQuad, -1), 0);
  EXPECT_EQ(Evaluate(Ease::OutQuad, 2), 1);
}

TEST(AnimationCurveTest, HermiteSegmentsAndHeldEnds) {
  const auto line = AnimationCurve::Linear(0, 0, 1, 10);
  EXPECT_NEAR(line.Evaluate(0.25f), 2.5f, 1e-5);
  EXPECT_EQ(line.Evaluate(-1), 0);
  EXPECT_EQ(line.Evaluate(5), 10);
  const auto s = AnimationCurve::EaseInOut(0, 0, 1, 1);
  EXPECT_NEAR(s.Evaluate(0.5f), 0.5f, 1e-6);
  EXPECT_LT(s.Evaluate(0.1f), 0.1f);  // flat tangents start slowly
  // An infinite tangent turns the segment into a step: the first key's value 1 holds right up to
  // the second key at time 1, so 0.9 still reads 1.
  AnimationCurve step({{0, 1, 0, INFINITY}, {1, 5, INFINITY, 0}});
  EXPECT_EQ(step.Evaluate(0.9f), 1);
  // A curve without keys evaluates to 0.
  EXPECT_EQ(AnimationCurve().Evaluate(3), 0);
}

class TweenTest : public test_support::EngineTest {
 protected:
  TweenTest() {
    quietLog_ = true;
    // A quarter is exact in binary, so four frames add up to exactly one second and the tests can
    // name the frame on which a tween ends.
    frameSeconds_ = 0.25;
  }
  void TearDown() override {
    // The kill has to come before the frame. Tweens made by On write through references to the
    // test's locals, which are gone by now, so one still alive would write to dead memory.
    Tweens::KillAll();
    Frame();
    EngineTest::TearDown();
  }
  // Getter and setter both keep a reference to value, so it must stay in scope until the tween has
  // ended or been killed. The end is captured by the engine's own call and may be a temporary.
  template <class T>
  std::shared_ptr<Tween> On(T& value, T end, double duration) {
    return Tweens::To<T>([&value] { return value; }, [&value](const T& v) { value = v; }, end, duration);
  }
};

TEST_F(TweenTest, LandsExactlyOnTheEndThenCompletesOnce) {
  float x = 0;
  std::vector<std::string> calls;
  auto t = On(x, 10.0f, 1.0);
  t->SetEase(Ease::Linear).OnUpdate([&] { calls.push_back("update"); }).OnComplete([&] {
    calls.push_back("complete");
  });
  t->OnKill([&] { calls.push_back("kill"); });
  std::vector<float> seen;
  // Two frames more than the tween needs, so that a late update or a second completion would show
  // in the lists.
  for (int i = 0; i < 6; ++i) {
    Frame();
    seen.push_back(x);
  }
  EXPECT_EQ(seen, (std::vector<float>{2.5f, 5, 7.5f, 10, 10, 10}));
  // On the last frame the update comes first, then completion, then the kill callback, which also
  // runs when a tween ends by itself.
  EXPECT_EQ(calls, (std::vector<std::string>{"update", "update", "update", "update", "complete", "kill"}));
  EXPECT_FALSE(t->IsActive());
  EXPECT_EQ(Tweens::ActiveCount(), 0u);
}

TEST_F(TweenTest, ValueKindsInterpolateAndRound) {
  int32_t i = 0;
  int64_t big = 0;
  Vector3 v{0, 0, 0};
  Color c{0, 0, 0, 1};
  On(i, int32_t{3}, 1.0)->SetEase(Ease::Linear);
  // Close to the int64 limit of about 9.22e18, so a sum that overflowed on the way would spoil the
  // result.
  On(big, int64_t{9000000000000000000}, 1.0)->SetEase(Ease::Linear);
  On(v, Vector3{4, 8, -4}, 1.0)->SetEase(Ease::Linear);
  On(c, Color{1, 1, 1, 0}, 1.0)->SetEase(Ease::Linear);
  Frame();          // 0.25
  EXPECT_EQ(i, 1);  // 0.75 rounds to 1
  EXPECT_EQ(v.y, 2);
  EXPECT_FLOAT_EQ(c.a, 0.75f);
  for (int k = 0; k < 3; ++k) Frame();
  EXPECT_EQ(i, 3);
  EXPECT_EQ(big, int64_t{9000000000000000000});  // exact at the end
  EXPECT_EQ(v.z, -4);
  EXPECT_EQ(c.a, 0);
}

TEST_F(TweenTest, TheStartIsTakenWhenTheDelayEnds) {
  float x = 0;
  // The delay takes two whole frames, and the first movement comes on the third.
  On(x, 10.0f, 1.0)->SetEase(Ease::Linear).SetDelay(0.5);
  Frame();
  EXPECT_EQ(x, 0);
  x = 6;    // moved during the delay: the tween starts from here
  Frame();  // delay over, no time left in this frame
  EXPECT_EQ(x, 6);
  Frame();
  // A quarter of the way from 6 to 10 is 7; a start taken when the tween was made would give 2.5.
  EXPECT_FLOAT_EQ(x, 7);
}

TEST_F(TweenTest, LoopKinds) {
  struct Case {
    LoopType type;
    int loops;
    std::vector<float> values;
  };
  const Case cases[] = {
      {LoopType::Restart, 2, {5, 0, 5, 10, 10}},
      {LoopType::Yoyo, 2, {5, 10, 5, 0, 0}},
      {LoopType::Incremental, 2, {5, 10, 15, 20, 20}},
  };
  for (const auto& c : cases) {
    float x = 0;
    // One pass is two frames, so two passes are over after four, before x goes out of scope at the
    // end of the loop body. The fifth frame shows that the final value stays.
    On(x, 10.0f, 0.5)->SetEase(Ease::Linear).SetLoops(c.loops, c.type);
    std::vector<float> seen;
    for (int k = 0; k < 5; ++k) {
      Frame();
      seen.push_back(x);
    }
    // The end of a pass shows as the start of the next.
    EXPECT_EQ(seen, c.values) << static_cast<int>(c.type);
  }
  float forever = 0;
  auto t = On(forever, 1.0f, 0.5);
  t->SetLoops(-1);
  // Forty frames are ten seconds, which makes twenty passes of half a second.
  for (int k = 0; k < 40; ++k) Frame();
  EXPECT_TRUE(t->IsActive());
  EXPECT_EQ(t->CompletedLoops(), 20);
}

TEST_F(TweenTest, KillByTargetCompletingOrNot) {
  float a = 0, b = 0, other = 0;
  int completed = 0;
  On(a, 10.0f, 1.0)->SetTarget(&a).OnComplete([&] { ++completed; });
  On(b, 10.0f, 1.0)->SetTarget(&b).OnComplete([&] { ++completed; });
  On(other, 10.0f, 1.0)->SetTarget(&other);
  Frame();
  const float aBefore = a;
  // A plain kill leaves the value where the last frame put it and skips the completion callback.
  EXPECT_EQ(Tweens::Kill(&a), 1);
  // With true the tween first jumps to its end value and reports completion, which is the single
  // one counted below.
  EXPECT_EQ(Tweens::Kill(&b, true), 1);
  EXPECT_EQ(a, aBefore);
  EXPECT_EQ(b, 10);
  EXPECT_EQ(completed, 1);
  Frame();
  EXPECT_EQ(a, aBefore);
  EXPECT_GT(other, 0);
  // A killed tween is no longer found by its target, so the count is 0.
  EXPECT_EQ(Tweens::Kill(&a), 0);
}

TEST_F(TweenTest, ADestroyedTargetIsNeverTouched) {
  SceneObject* so = SceneObject::Create("moving");
  int writes = 0, callbacks = 0;
  auto t = Tweens::To<float>([] { return 0.0f; }, [&](const float&) { ++writes; }, 1.0f, 1.0);
  // The weak pointer lets the tween notice that its target is gone. It then ends silently: neither
  // the completion nor the kill callback runs.
  t->SetTarget(so, so->weak_from_this()).OnComplete([&] { ++callbacks; }).OnKill([&] { ++callbacks; });
  Frame();
  EXPECT_EQ(writes, 1);
  Destroy(so);
  Frame();  // still alive in this frame: destruction comes at its end
  EXPECT_EQ(writes, 2);
  Frame();
  Frame();
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(callbacks, 0);
  EXPECT_FALSE(t->IsActive());
}

TEST_F(TweenTest, GameTimeOrRealTime) {
  float scaled = 0, real = 0;
  On(scaled, 1.0f, 1.0)->SetEase(Ease::Linear);
  // SetUpdate(true) puts this tween on real time, so a time scale of 0 stops only the other one.
  On(real, 1.0f, 1.0)->SetEase(Ease::Linear).SetUpdate(true);
  engine_->SetTimeScale(0);
  Frame();
  EXPECT_EQ(scaled, 0);
  EXPECT_FLOAT_EQ(real, 0.25f);
  engine_->SetTimeScale(1);
}

TEST_F(TweenTest, AThrowingCallbackEndsItsTweenOnly) {
  float x = 0, y = 0;
  On(x, 1.0f, 1.0)->OnUpdate([] { throw std::runtime_error("boom"); });
  On(y, 1.0f, 1.0)->SetEase(Ease::Linear);
  Frame();
  Frame();
  // The exception is logged and costs only the tween that threw: one stays active, and y reaches
  // 0.5 after two frames.
  EXPECT_TRUE(HasLog("tween callback failed: boom", LogType::Error));
  EXPECT_EQ(Tweens::ActiveCount(), 1u);
  EXPECT_FLOAT_EQ(y, 0.5f);
}

TEST_F(TweenTest, AnUpdateCallbackMayReplaceOrDropItself) {
  float x = 0;
  int first = 0, second = 0;
  // The tween is captured as a raw pointer because a shared one, held by the tween's own callback,
  // would keep the tween alive in a cycle.
  auto t = On(x, 1.0f, 10.0);
  // The callback's own captures must outlive its call, though it replaces itself.
  t->OnUpdate([&, big = std::make_shared<std::vector<int>>(64, 1), t = t.get()] {
    t->OnUpdate([&] { ++second; });
    // Read after the replacement on purpose: this fails if replacing the callback frees the
    // captures of the one still running.
    first += (*big)[0];
  });
  Frame();
  Frame();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  // Clearing the callback from inside itself is allowed as well; the tween goes on without one.
  t->OnUpdate([&, t = t.get()] { t->OnUpdate(nullptr); });
  Frame();
  Frame();
  EXPECT_EQ(second, 1);
  EXPECT_TRUE(t->IsActive());
}

// Progress counts visible characters and rounds down. "ab" and "c" make three, so 1/3 shows one,
// and the bold tag still open there is closed. Three Chinese characters at 0.5 give 1.5, hence one
// whole character and never part of its bytes.
TEST(TextTweenTest, TypingKeepsMarkupWhole) {
  struct Case {
    const char* text;
    double progress;
    const char* typed;
  };
  const Case cases[] = {
      {"<b>ab</b>c", 0, ""},
      {"<b>ab</b>c", 1.0 / 3, "<b>a</b>"},
      {"<b>ab</b>c", 2.0 / 3, "<b>ab</b>"},
      {"<b>ab</b>c", 1, "<b>ab</b>c"},
      {"<color=#ff0000>中文字</color>", 0.5, "<color=#ff0000>中</color>"},
      {"<size=40><i>xy</i></size>", 0.5, "<size=40><i>x</i></size>"},
      {"1 <3 2", 0.5, "1 <"},  // not a tag: typed like text
      {"a<quad name=x/>b", 0.5, "a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextTween::Typed(c.text, c.progress, true), c.typed) << c.text << " " << c.progress;
  // With false as the last argument, tags still open at the cut are left open.
  EXPECT_EQ(TextTween::Typed("<b>ab</b>", 0.5, false), "<b>a");
}

TEST_F(TweenTest, TypingTweenShowsTheWholeTextAtTheEnd) {
  std::string shown;
  Tweens::ToText([&](const std::string& s) { shown = s; }, "<b>hi</b> there", 1.0);
  Frame();
  // The text has eight visible characters, and a quarter of them is two. This also shows that
  // typing runs at an even speed when no ease is set.
  EXPECT_EQ(shown, "<b>hi</b>");
  for (int k = 0; k < 3; ++k) Frame();
  EXPECT_EQ(shown, "<b>hi</b> there");
}

}  // namespace
