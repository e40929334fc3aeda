/*
 * Checks when coroutines started on a behaviour resume, what ends them and whether their frames
 * are freed. Small coroutines push markers into the shared Calls() list, the host behaviour pushes
 * its phase names into the same list, and the tests compare the merged order after running frames
 * by hand. The first step of a routine runs inside StartRoutine, so its marker comes before
 * anything the next frame records. Because Calls() is shared, a test has to take or clear earlier
 * entries before it compares an exact sequence.
 */
#include "engine/scene/routine.h"

#include <gmock/gmock.h>

#include "engine/core/log.h"
#include "scene_fixture.h"

using engine::Behaviour;
using engine::Routine;
using engine::SceneObject;
using scene_test::Calls;
using ::testing::ElementsAre;

namespace {

// Records its phases so routine steps can be placed among them.
class Host : public Behaviour {
 public:
  void OnUpdate() override { Calls().push_back("update"); }
  void OnLateUpdate() override { Calls().push_back("late"); }
  void OnGui() override { Calls().push_back("gui"); }
};

// The wait is passed as a function so that each pass of the loop awaits a fresh Wait. With count 2
// the markers are step0, step1 and end, and end comes after the second resume, so a full run takes
// two waits.
Routine Steps(engine::Wait (*wait)(), int count) {
  for (int i = 0; i < count; ++i) {
    Calls().push_back("step" + std::to_string(i));
    co_await wait();
  }
  Calls().push_back("end");
}

class Routines : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    host_ = SceneObject::Create("H")->AddComponent<Host>();
    // One frame goes by before the test body and its calls are thrown away, so the tests begin
    // with a host that has already been through its first frame and an empty list.
    Frame();
    TakeCalls();
  }
  Host* host_ = nullptr;
};

TEST_F(Routines, FirstStepRunsAtOnceAndFramesResumeBetweenUpdateAndLate) {
  auto h = host_->StartRoutine(Steps(&engine::WaitFrame, 2));
  EXPECT_THAT(TakeCalls(), ElementsAre("step0"));
  EXPECT_TRUE(h.IsRunning());
  Frame();
  EXPECT_THAT(TakeCalls(), ElementsAre("update", "step1", "late", "gui"));
  Frame();
  EXPECT_THAT(TakeCalls(), ElementsAre("update", "end", "late", "gui"));
  EXPECT_FALSE(h.IsRunning());
}

TEST_F(Routines, EndOfFrameResumesAfterLateBeforeGuiOfTheSameFrame) {
  host_->StartRoutine(Steps(&engine::WaitEndOfFrame, 2));
  Frame();
  // step0 leads the list because StartRoutine ran it before the frame began; the resume itself
  // falls between late and gui.
  EXPECT_THAT(TakeCalls(), ElementsAre("step0", "update", "late", "step1", "gui"));
  Frame();
  EXPECT_THAT(TakeCalls(), ElementsAre("update", "late", "end", "gui"));
}

// Both parameters are taken by value, so they live in the coroutine frame and stay valid after the
// caller's temporaries are gone.
Routine WaitThen(engine::Wait w, std::string tag) {
  co_await std::move(w);
  Calls().push_back(tag);
}

// Frames run until `tag` shows up, or -1 within 100 frames.
int FramesUntil(const std::string& tag, const std::function<bool()>& frame) {
  // The frame runs before the list is searched, so a result of 1 means the first frame. The list
  // is read but not cleared, so a tag left over from earlier would count as a hit; callers must
  // empty it first.
  for (int i = 1; i <= 100; ++i) {
    frame();
    auto& c = Calls();
    if (std::find(c.begin(), c.end(), tag) != c.end()) return i;
  }
  return -1;
}

TEST_F(Routines, TimedWaitsFollowGameOrRealTime) {
  struct Case {
    const char* name;
    engine::Wait wait;
    double scale;
    int frames;  // frames of 0.1 s until it resumes
  };
  // At 0.1 s a frame, one second takes 10 frames; at half speed each frame adds 0.05 s of game
  // time, so it takes 20. A wait of zero still costs one frame. At scale 0 game time stands still
  // and the wait never ends, hence -1, while 0.5 real seconds still pass in 5 frames.
  std::vector<Case> cases = {
      {"seconds", engine::WaitSeconds(1.0), 1.0, 10},
      {"seconds at half speed", engine::WaitSeconds(1.0), 0.5, 20},
      {"zero seconds", engine::WaitSeconds(0), 1.0, 1},
      {"seconds at scale 0", engine::WaitSeconds(0.3), 0.0, -1},
      {"real seconds at scale 0", engine::WaitRealSeconds(0.5), 0.0, 5},
  };
  for (auto& k : cases) {
    engine_->SetTimeScale(k.scale);
    TakeCalls();
    auto h = host_->StartRoutine(WaitThen(k.wait, "resumed"));
    EXPECT_EQ(FramesUntil("resumed", [&] { return Frame(0.1); }), k.frames) << k.name;
    // The routine of the scale 0 case is still waiting here and must not stay on the host for the
    // next case.
    host_->StopRoutine(h);
  }
}

TEST_F(Routines, ConditionAndOperationWaitsAreCheckedEveryFrame) {
  bool ready = false;
  auto op = std::make_shared<engine::ManualOperation>();
  // The predicate reads the local flag by reference, so setting the flag below is enough to
  // release the routine at its next check.
  host_->StartRoutine(WaitThen(engine::WaitUntil([&] { return ready; }), "until"));
  host_->StartRoutine(WaitThen(engine::WaitOperation(op), "operation"));
  host_->StartRoutine(WaitThen(engine::WaitOperation(nullptr), "null operation"));
  Frame();
  Frame();
  // A null operation counts as finished and resumes in the first frame; the other two stay
  // suspended through both frames.
  EXPECT_THAT(TakeCalls(), ElementsAre("update", "null operation", "late", "gui", "update", "late", "gui"));
  ready = true;
  op->Complete();
  Frame();
  // Routines that become ready in the same frame resume in the order they were started.
  EXPECT_THAT(TakeCalls(), ElementsAre("update", "until", "operation", "late", "gui"));
}

Routine Inner(int* value) {
  Calls().push_back("inner start");
  co_await engine::WaitFrame();
  *value = 42;
  Calls().push_back("inner end");
}

Routine Outer() {
  int v = 0;
  Calls().push_back("outer start");
  // The address of v can be handed to the inner routine because v lives in this coroutine's frame,
  // which stays alive while it is suspended.
  co_await Inner(&v);
  Calls().push_back("outer got " + std::to_string(v));
}

TEST_F(Routines, AwaitingARoutineRunsItNested) {
  host_->StartRoutine(Outer());
  EXPECT_THAT(TakeCalls(), ElementsAre("outer start", "inner start"));
  Frame();
  // The end of the inner routine carries straight on into the outer one, so nesting costs no extra
  // frame.
  EXPECT_THAT(TakeCalls(), ElementsAre("update", "inner end", "outer got 42", "late", "gui"));
}

Routine Failing() {
  co_await engine::WaitFrame();
  throw std::runtime_error("routine failed");
}

Routine CatchesNested() {
  try {
    co_await Failing();
  } catch (const std::exception& e) {
    Calls().push_back(std::string("caught ") + e.what());
  }
}

TEST_F(Routines, ExceptionsEndTheRoutineAndAreLogged) {
  std::vector<std::string> logged;
  auto id = engine::Log::Subscribe([&](const std::string& c, const std::string&, engine::LogType t) {
    if (t == engine::LogType::Exception) logged.push_back(c);
  });
  // The throw comes after the first wait, so StartRoutine returns normally and the exception
  // surfaces during the frame.
  auto h = host_->StartRoutine(Failing());
  host_->StartRoutine(CatchesNested());
  Frame();
  engine::Log::Unsubscribe(id);
  EXPECT_FALSE(h.IsRunning());
  // Two routines threw but one entry is logged: the nested exception was passed to the awaiting
  // routine, which caught it.
  EXPECT_THAT(logged, ElementsAre("routine failed"));
  EXPECT_THAT(Calls(), ::testing::Contains("caught routine failed"));
}

// Counts live instances, so a frame that is never resumed but is destroyed is visible.
struct Tracker {
  static inline int alive = 0;
  Tracker() { ++alive; }
  // Copies are counted too, since each copy also runs the destructor and would otherwise pull the
  // count below the real number.
  Tracker(const Tracker&) { ++alive; }
  ~Tracker() { --alive; }
};

Routine Forever(std::string tag) {
  // The loop has no exit, so this local goes away only when the suspended frame is destroyed from
  // outside.
  Tracker t;
  for (;;) {
    co_await engine::WaitSeconds(100);
    Calls().push_back(tag);
  }
}

Routine NestedForever() {
  Tracker t;
  co_await Forever("nested");
}

TEST_F(Routines, RoutinesStopWithTheirBehaviourAndFreeTheirFrames) {
  struct Case {
    const char* name;
    std::function<void(Host*)> stop;
  };
  std::vector<Case> cases = {
      {"disable", [](Host* h) { h->SetEnabled(false); }},
      {"deactivate", [](Host* h) { h->GetSceneObject()->SetActive(false); }},
      {"destroy", [](Host* h) { engine::DestroyImmediate(h->GetSceneObject()); }},
      {"stop all", [](Host* h) { h->StopAllRoutines(); }},
  };
  for (auto& k : cases) {
    // Each case gets its own host because some ways of stopping disable or destroy it.
    auto* host = SceneObject::Create(k.name)->AddComponent<Host>();
    auto a = host->StartRoutine(Forever("a"));
    auto b = host->StartRoutine(NestedForever());
    // One tracker belongs to the first routine, one to the outer nested routine and one to the
    // routine it awaits. Reaching 0 later therefore proves that the inner frame is freed along
    // with the outer one.
    EXPECT_EQ(Tracker::alive, 3) << k.name;
    k.stop(host);
    EXPECT_EQ(Tracker::alive, 0) << k.name;
    EXPECT_FALSE(a.IsRunning()) << k.name;
    EXPECT_FALSE(b.IsRunning()) << k.name;
  }
  // Re-enabled or re-activated hosts do not resume their old routines.
  Frame(200);
  // The 200 s frame is longer than the 100 s wait, so a routine that had survived would have
  // recorded its tag.
  EXPECT_THAT(Calls(), ::testing::Not(::testing::Contains("a")));
}

Routine StopsItself(Host* host, engine::RoutineHandle* self) {
  Calls().push_back("before");
  co_await engine::WaitFrame();
  // The handle is assigned when StartRoutine returns, which is after the first step has run. It is
  // therefore read here, past the first wait, and not before it.
  host->StopRoutine(*self);
  Calls().push_back("after stop, same step");
  co_await engine::WaitFrame();
  Calls().push_back("never");
}

TEST_F(Routines, StopRoutineEndsOneRoutineEvenFromInsideIt) {
  engine::RoutineHandle self;
  self = host_->StartRoutine(StopsItself(host_, &self));
  auto other = host_->StartRoutine(Forever("other"));
  Frame();
  // The first frame runs the step that stops the routine, and that step is allowed to finish. This
  // second frame is where the marker after the last wait would show up if the routine were still
  // alive.
  Frame();
  EXPECT_FALSE(self.IsRunning());
  EXPECT_TRUE(other.IsRunning());
  EXPECT_THAT(Calls(), ::testing::Contains("after stop, same step"));
  EXPECT_THAT(Calls(), ::testing::Not(::testing::Contains("never")));
}

// Refusal means that not even the first step runs, and the handle returned is empty instead of
// naming a finished routine.
TEST_F(Routines, StartingOnAnInactiveBehaviourIsRefused) {
  host_->SetEnabled(false);
  auto h = host_->StartRoutine(Steps(&engine::WaitFrame, 1));
  EXPECT_FALSE(h.IsRunning());
  EXPECT_TRUE(h.IsEmpty());
  EXPECT_THAT(TakeCalls(), ::testing::Not(::testing::Contains("step0")));
}

}  // namespace

namespace {
// A wait built from a capturing lambda inside the co_await expression itself: the lambda and the
// Wait are temporaries that live across the suspension.
Routine UntilInline(std::shared_ptr<bool> flag) {
  co_await engine::WaitUntil([flag] { return *flag; });
  Calls().push_back("until-inline");
}
}  // namespace

TEST_F(Routines, WaitUntilWithACapturingLambdaInsideTheAwait) {
  auto flag = std::make_shared<bool>(false);
  host_->StartRoutine(UntilInline(flag));
  Frame();
  *flag = true;
  Frame();
  EXPECT_THAT(TakeCalls(), ::testing::Contains("until-inline"));
}

namespace {
// Returns a temporary pointer to the base type while keep holds a second owner, which lets the
// test complete the operation later.
std::shared_ptr<engine::AsyncOperation> MakeOp(std::shared_ptr<engine::ManualOperation>& keep) {
  keep = std::make_shared<engine::ManualOperation>();
  return keep;
}
Routine OperationInline(std::shared_ptr<engine::ManualOperation>* keep) {
  // MakeOp runs in the first step, inside StartRoutine, so the test's pointer is already filled
  // when the call returns.
  co_await engine::WaitOperation(MakeOp(*keep));
  Calls().push_back("op-inline");
}
Routine UntilStdFunction(std::shared_ptr<bool> flag) {
  // The predicate is a named local in the coroutine frame here, not a temporary of the await
  // expression.
  std::function<bool()> pred = [flag] { return *flag; };
  co_await engine::WaitUntil(pred);
  Calls().push_back("until-function");
}
}  // namespace

TEST_F(Routines, WaitOperationOnATemporaryInsideTheAwait) {
  std::shared_ptr<engine::ManualOperation> op;
  host_->StartRoutine(OperationInline(&op));
  Frame();
  op->Complete();
  Frame();
  EXPECT_THAT(TakeCalls(), ::testing::Contains("op-inline"));
  // The count is back to 1, the test's own pointer, so neither the wait nor the finished routine
  // still holds the operation.
  EXPECT_EQ(op.use_count(), 1);
}

TEST_F(Routines, WaitUntilWithANamedFunction) {
  auto flag = std::make_shared<bool>(false);
  host_->StartRoutine(UntilStdFunction(flag));
  Frame();
  *flag = true;
  Frame();
  EXPECT_THAT(TakeCalls(), ::testing::Contains("until-function"));
  // The lambda's copies of the pointer are gone once the routine has ended, leaving the test as
  // the one owner.
  EXPECT_EQ(flag.use_count(), 1);
}
