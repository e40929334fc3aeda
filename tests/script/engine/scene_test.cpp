// Scene objects from Lua: hierarchy, lookups, transforms, destruction and scene loading.

#include <gmock/gmock.h>

#include "engine/scene/scene_object.h"
#include "engine_fixture.h"

namespace enginelua_test {
namespace {

using ::testing::HasSubstr;

// Builds scene objects in Lua snippets and checks them from C++. Globals set in one Run stay
// readable in the later Run and Eval calls of the same test, so a test builds its objects once and
// then probes them step by step. Calls that should fail go through ErrorOf, whose text is matched
// by substring; an empty string means no error. Work the engine puts off, such as a queued
// destruction, needs a Frame before a check can see it.
class SceneTest : public EngineLuaTest {};

TEST_F(SceneTest, HierarchyNamesAndLookups) {
  Run(R"(
    root = Engine.SceneObject("Root")
    a = Engine.SceneObject("A", root)
    b = Engine.SceneObject("B")
    b.parent = a
    c = Engine.SceneObject("C", root)
  )");
  EXPECT_EQ(Eval<std::string>("b:GetPath()"), "Root/A/B");
  EXPECT_TRUE(Eval<bool>("Engine.SceneObject.Find('Root/A/B') == b"));
  // A bare name is found at any depth: b sits two levels below Root, yet 'B' finds it as well as
  // the full path does.
  EXPECT_TRUE(Eval<bool>("Engine.SceneObject.Find('B') == b"));
  EXPECT_TRUE(Eval<bool>("root:FindChild('A/B') == b"));
  EXPECT_TRUE(Eval<bool>("Engine.SceneObject.Find('Nope') == nil"));
  EXPECT_EQ(Eval<int>("root.childCount"), 2);
  // Child positions count from 1 on the Lua side, and one past the end gives nil instead of an
  // error.
  EXPECT_TRUE(Eval<bool>("root:GetChild(1) == a and root:GetChild(2) == c and root:GetChild(3) == nil"));
  EXPECT_TRUE(Eval<bool>("root.children[2] == c and #root.children == 2"));
  EXPECT_EQ(Eval<int>("c.siblingIndex"), 2);
  // Moving c to the front shifts a to the second place; no child is replaced.
  Run("c.siblingIndex = 1");
  EXPECT_TRUE(Eval<bool>("root:GetChild(1) == c"));
  EXPECT_TRUE(Eval<bool>("b.root == root and b:IsChildOf(root) and not root:IsChildOf(b)"));
  // A nil parent turns b into a root object, so its path shrinks to its own name. It also lands
  // last among the roots, which the back() below relies on.
  Run("b:SetParent(nil)");
  EXPECT_EQ(Eval<std::string>("b:GetPath()"), "B");
  Run("b.name = 'Renamed'");
  // Reading the name through C++ shows that the script's assignment reached the engine's own
  // object.
  EXPECT_EQ(engine_->RootObjects().back()->GetName(), "Renamed");
  EXPECT_EQ(Eval<std::string>("tostring(b)"), "Engine.SceneObject (Renamed)");
  EXPECT_EQ(Eval<std::string>("b.typeName"), "Engine.SceneObject");
}

TEST_F(SceneTest, ActiveFlagsFollowTheParent) {
  Run("p = Engine.SceneObject('P'); k = Engine.SceneObject('K', p); p:SetActive(false)");
  EXPECT_FALSE(Eval<bool>("p.activeSelf"));
  // k keeps its own flag while p is off; activeInHierarchy is what combines the chain. That is why
  // turning p back on revives k without touching it.
  EXPECT_TRUE(Eval<bool>("k.activeSelf"));
  EXPECT_FALSE(Eval<bool>("k.activeInHierarchy"));
  EXPECT_TRUE(Eval<bool>("Engine.SceneObject.Find('P/K') == nil"));  // Find sees active objects only
  Run("p:SetActive(true)");
  EXPECT_TRUE(Eval<bool>("k.activeInHierarchy"));
}

TEST_F(SceneTest, TransformsThroughTheParentChain) {
  Run(R"(
    V3, Q = Engine.Vector3, Engine.Quaternion
    p = Engine.SceneObject('P')
    p.position = V3(10, 0, 0)
    p.localScale = V3(2, 2, 2)
    p.eulerAngles = V3(0, 90, 0)
    k = Engine.SceneObject('K', p)
    k.localPosition = V3(0, 0, 1)
  )");
  // The local point (0, 0, 1) is scaled by 2 to (0, 0, 2), turned 90 degrees about y to (2, 0, 0),
  // then moved by 10 to (12, 0, 0).
  EXPECT_TRUE(Eval<bool>("k.position == V3(12, 0, 0)"));
  EXPECT_TRUE(Eval<bool>("p:TransformPoint(V3(0, 0, 1)) == V3(12, 0, 0)"));
  EXPECT_TRUE(Eval<bool>("p:InverseTransformPoint(V3(12, 0, 0)) == V3(0, 0, 1)"));
  // A direction is rotated but not scaled or moved, so its length stays 1; the vector checked next
  // is scaled too and comes out 2 long.
  EXPECT_TRUE(Eval<bool>("p:TransformDirection(V3.forward) == V3.right and p.forward == V3.right"));
  EXPECT_TRUE(Eval<bool>("p:TransformVector(V3.forward) == V3(2, 0, 0)"));
  EXPECT_TRUE(Eval<bool>("k.worldScale == V3(2, 2, 2)"));
  EXPECT_TRUE(Eval<bool>("k.rotation == Q.Euler(0, 90, 0) and k.localRotation == Q.identity"));
  // This is the parent's own world position, so the local position has to come back as zero.
  Run("k.position = V3(10, 0, 0)");
  EXPECT_TRUE(Eval<bool>("k.localPosition == V3(0, 0, 0)"));
  Run("k:Translate(V3(0, 1, 0))");
  // The step counts in the parent's units: a world step of 1 under the parent's scale of 2 would
  // have read back as 0.5.
  EXPECT_TRUE(Eval<bool>("k.localPosition == V3(0, 1, 0)"));
  Run("k.localEulerAngles = V3(0, 0, 30)");
  EXPECT_NEAR(Eval<double>("k.localEulerAngles.z"), 30, 1e-4);
  // A value read from a property is a copy.
  Run("local pos = k.localPosition; pos.x = 99");
  EXPECT_TRUE(Eval<bool>("k.localPosition.x == 0"));
}

TEST_F(SceneTest, DestroyedObjectsReadAsMissingAndRefuseUse) {
  Run("a = Engine.SceneObject('A'); child = Engine.SceneObject('Child', a); Engine.Object.Destroy(a)");
  EXPECT_FALSE(Eval<bool>("Engine.Object.IsNull(a)"));  // destruction waits for the end of the frame
  Frame();
  // The child goes with its parent although Destroy was given a alone.
  EXPECT_TRUE(Eval<bool>("Engine.Object.IsNull(a) and Engine.Object.IsNull(child)"));
  EXPECT_TRUE(Eval<bool>("Engine.Object.IsNull(nil)"));
  // The message carries the class the member is reported under: name comes as Engine.Object.name,
  // while GetPath below comes as Engine.SceneObject.GetPath.
  EXPECT_THAT(ErrorOf("return a.name"), HasSubstr("Engine.Object.name: the Engine.SceneObject object is destroyed"));
  EXPECT_THAT(ErrorOf("return child:GetPath()"),
              HasSubstr("Engine.SceneObject.GetPath: the Engine.SceneObject object is destroyed"));
  EXPECT_THAT(ErrorOf("a.position = Engine.Vector3.one"), HasSubstr("Engine.SceneObject.position"));
  EXPECT_EQ(Eval<std::string>("tostring(a)"), "Engine.SceneObject (destroyed)");
  // Destroying again, or passing the dead object where a null may go, is harmless.
  EXPECT_EQ(ErrorOf("Engine.Object.Destroy(a); Engine.Object.DestroyImmediate(a)"), "");
  // A destroyed parent is an error here. Taking it for nil would quietly create X as a root
  // object.
  EXPECT_THAT(ErrorOf("Engine.SceneObject('X', a)"), HasSubstr("destroyed"));

  // The immediate form needs no Frame before the object reads as null.
  Run("b = Engine.SceneObject('B'); Engine.SceneObject.DestroyImmediate(b)");
  EXPECT_TRUE(Eval<bool>("Engine.Object.IsNull(b)"));
  // With a delay of 0.5 s, c outlives the first frame of 0.2 s and is gone after the second, at
  // 0.6 s in total.
  Run("c = Engine.SceneObject('C'); Engine.Object.Destroy(c, 0.5)");
  Frame(0.2);
  EXPECT_FALSE(Eval<bool>("Engine.Object.IsNull(c)"));
  Frame(0.4);
  EXPECT_TRUE(Eval<bool>("Engine.Object.IsNull(c)"));
}

TEST_F(SceneTest, InstantiateCopiesTheHierarchy) {
  Run(R"(
    orig = Engine.SceneObject('Orig')
    Engine.SceneObject('Leaf', orig).localPosition = Engine.Vector3(1, 2, 3)
    holder = Engine.SceneObject('Holder')
    copy = Engine.Object.Instantiate(orig, holder)
  )");
  EXPECT_TRUE(Eval<bool>("copy ~= orig and copy.parent == holder"));
  // The lookup starts at copy, so the original's Leaf cannot satisfy it; the child and its local
  // position must both have been copied.
  EXPECT_TRUE(Eval<bool>("copy:FindChild('Leaf').localPosition == Engine.Vector3(1, 2, 3)"));
}

TEST_F(SceneTest, ScenesLoadByNameAndSurvivorsStay) {
  // A scene is registered as a name and a function that creates its objects, here a single root.
  engine_->RegisterScene("Level", [] { engine::SceneObject::Create("LevelRoot"); });
  Run("keep = Engine.SceneObject('Keep'); Engine.Object.KeepAcrossSceneLoads(keep); gone = Engine.SceneObject('Gone')");
  EXPECT_TRUE(Eval<bool>("Engine.Scene.Exists('Level') and not Engine.Scene.Exists('Other')"));
  EXPECT_TRUE(Eval<bool>("Engine.Scene.Load('Level')"));
  EXPECT_EQ(Eval<std::string>("Engine.Scene.activeSceneName"), "Level");
  // The active scene name has already changed by now; the objects are checked after a frame has
  // run.
  Frame();
  EXPECT_TRUE(Eval<bool>("not Engine.Object.IsNull(keep) and Engine.Object.IsNull(gone)"));
  EXPECT_TRUE(Eval<bool>("Engine.SceneObject.Find('LevelRoot') ~= nil"));
  // The two roots are LevelRoot from the new scene and Keep, which was marked to survive.
  EXPECT_EQ(Eval<int>("#Engine.Scene.GetRootObjects()"), 2);
  // An unknown scene name gives false and raises no Lua error.
  EXPECT_FALSE(Eval<bool>("Engine.Scene.Load('Other')"));
}

TEST_F(SceneTest, WithoutAnEngineCallsFailCleanly) {
  // The engine goes away while the Lua state lives on, so the calls below reach bindings that have
  // no engine behind them.
  engine_.reset();
  EXPECT_THAT(ErrorOf("Engine.SceneObject('X')"), HasSubstr("Engine.SceneObject"));
  EXPECT_THAT(ErrorOf("Engine.Scene.Load('X')"), HasSubstr("no engine is running"));
  // A lookup answers nil without an engine, unlike creating an object or loading a scene, which
  // raise errors.
  EXPECT_TRUE(Eval<bool>("Engine.SceneObject.Find('X') == nil"));
}

}  // namespace
}  // namespace enginelua_test
