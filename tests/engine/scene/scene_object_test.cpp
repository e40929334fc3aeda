/*
 * Pins down the order in which the engine calls behaviours, from creation to destruction, and how
 * scenes, lookup, transforms, component classes and cloning work on top of it. Most tests attach a
 * recorder that writes "name:hook" into the shared Calls() list, step the engine with Frame() and
 * compare the list exactly. TakeCalls() empties the list as it returns it, so each comparison
 * covers what happened since the previous one. Frames last 0.02 s, which gives one fixed update
 * per frame in the expected sequences. Much depends on whether a call is made between frames,
 * where changes such as loading a scene act at once, or inside one, where they wait for its end.
 */
#include "engine/scene/scene_object.h"

#include <gmock/gmock.h>

#include "engine/core/log.h"
#include "engine/scene/class_registry.h"
#include "scene_fixture.h"

using engine::Behaviour;
using engine::Handle;
using engine::SceneObject;
using scene_test::Calls;
using scene_test::Recorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class LifeCycle : public scene_test::SceneTest {};

TEST_F(LifeCycle, FullOrderFromCreationToDestruction) {
  SceneObject* so = SceneObject::Create("A");
  so->AddComponent<Recorder>();
  // Create and enable run inside AddComponent, without waiting for a frame, while start is held
  // until the first frame and comes ahead of the fixed update.
  EXPECT_THAT(TakeCalls(), ElementsAre("A:create", "A:enable"));
  Frame();
  EXPECT_THAT(TakeCalls(), ElementsAre("A:start", "A:fixed", "A:update", "A:late", "A:gui"));
  Frame();
  EXPECT_THAT(TakeCalls(), ElementsAre("A:fixed", "A:update", "A:late", "A:gui"));
  engine::Destroy(so);
  Frame();
  // Destroy was asked for between frames, yet the object still gets the whole next frame before
  // its disable and destroy calls.
  EXPECT_THAT(TakeCalls(), ElementsAre("A:fixed", "A:update", "A:late", "A:gui", "A:disable", "A:destroy"));
  Frame();
  EXPECT_THAT(TakeCalls(), IsEmpty());
}

// Adds a recorder named "B" to a second object during its first update.
class Spawner : public Behaviour {
 public:
  void OnUpdate() override {
    // Without this guard another B would be added in the second frame and break the expected
    // sequence.
    if (done_) return;
    done_ = true;
    SceneObject::Create("B")->AddComponent<Recorder>();
    Calls().push_back("spawned");
  }
  bool done_ = false;
};

TEST_F(LifeCycle, ComponentAddedDuringAFrameStartsNextFrame) {
  SceneObject::Create("S")->AddComponent<Spawner>();
  Frame();
  // B's create and enable come before "spawned" because they run inside AddComponent. None of its
  // frame phases follow, not even the late and gui phases that were still to come in this frame.
  EXPECT_THAT(TakeCalls(), ElementsAre("B:create", "B:enable", "spawned"));
  Frame();
  EXPECT_THAT(TakeCalls(), ElementsAre("B:start", "B:fixed", "B:update", "B:late", "B:gui"));
}

TEST_F(LifeCycle, InactiveObjectGetsCallsOnlyWhenActivated) {
  SceneObject* parent = SceneObject::Create("P");
  parent->SetActive(false);
  SceneObject* child = SceneObject::Create("C", parent);
  child->AddComponent<Recorder>();
  parent->AddComponent<Recorder>();
  Frame();
  // On an inactive object even OnCreate is held back, and an inactive parent is enough for that
  // although the child's own flag stays true.
  EXPECT_THAT(TakeCalls(), IsEmpty());
  EXPECT_FALSE(child->IsActiveInHierarchy());
  EXPECT_TRUE(child->IsActiveSelf());

  parent->SetActive(true);
  // The child's recorder was added first, but the order follows the hierarchy. Each object gets
  // both create and enable before its children get theirs.
  EXPECT_THAT(TakeCalls(), ElementsAre("P:create", "P:enable", "C:create", "C:enable"));
  Frame();
  // A phase goes through both objects before the next phase begins, so C:start comes ahead of
  // P:fixed.
  EXPECT_THAT(TakeCalls(), ElementsAre("P:start", "C:start", "P:fixed", "C:fixed", "P:update", "C:update", "P:late",
                                       "C:late", "P:gui", "C:gui"));
  parent->SetActive(false);
  EXPECT_THAT(TakeCalls(), ElementsAre("P:disable", "C:disable"));
  parent->SetActive(true);
  EXPECT_THAT(TakeCalls(), ElementsAre("P:enable", "C:enable"));  // created and started once only
  Frame();
  EXPECT_THAT(TakeCalls(),
              ElementsAre("P:fixed", "C:fixed", "P:update", "C:update", "P:late", "C:late", "P:gui", "C:gui"));
}

TEST_F(LifeCycle, DisabledBeforeFirstFrameIsNotStartedUntilEnabled) {
  SceneObject* so = SceneObject::Create("D");
  auto* r = so->AddComponent<Recorder>();
  r->SetEnabled(false);
  // AddComponent already ran create and enable before the component was disabled, so those two
  // calls are still recorded.
  EXPECT_THAT(TakeCalls(), ElementsAre("D:create", "D:enable", "D:disable"));
  Frame();
  Frame();
  EXPECT_THAT(TakeCalls(), IsEmpty());
  r->SetEnabled(true);
  EXPECT_THAT(TakeCalls(), ElementsAre("D:enable"));
  Frame();
  // Start was still owed from before, so it runs in the first frame after enabling and not inside
  // SetEnabled.
  EXPECT_THAT(TakeCalls(), ElementsAre("D:start", "D:fixed", "D:update", "D:late", "D:gui"));
}

TEST_F(LifeCycle, DestroyCallsOnlyWhatMatchesTheState) {
  // Never active: never created, so no destroy call.
  SceneObject* hidden = SceneObject::Create("N");
  hidden->SetActive(false);
  hidden->AddComponent<Recorder>();
  engine::DestroyImmediate(hidden);
  // Created but disabled: destroy without disable.
  SceneObject* off = SceneObject::Create("O");
  off->AddComponent<Recorder>()->SetEnabled(false);
  TakeCalls();
  engine::DestroyImmediate(off);
  // Disable already ran when the component was switched off, so it is not repeated on destruction.
  EXPECT_THAT(TakeCalls(), ElementsAre("O:destroy"));
  // Destroying a single component leaves the object.
  SceneObject* keep = SceneObject::Create("K");
  auto* rec = keep->AddComponent<Recorder>();
  TakeCalls();
  engine::DestroyImmediate(rec);
  // An enabled component is disabled before it is destroyed, even when it is removed alone.
  EXPECT_THAT(TakeCalls(), ElementsAre("K:disable", "K:destroy"));
  EXPECT_FALSE(keep->IsDestroyed());
  EXPECT_EQ(keep->GetComponent<Recorder>(), nullptr);
}

TEST_F(LifeCycle, DestroyIsDeferredToTheEndOfTheFrameAndHonoursDelay) {
  SceneObject* a = SceneObject::Create("A");
  SceneObject* b = SceneObject::Create("B");
  Handle<SceneObject> ha(a), hb(b);
  engine::Destroy(a);
  // The delay is measured in game time. The first frame below brings it to 0.02 s, and 48 more
  // bring it to 0.98 s, still short of 1.0.
  engine::Destroy(b, 1.0);
  EXPECT_FALSE(ha.IsNull());  // still there until the frame ends
  Frame();
  EXPECT_TRUE(ha.IsNull());
  EXPECT_FALSE(hb.IsNull());
  for (int i = 0; i < 48; ++i) Frame();  // 0.98 s of game time
  EXPECT_FALSE(hb.IsNull());
  // The fiftieth frame reaches 50 x 0.02 = 1.0 s, and b goes at its end.
  Frame();
  EXPECT_TRUE(hb.IsNull());
}

TEST_F(LifeCycle, DestroyingAParentTakesItsChildrenAndOtherObjectsWaitForTheFrameEnd) {
  SceneObject* parent = SceneObject::Create("P");
  SceneObject* child = SceneObject::Create("C", parent);
  child->AddComponent<Recorder>();
  parent->AddComponent<Recorder>();
  Handle<SceneObject> hc(child);
  auto asset = std::make_shared<engine::Object>("texture");
  TakeCalls();
  engine::DestroyImmediate(parent);
  // Destruction makes two passes over the tree, parent first in each: both disables are done
  // before the first destroy, so a disable hook still finds the whole tree undestroyed.
  EXPECT_THAT(TakeCalls(), ElementsAre("P:disable", "C:disable", "P:destroy", "C:destroy"));
  EXPECT_TRUE(hc.IsNull());
  EXPECT_TRUE(engine_->RootObjects().empty());
  // A plain engine object outside the scene is also marked at the end of the frame. The shared
  // pointer keeps its memory alive, so its state can still be asked afterwards.
  engine::Destroy(asset.get());
  EXPECT_FALSE(asset->IsDestroyed());
  Frame();
  EXPECT_TRUE(asset->IsDestroyed());
}

// Destroys its own object from inside OnUpdate and keeps using itself afterwards.
class SelfDestroyer : public Behaviour {
 public:
  void OnUpdate() override {
    engine::DestroyImmediate(GetSceneObject());
    // Reads and writes the component after its object was destroyed. The engine must therefore
    // keep the memory until the hook returns, even though the object already counts as destroyed.
    after = IsDestroyed();
  }
  bool after = false;
};

TEST_F(LifeCycle, ImmediateSelfDestroyInsideAHookIsSafe) {
  SceneObject* so = SceneObject::Create("X");
  Handle<SelfDestroyer> h(so->AddComponent<SelfDestroyer>());
  // This recorder shares the object that is destroyed during update, so it gets its destroy call
  // and no late phase. The one on Y shows that the rest of the frame goes on for other objects.
  so->AddComponent<Recorder>();
  SceneObject::Create("Y")->AddComponent<Recorder>();
  Frame();
  EXPECT_TRUE(h.IsNull());
  auto calls = TakeCalls();
  EXPECT_THAT(calls, ::testing::Contains("X:destroy"));
  EXPECT_THAT(calls, ::testing::Contains("Y:gui"));
  EXPECT_THAT(calls, ::testing::Not(::testing::Contains("X:late")));
}

class Thrower : public Behaviour {
 public:
  void OnUpdate() override { throw std::runtime_error("boom in update"); }
};

TEST_F(LifeCycle, AnExceptionInAHookIsLoggedAndTheFrameGoesOn) {
  std::vector<std::string> logged;
  auto id = engine::Log::Subscribe([&](const std::string& c, const std::string&, engine::LogType t) {
    if (t == engine::LogType::Exception) logged.push_back(c);
  });
  SceneObject::Create("T")->AddComponent<Thrower>();
  // Added after the thrower, so that its update comes after the exception and would be missing if
  // the throw had cut the phase short.
  SceneObject::Create("R")->AddComponent<Recorder>();
  TakeCalls();
  Frame();
  // The listener writes into a local vector by reference, so it must be removed before the test
  // returns.
  engine::Log::Unsubscribe(id);
  EXPECT_THAT(TakeCalls(), ElementsAre("R:start", "R:fixed", "R:update", "R:late", "R:gui"));
  // One frame gives one entry: the exception is logged once for the call that threw it.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_THAT(logged[0], ::testing::HasSubstr("boom in update"));
}

class OnlyLate : public Behaviour {
 public:
  void OnLateUpdate() override { ++lates; }
  int lates = 0;
};

class PrivateUpdate : public Behaviour {
  // The override is private and empty on purpose: overriding the hook is what counts, not whether
  // it can be reached from outside or does anything.
  void OnUpdate() override {}
};

TEST_F(LifeCycle, OnlyOverriddenHooksJoinThePhaseLists) {
  // The mask is worked out from the type at compile time, so a mistake in it stops the build
  // instead of failing at run time.
  static_assert(engine::HookMaskOf<PrivateUpdate>() == engine::kHookUpdate);
  static_assert(engine::HookMaskOf<OnlyLate>() == engine::kHookLateUpdate);
  static_assert(engine::HookMaskOf<Recorder>() == engine::kAllHooks);
  auto* b = SceneObject::Create("L")->AddComponent<OnlyLate>();
  Frame();
  // The object is active and has a behaviour, yet the update list stays empty, so a hook that is
  // not overridden costs no call per frame.
  EXPECT_EQ(engine_->UpdateListSize(), 0u);
  EXPECT_EQ(b->lates, 1);
}

TEST_F(LifeCycle, ApplicationNotificationsReachBehaviours) {
  SceneObject::Create("A")->AddComponent<Recorder>();
  SceneObject* off = SceneObject::Create("Off");
  off->AddComponent<Recorder>();
  // Switched off after its recorder was created, so the missing Off entries below come from being
  // inactive and not from never having existed.
  off->SetActive(false);
  int quits = 0;
  engine::Application::SubscribeQuit([&] {
    ++quits;
    Calls().push_back("listener:quit");
  });
  TakeCalls();
  engine::Application::RaiseFocus(false);
  engine::Application::RaisePause(true);
  // Raised on the test's own thread, focus and pause arrive at once, without a frame.
  EXPECT_THAT(TakeCalls(), ElementsAre("A:focus:0", "A:pause:1"));

  // Quitting only takes effect at the end of the next frame: its phases still run in full, then
  // the quit calls follow, and Frame() returns false.
  engine::Application::Quit();
  EXPECT_FALSE(Frame());
  // Quit reaches the listeners before the behaviours, whose OnQuit tears down.
  EXPECT_THAT(TakeCalls(), ElementsAre("A:start", "A:fixed", "A:update", "A:late", "A:gui", "listener:quit", "A:quit"));
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(engine_->HasEnded());
  // Once the engine has ended, a further frame is refused with the same false result.
  EXPECT_FALSE(Frame());
}

TEST_F(LifeCycle, NotificationsFromAnotherThreadArriveAtTheNextFrame) {
  SceneObject::Create("A")->AddComponent<Recorder>();
  std::string link;
  engine::Application::SubscribeDeepLink([&](const std::string& url) { link = url; });
  // The join guarantees that both notifications have been raised before the checks, so the still
  // empty link shows that they are queued and not merely late.
  std::thread([] {
    engine::Application::RaiseFocus(true);
    engine::Application::RaiseDeepLink("game://open?id=7");
  }).join();
  EXPECT_TRUE(link.empty());
  TakeCalls();
  Frame();
  EXPECT_EQ(link, "game://open?id=7");
  EXPECT_EQ(engine::Application::AbsoluteURL(), "game://open?id=7");
  // The queued focus call is delivered at the top of the frame, ahead of even the start phase.
  EXPECT_THAT(TakeCalls(), ElementsAre("A:focus:1", "A:start", "A:fixed", "A:update", "A:late", "A:gui"));
}

// ---------------------------------------------------------------- scenes, find, hierarchy

class Scenes : public scene_test::SceneTest {};

TEST_F(Scenes, LoadingASceneReplacesAllButSurvivors) {
  engine_->RegisterScene("first", [] {
    SceneObject::Create("Level1")->AddComponent<Recorder>();
    SceneObject* keep = SceneObject::Create("Keep");
    SceneObject::Create("KeepChild", keep);
    // Marking the root is enough: KeepChild survives with it, as the lookup by path below
    // confirms.
    engine::KeepAcrossSceneLoads(keep);
  });
  engine_->RegisterScene("second", [] { SceneObject::Create("Level2"); });
  ASSERT_TRUE(engine_->LoadScene("first"));
  Handle<SceneObject> level1(SceneObject::Find("Level1"));
  Handle<SceneObject> keep(SceneObject::Find("Keep"));
  ASSERT_FALSE(level1.IsNull());
  TakeCalls();
  // Called between frames, so the old scene is torn down and the new one built before the call
  // returns.
  ASSERT_TRUE(engine_->LoadScene("second"));
  EXPECT_THAT(TakeCalls(), ElementsAre("Level1:disable", "Level1:destroy"));
  EXPECT_TRUE(level1.IsNull());
  EXPECT_FALSE(keep.IsNull());
  EXPECT_NE(SceneObject::Find("Keep/KeepChild"), nullptr);
  EXPECT_NE(SceneObject::Find("Level2"), nullptr);
  EXPECT_EQ(engine_->ActiveSceneName(), "second");
  // An unknown name returns false before anything is torn down, and Level2 is still there
  // afterwards.
  EXPECT_FALSE(engine_->LoadScene("missing"));
  EXPECT_NE(SceneObject::Find("Level2"), nullptr);
}

class SceneLoader : public Behaviour {
 public:
  void OnUpdate() override {
    // Asks for the load in the middle of the update phase. The flag keeps it to a single request
    // per component.
    if (!asked) GetSceneObject()->GetEngine().LoadScene("next");
    asked = true;
  }
  bool asked = false;
};

TEST_F(Scenes, LoadingFromInsideAFrameHappensAtItsEnd) {
  engine_->RegisterScene("next", [] { SceneObject::Create("Next"); });
  SceneObject* s = SceneObject::Create("S");
  s->AddComponent<SceneLoader>();
  s->AddComponent<Recorder>();
  TakeCalls();
  Frame();
  // The object still gets its late and gui calls after asking for the load; it is disabled and
  // destroyed when the frame is over, and then the next scene is built.
  EXPECT_THAT(TakeCalls(), ElementsAre("S:start", "S:fixed", "S:update", "S:late", "S:gui", "S:disable", "S:destroy"));
  EXPECT_NE(SceneObject::Find("Next"), nullptr);
}

TEST_F(Scenes, FindByNameAndPath) {
  SceneObject* root = SceneObject::Create("UI");
  SceneObject* panel = SceneObject::Create("Panel", root);
  SceneObject* button = SceneObject::Create("Button", panel);
  SceneObject* other = SceneObject::Create("Button");
  // Two objects share this name. The search goes down through UI before it looks at the second
  // root, so the nested one wins.
  EXPECT_EQ(SceneObject::Find("Button"), button);  // depth first, roots in order
  EXPECT_EQ(SceneObject::Find("UI/Panel/Button"), button);
  EXPECT_EQ(SceneObject::Find("/UI/Panel"), panel);
  EXPECT_EQ(SceneObject::Find("Panel/Button"), nullptr);  // paths start at a root
  EXPECT_EQ(root->FindChild("Panel/Button"), button);
  EXPECT_EQ(button->GetPath(), "UI/Panel/Button");
  panel->SetActive(false);
  EXPECT_EQ(SceneObject::Find("Button"), other);  // inactive objects are not found
  EXPECT_EQ(SceneObject::Find("UI/Panel/Button"), nullptr);
  // FindChild ignores activity, unlike the scene-wide Find, so it is the way to reach parts of a
  // tree that is switched off.
  EXPECT_EQ(root->FindChild("Panel/Button"), button);
  other->SetObjectFlags(engine::ObjectFlags::HiddenNotSaved);
  // The combined value contains the NotSaved bit, so testing for that one flag succeeds.
  EXPECT_TRUE(engine::HasFlag(other->GetObjectFlags(), engine::ObjectFlags::NotSaved));
}

TEST_F(Scenes, TransformHierarchyComposesAndKeepsWorldOnReparent) {
  SceneObject* parent = SceneObject::Create("P");
  parent->SetLocalPosition({10, 0, 0});
  parent->SetLocalRotation(engine::Quaternion::FromEuler(0, 0, 90));
  parent->SetLocalScale({2, 2, 2});
  SceneObject* child = SceneObject::Create("C", parent);
  child->SetLocalPosition({1, 0, 0});
  // The parent's scale, rotation and position apply in that order: (1, 0, 0) doubles to (2, 0, 0),
  // a quarter turn about z makes it (0, 2, 0), and adding (10, 0, 0) gives (10, 2, 0).
  EXPECT_TRUE(engine::ApproxEqual(child->GetPosition(), {10, 2, 0}, 1e-4f));
  EXPECT_TRUE(engine::ApproxEqual(child->GetWorldScale(), {2, 2, 2}));
  // By default the world pose is kept, so the local values are rewritten: with no parent left, the
  // child itself takes on the scale of 2 and the 90 degree turn.
  child->SetParent(nullptr);
  EXPECT_TRUE(engine::ApproxEqual(child->GetPosition(), {10, 2, 0}, 1e-4f));
  EXPECT_TRUE(engine::ApproxEqual(child->GetLocalScale(), {2, 2, 2}, 1e-4f));
  EXPECT_TRUE(engine::ApproxEqual(child->GetEulerAngles(), {0, 0, 90}, 1e-3f));
  // With false the local values are kept instead. The position (10, 2, 0) is now read relative to
  // the parent, so the child moves in the world.
  child->SetParent(parent, false);
  EXPECT_TRUE(engine::ApproxEqual(child->GetLocalPosition(), {10, 2, 0}, 1e-4f));
  parent->SetParent(child);  // a cycle is refused
  EXPECT_EQ(parent->GetParent(), nullptr);
}

TEST_F(Scenes, ReparentingUnderAnInactiveObjectDisables) {
  SceneObject* off = SceneObject::Create("Off");
  off->SetActive(false);
  SceneObject* so = SceneObject::Create("M");
  so->AddComponent<Recorder>();
  TakeCalls();
  so->SetParent(off);
  // Moving under an inactive parent has the same effect as deactivating the object: it is disabled
  // at once but not destroyed, and moving it back enables it without a second create.
  EXPECT_THAT(TakeCalls(), ElementsAre("M:disable"));
  so->SetParent(nullptr);
  EXPECT_THAT(TakeCalls(), ElementsAre("M:enable"));
}

// ---------------------------------------------------------------- components by class, cloning

class Target : public Behaviour {
 public:
  std::string label;
  int count = 0;
  Handle<SceneObject> buddy;
  Handle<Target> peer;
  // The label goes into the record so that a test can see whether the field was already filled
  // when the hook ran.
  void OnCreate() override { Calls().push_back(GetName() + ":create:" + label); }
};

// Registers the class under a name, so components can be added and looked up by text as well as by
// type.
const engine::ClassRegistration kTargetClass = engine::Describe<Target>("Test.Target")
                                                   .Field("label", &Target::label)
                                                   .Field("count", &Target::count)
                                                   .Field("buddy", &Target::buddy)
                                                   .Field("peer", &Target::peer);

TEST_F(Scenes, ComponentsByClassName) {
  SceneObject* so = SceneObject::Create("O");
  auto* t = static_cast<Target*>(so->AddComponent("Test.Target"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(so->GetComponent("Test.Target"), t);
  // A lookup by the base class name also finds components of a derived class.
  EXPECT_EQ(so->GetComponent("Engine.Behaviour"), t);
  EXPECT_EQ(so->GetComponent<Target>(), t);
  EXPECT_EQ(t->GetTypeName(), "Test.Target");
  // An unknown class name gives a null result and adds nothing.
  EXPECT_EQ(so->AddComponent("Test.Missing"), nullptr);
  // The same class may be added twice to one object; the count of two below includes this one.
  EXPECT_NE(engine::AddComponent(so, "Test.Target"), nullptr);
  EXPECT_EQ(so->GetComponents<Target>().size(), 2u);
  EXPECT_EQ(so->GetComponent("Test.Missing"), nullptr);
}

TEST_F(Scenes, InstantiateCopiesFieldsChildrenAndRemapsInnerReferences) {
  SceneObject* outside = SceneObject::Create("Outside");
  SceneObject* proto = SceneObject::Create("Proto");
  // The original is kept inactive while its fields are set, which holds back its OnCreate until
  // the values are in place.
  proto->SetActive(false);
  SceneObject* inner = SceneObject::Create("Inner", proto);
  auto* t = proto->AddComponent<Target>();
  t->label = "hello";
  t->count = 3;
  // Three kinds of reference are set up: from the root down to a child inside the tree, from that
  // child to an object outside it, and from the child back up to a component on the root.
  t->buddy = Handle<SceneObject>(inner);
  auto* it = inner->AddComponent<Target>();
  it->buddy = Handle<SceneObject>(outside);
  it->peer = Handle<Target>(t);
  // The copy takes over the active state, so the original must be active for the copy's create
  // calls to run inside Instantiate. The original's own calls are thrown away on the next line.
  proto->SetActive(true);
  TakeCalls();

  SceneObject* copy = engine::Instantiate(proto);
  ASSERT_NE(copy, nullptr);
  // The copies keep the names of their originals. The inner label was never set, so nothing
  // follows its last colon.
  EXPECT_THAT(TakeCalls(), ElementsAre("Proto:create:hello", "Inner:create:"));  // fields set before OnCreate
  auto* ct = copy->GetComponent<Target>();
  ASSERT_NE(ct, nullptr);
  EXPECT_NE(ct, t);
  EXPECT_EQ(ct->count, 3);
  SceneObject* cinner = copy->FindChild("Inner");
  ASSERT_NE(cinner, nullptr);
  EXPECT_EQ(ct->buddy.Get(), cinner);                               // inside: the copy
  EXPECT_EQ(cinner->GetComponent<Target>()->buddy.Get(), outside);  // outside: unchanged
  // Component handles are remapped like object handles: the inner peer leads to the copied
  // component, although the link runs upward from child to root.
  EXPECT_EQ(cinner->GetComponent<Target>()->peer.Get(), ct);
}

}  // namespace
