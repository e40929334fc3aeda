/*
 * Checks clip playback from the inside out. ClipPlayback comes first on its own: which events a
 * time step passes, and how often. Next is the lookup that picks a receiver's method by event name
 * and parameter. Whole scenes follow, where frames drive the Animation and Animator components,
 * events reach the Recorders on the object, and triggers choose the next clip. A Recorder writes
 * down its calls as text for the tests to compare; its methods must be registered before a lookup
 * can find them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/anim/animator.h"
#include "engine/anim/clip_playback.h"
#include "engine/anim/event_methods.h"
#include "engine/scene/scene_object.h"
#include "support/engine_test.h"

namespace {

// Records what its event methods receive, "Name:value".
class Recorder : public engine::Behaviour {
 public:
  std::vector<std::string> calls;
  void Hit() { calls.push_back("Hit"); }
  void Say(const std::string& s) { calls.push_back("Say:" + s); }
  void Count(int n) { calls.push_back("Count:" + std::to_string(n)); }
  void Weigh(float f) { calls.push_back("Weigh:" + std::to_string(f)); }
  void Throw(int) { throw std::runtime_error("receiver failed"); }
};

// The comma expression runs the whole chain of registrations while the statics are initialised,
// then yields true for the constant. The three entries named "Mixed" stay side by side as
// overloads, told apart by parameter type.
const bool kRecorderMethods = (engine::EventMethodsFor<Recorder>()
                                   .EventMethod("Hit", &Recorder::Hit)
                                   .EventMethod("Mixed", &Recorder::Say)
                                   .EventMethod("Mixed", &Recorder::Count)
                                   .EventMethod("Mixed", &Recorder::Weigh)
                                   .EventMethod("Throw", &Recorder::Throw),
                               true);

engine::AnimationEvent Event(float time, std::string fn) {
  engine::AnimationEvent e;
  e.time = time;
  e.functionName = std::move(fn);
  return e;
}

std::shared_ptr<engine::AnimationClip> Clip(std::string name, float length, std::vector<engine::AnimationEvent> events,
                                            bool loop = false) {
  // The length goes through to_string, which writes six decimals: 0.001 becomes "0.001000", but a
  // length below half a millionth would turn into zero.
  std::string json = "{\"length\": " + std::to_string(length) + ", \"loop\": " + (loop ? "true" : "false") + "}";
  auto clip = engine::AnimationClip::FromJson(std::move(name), engine::AsSpan(json));
  for (auto& e : events) clip->AddEvent(std::move(e));
  return clip;
}

TEST(ClipPlayback, FiresEachPassedEventOnceIncludingTheStartAndTheEnd) {
  struct Case {
    const char* what;
    bool loop;
    std::vector<double> deltas;
    std::vector<std::string> expected;
  };
  // Events at 0, 0.5 and 1.0 of a one-second clip.
  const std::vector<Case> cases = {
      {"start and middle in small steps", false, {0.25, 0.25}, {"a", "b"}},
      {"one big step stops at the end", false, {5.0, 1.0}, {"a", "b", "c"}},
      {"a loop fires every passed cycle", true, {0.6, 1.0}, {"a", "b", "c", "a", "b"}},
      {"zero steps fire only the start", false, {0.0, 0.0}, {"a"}},
  };
  // In the looping case the first step covers 0 to 0.6 and fires a and b. The second runs on to
  // 1.6: c at 1.0, then a as the next cycle begins, then b at 1.5. Without a loop the 5.0 step
  // stops at 1.0, and the further 1.0 fires nothing.
  for (const Case& c : cases) {
    auto clip = Clip("c", 1.0f, {Event(0, "a"), Event(0.5f, "b"), Event(1.0f, "c")}, c.loop);
    engine::ClipPlayback p;
    p.Play(clip);
    std::vector<std::string> fired;
    for (double d : c.deltas) p.Advance(d, [&](const engine::AnimationEvent& e) { fired.push_back(e.functionName); });
    EXPECT_EQ(fired, c.expected) << c.what;
  }
}

TEST(ClipPlayback, AHugeDeltaOnALoopIsBounded) {
  auto clip = Clip("c", 0.001f, {Event(0, "a")}, true);
  engine::ClipPlayback p;
  p.Play(clip);
  int fired = 0;
  // A billion seconds over a clip of one millisecond is about a trillion cycles, far too many to
  // fire one by one. The cursor must still land inside the clip.
  p.Advance(1e9, [&](const engine::AnimationEvent&) { ++fired; });
  // The capped number of whole cycles, then the cycle the cursor ends in: bounded, yet not silent.
  EXPECT_EQ(fired, engine::ClipPlayback::kMaxCyclesPerAdvance + 1);
  EXPECT_TRUE(p.IsPlaying());
  EXPECT_GE(p.Time(), 0.0);
  EXPECT_LT(p.Time(), 0.001);
}

TEST(EventMethods, OverloadFollowsTheParameterTheEventCarries) {
  struct Case {
    std::string s;
    float f;
    int i;
    std::string expected;
  };
  // A non-empty string picks the string overload, a non-zero int or float its own. With nothing
  // set, the string overload is called with empty text.
  const std::vector<Case> cases = {
      {"win", 0, 0, "Say:win"}, {"", 0, 3, "Count:3"}, {"", 1.5f, 0, "Weigh:1.500000"}, {"", 0, 0, "Say:"}};
  for (const Case& c : cases) {
    engine::AnimationEvent e = Event(0, "Mixed");
    e.stringParameter = c.s;
    e.floatParameter = c.f;
    e.intParameter = c.i;
    Recorder r;
    const engine::EventMethod* m = engine::EventMethods::Find(r, "Mixed", e);
    ASSERT_NE(m, nullptr);
    m->invoke(r, e);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0], c.expected);
  }
  Recorder r;
  EXPECT_EQ(engine::EventMethods::Find(r, "Unknown", Event(0, "Unknown")), nullptr);
}

class AnimSceneTest : public test_support::EngineTest {
 protected:
  AnimSceneTest() { quietLog_ = true; }
  void Frames(int n, double dt = 0.1) {
    for (int i = 0; i < n; ++i) Frame(dt);
  }
};

TEST_F(AnimSceneTest, AnimationPlaysFromTheFirstFrameAndCallsEveryReceiver) {
  auto* so = engine::SceneObject::Create("Chest");
  auto* a = so->AddComponent<Recorder>();
  auto* b = so->AddComponent<Recorder>();
  auto* anim = so->AddComponent<engine::Animation>();
  anim->clip = Clip("open", 1.0f, {Event(0.15f, "Hit")});
  // Clip time is 0.1 after the first frame and 0.2 after the second, so the event at 0.15 falls
  // into the second. The 20 frames after that pass the end at 1.0 without firing it again.
  Frames(1);
  EXPECT_TRUE(a->calls.empty());
  Frames(1);
  EXPECT_EQ(a->calls, std::vector<std::string>{"Hit"});
  EXPECT_EQ(b->calls, std::vector<std::string>{"Hit"});
  Frames(20);
  EXPECT_EQ(a->calls.size(), 1u);
  EXPECT_FALSE(anim->IsPlaying());
}

TEST_F(AnimSceneTest, AThrowingReceiverIsLoggedAndAnUnansweredEventWarns) {
  auto* so = engine::SceneObject::Create("Chest");
  auto* r = so->AddComponent<Recorder>();
  auto* anim = so->AddComponent<engine::Animation>();
  // The exception and the missing receiver come before Hit in the same frame, so Hit arrives only
  // if neither stops the delivery of later events.
  anim->clip = Clip("open", 1.0f, {Event(0, "Throw"), Event(0, "Nobody"), Event(0.05f, "Hit")});
  Frames(1);
  EXPECT_EQ(r->calls, std::vector<std::string>{"Hit"});
  EXPECT_TRUE(HasLog("receiver failed", engine::LogType::Exception));
  EXPECT_TRUE(HasLog("'Nobody' has no receiver on Chest", engine::LogType::Warning));
}

TEST_F(AnimSceneTest, AnimatorPlaysItsFirstClipOrTheOneAskedForWithSpeed) {
  auto* so = engine::SceneObject::Create("Reel");
  auto* r = so->AddComponent<Recorder>();
  auto* animator = so->AddComponent<engine::Animator>();
  animator->clips = {Clip("idle", 1.0f, {Event(0.5f, "Hit")}), Clip("spin", 2.0f, {})};
  animator->speed = 2.0;
  Frames(4);  // 0.1 s frames at speed 2: clip time 0.6 after four frames
  EXPECT_EQ(r->calls, std::vector<std::string>{"Hit"});
  // The first clip has been playing without being asked for. Play makes a clip current at once,
  // unlike a trigger, which waits for the next step, and returns false when no clip has the name.
  EXPECT_TRUE(animator->Play("spin"));
  EXPECT_EQ(animator->CurrentClip()->GetName(), "spin");
  EXPECT_FALSE(animator->Play("missing"));
}

}  // namespace

namespace {

TEST_F(AnimSceneTest, TriggersPlayTheClipOfTheirNameAtTheNextStep) {
  auto* so = engine::SceneObject::Create("Button");
  auto* animator = so->AddComponent<engine::Animator>();
  animator->clips = {Clip("Normal", 1.0f, {}), Clip("Pressed", 1.0f, {})};
  Frames(1);
  animator->SetTrigger("Pressed");
  animator->SetTrigger("Pressed");  // set twice is set once
  EXPECT_EQ(animator->CurrentClip()->GetName(), "Normal");  // nothing until the animator steps
  Frames(1);
  EXPECT_EQ(animator->CurrentClip()->GetName(), "Pressed");
  EXPECT_FALSE(animator->GetTrigger("Pressed"));  // used up

  // A trigger no clip takes stays set, without holding back the ones after it.
  animator->SetTrigger("Disabled");
  animator->SetTrigger("Normal");
  Frames(1);
  EXPECT_EQ(animator->CurrentClip()->GetName(), "Normal");
  EXPECT_TRUE(animator->GetTrigger("Disabled"));
  animator->ResetTrigger("Disabled");
  EXPECT_FALSE(animator->GetTrigger("Disabled"));

  // A disabled animator keeps its triggers for later.
  animator->SetEnabled(false);
  // Stepping is what uses up triggers, so a frame while disabled leaves both the clip and the
  // trigger alone until the animator is enabled again.
  animator->SetTrigger("Pressed");
  Frames(1);
  EXPECT_EQ(animator->CurrentClip()->GetName(), "Normal");
  animator->SetEnabled(true);
  Frames(1);
  EXPECT_EQ(animator->CurrentClip()->GetName(), "Pressed");
}

}  // namespace
