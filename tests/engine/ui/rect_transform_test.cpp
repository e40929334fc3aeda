// Layout rectangles: anchors, pivots and offsets to corners, parent resizes, direct transform
// moves, edge insets, and scene-file fields that are not finite vectors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/scene/class_registry.h"
#include "engine/scene/scene_file.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/rect_transform.h"
#include "support/engine_test.h"

namespace {

using namespace engine;

// Checks where a child rectangle ends up under a 400x200 root as its anchors, pivot, size, offsets
// and edge insets change, and when a transform is moved or scaled directly. The set-up builds a
// fresh root and child for each test, so a test may leave them in any state. Most expectations go
// through ExpectCorners, which fixes the order of the four corners. The last test leaves that pair
// alone and loads its own panel from scene text, then tries values that the loader or the field's
// setter must refuse.
class RectTransformTest : public test_support::EngineTest {
 protected:
  // A 400x200 root (pivot centre) and a child under it.
  void SetUp() override {
    EngineTest::SetUp();
    root_ = SceneObject::Create("Root");
    rootRt_ = root_->AddComponent<RectTransform>();
    rootRt_->SetSizeDelta({400, 200});
    rootRt_->SetRootSize({400, 200});
    // With both anchors at one point the parent adds nothing to the size, so the root's rectangle
    // is its size delta alone. The resize test relies on this: it grows the root through
    // SetSizeDelta and leaves the root size as it is.
    rootRt_->SetAnchorMin({0.5f, 0.5f});
    rootRt_->SetAnchorMax({0.5f, 0.5f});
    rootRt_->SetAnchoredPosition({0, 0});
    child_ = SceneObject::Create("Child", root_);
    rt_ = child_->AddComponent<RectTransform>();
  }

  // Corners come in the order bottom-left, top-left, top-right, bottom-right, so index 0 is the
  // minimum and index 2 the maximum. Only x and y are compared; z is ignored.
  static void ExpectCorners(const std::array<Vector3, 4>& c, Vector2 min, Vector2 max, const std::string& what) {
    const Vector2 want[4] = {{min.x, min.y}, {min.x, max.y}, {max.x, max.y}, {max.x, min.y}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(c[i].x, want[i].x, 1e-3) << what << " corner " << i;
      EXPECT_NEAR(c[i].y, want[i].y, 1e-3) << what << " corner " << i;
    }
  }

  SceneObject* root_ = nullptr;
  SceneObject* child_ = nullptr;
  RectTransform* rootRt_ = nullptr;
  RectTransform* rt_ = nullptr;
};

TEST_F(RectTransformTest, AnchorsPivotsAndOffsetsGiveCorners) {
  // The parent spans (-200,-100)..(200,100) in its own space.
  struct Case {
    const char* what;
    Vector2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
    Vector2 worldMin, worldMax;  // the corners in the root's space (root at the origin)
  };
  // The anchored position is measured from the anchor to the pivot. In "pivot top-right, moved"
  // the pivot lands at (10,-10) and is the top-right corner, so the minimum is (10-100, -10-50) =
  // (-90,-60). With stretched anchors the size delta is added to the anchored span: "stretched,
  // pivot corner, shifted" is 400-20 = 380 wide, starts at -200+5 = -195 and ends at 185.
  const Case cases[] = {
      {"centred point anchor", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {100, 50}, {-50, -25}, {50, 25}},
      {"pivot bottom-left", {.5f, .5f}, {.5f, .5f}, {0, 0}, {0, 0}, {100, 50}, {0, 0}, {100, 50}},
      {"pivot top-right, moved", {.5f, .5f}, {.5f, .5f}, {1, 1}, {10, -10}, {100, 50}, {-90, -60}, {10, -10}},
      {"bottom-left anchor", {0, 0}, {0, 0}, {0, 0}, {5, 6}, {10, 20}, {-195, -94}, {-185, -74}},
      {"top-right anchor", {1, 1}, {1, 1}, {1, 1}, {0, 0}, {10, 20}, {190, 80}, {200, 100}},
      {"stretched full", {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0}, {-200, -100}, {200, 100}},
      {"stretched inset 10", {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {-20, -20}, {-190, -90}, {190, 90}},
      {"stretched, pivot corner, shifted", {0, 0}, {1, 1}, {0, 0}, {5, 5}, {-20, -20}, {-195, -95}, {185, 85}},
      {"left half", {0, 0}, {.5f, 1}, {.5f, .5f}, {0, 0}, {0, 0}, {-200, -100}, {0, 100}},
      {"top strip, height 30", {0, 1}, {1, 1}, {.5f, 1}, {0, 0}, {0, 30}, {-200, 70}, {200, 100}},
  };
  for (const auto& k : cases) {
    // The same child serves all cases, so each pass sets all five properties and nothing carries
    // over from the case before.
    rt_->SetAnchorMin(k.anchorMin);
    rt_->SetAnchorMax(k.anchorMax);
    rt_->SetPivot(k.pivot);
    rt_->SetSizeDelta(k.sizeDelta);
    rt_->SetAnchoredPosition(k.anchoredPosition);
    ExpectCorners(rt_->GetWorldCorners(), k.worldMin, k.worldMax, k.what);
    Rect r = rt_->GetRect();
    // GetRect is in the child's own space with the pivot at the origin: a pivot x of 1 and a width
    // of 100 give a left edge of -100.
    EXPECT_NEAR(r.x, -k.pivot.x * r.width, 1e-3) << k.what;
    EXPECT_NEAR(r.width, k.worldMax.x - k.worldMin.x, 1e-3) << k.what;
    // Offsets are the corners relative to the anchor corners.
    Vector2 anchorLow{-200 + 400 * k.anchorMin.x, -100 + 200 * k.anchorMin.y};
    Vector2 anchorHigh{-200 + 400 * k.anchorMax.x, -100 + 200 * k.anchorMax.y};
    // For "stretched inset 10" the lower anchor corner is (-200,-100) and the rectangle starts at
    // (-190,-90), so the minimum offset is (10,10); the maximum offset is (-10,-10) in the same
    // way.
    EXPECT_NEAR(rt_->GetOffsetMin().x, k.worldMin.x - anchorLow.x, 1e-3) << k.what;
    EXPECT_NEAR(rt_->GetOffsetMin().y, k.worldMin.y - anchorLow.y, 1e-3) << k.what;
    EXPECT_NEAR(rt_->GetOffsetMax().x, k.worldMax.x - anchorHigh.x, 1e-3) << k.what;
    EXPECT_NEAR(rt_->GetOffsetMax().y, k.worldMax.y - anchorHigh.y, 1e-3) << k.what;
  }
}

TEST_F(RectTransformTest, OffsetsMoveOneEdgeEach) {
  rt_->SetAnchorMin({0, 0});
  rt_->SetAnchorMax({1, 1});
  // An off-centre pivot means that moving one edge changes both the size and the pivot's place, so
  // the setter has to adjust both to hold the opposite corner still.
  rt_->SetPivot({.25f, .75f});
  rt_->SetSizeDelta({0, 0});
  rt_->SetOffsetMin({10, 20});
  ExpectCorners(rt_->GetWorldCorners(), {-190, -80}, {200, 100}, "offsetMin");
  rt_->SetOffsetMax({-30, -40});
  ExpectCorners(rt_->GetWorldCorners(), {-190, -80}, {170, 60}, "offsetMax");
  // The size delta is the maximum offset less the minimum one: (-30-10, -40-20).
  EXPECT_EQ(rt_->GetSizeDelta(), Vector2(-40, -60));
}

TEST_F(RectTransformTest, ParentResizeKeepsAnchoredLayoutAndWorldFollowsTransform) {
  rt_->SetAnchorMin({1, 0});
  rt_->SetAnchorMax({1, 0});
  rt_->SetPivot({1, 0});
  rt_->SetSizeDelta({50, 50});
  rt_->SetAnchoredPosition({-10, 10});
  // The anchor point moves from (200,-100) to (400,-200). The pivot, which is the bottom-right
  // corner, sits (-10,10) from it at (390,-190), and the size stays 50x50 because the two anchors
  // coincide.
  rootRt_->SetSizeDelta({800, 400});  // the child stays in the bottom-right corner
  ExpectCorners(rt_->GetWorldCorners(), {340, -190}, {390, -140}, "after resize");

  // A direct move of the transform moves the anchored position by the same amount.
  Vector3 p = child_->GetLocalPosition();
  child_->SetLocalPosition({p.x - 5, p.y + 7, p.z});
  EXPECT_EQ(rt_->GetAnchoredPosition(), Vector2(-15, 17));

  // World corners go through the whole transform chain: scale and move the root.
  root_->SetLocalScale({2, 2, 1});
  root_->SetLocalPosition({1000, 0, 0});
  rootRt_->Apply();
  auto c = rt_->GetWorldCorners();
  // Read back after Apply, so the expected corners follow the position the root has now, not the
  // 1000 that was set.
  Vector3 rootPos = root_->GetLocalPosition();
  // The move above shifted the left edge from 340 to 335 and the top from -140 to -133; the root's
  // scale doubles both.
  EXPECT_NEAR(c[0].x, rootPos.x + 2 * 335, 1e-3);
  EXPECT_NEAR(c[2].y, rootPos.y + 2 * (-133), 1e-3);
}

TEST_F(RectTransformTest, SizeWithAnchorsAndInsetFromEdges) {
  rt_->SetAnchorMin({0, 0});
  rt_->SetAnchorMax({.5f, 1});
  rt_->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 150);
  rt_->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, 180);
  // The anchors span 200x200 (half the width, the full height), so sizes of 150 and 180 need
  // deltas of 150-200 = -50 and 180-200 = -20.
  EXPECT_EQ(rt_->GetSizeDelta(), Vector2(-50, -20));
  EXPECT_EQ(rt_->GetRect().Size(), Vector2(150, 180));

  struct Case {
    RectTransform::Edge edge;
    Vector2 worldMin, worldMax;
  };
  // Each edge gets an inset of 10 and a size of 30. On the right, 200-10 = 190 is the outer side
  // and 190-30 = 160 the inner one; the other axis keeps its full stretch.
  const Case cases[] = {
      {RectTransform::Edge::Left, {-190, -100}, {-160, 100}},
      {RectTransform::Edge::Right, {160, -100}, {190, 100}},
      {RectTransform::Edge::Bottom, {-200, -90}, {200, -60}},
      {RectTransform::Edge::Top, {-200, 60}, {200, 90}},
  };
  for (const auto& k : cases) {
    // The inset call changes the layout along its axis, so each edge starts again from a full
    // stretch.
    rt_->SetAnchorMin({0, 0});
    rt_->SetAnchorMax({1, 1});
    rt_->SetSizeDelta({0, 0});
    rt_->SetAnchoredPosition({0, 0});
    rt_->SetPivot({.3f, .6f});
    rt_->SetInsetAndSizeFromParentEdge(k.edge, 10, 30);
    ExpectCorners(rt_->GetWorldCorners(), k.worldMin, k.worldMax, "edge " + std::to_string(static_cast<int>(k.edge)));
  }
}

TEST_F(RectTransformTest, SceneFileFieldsAndNonFiniteValues) {
  auto roots = LoadSceneText(R"({"objects": [{"name": "Panel", "components": [{"type": "Engine.RectTransform",
      "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-20, -20], "pivot": [0, 1]}}]}]})",
                             "ui.json");
  ASSERT_EQ(roots.size(), 1u);
  auto* rt = roots[0]->GetComponent<RectTransform>();
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->GetAnchorMax(), Vector2(1, 1));
  EXPECT_EQ(rt->GetPivot(), Vector2(0, 1));

  const char* bad[] = {
      R"({"objects": [{"name": "P", "components": [{"type": "Engine.RectTransform", "fields": {"pivot": "middle"}}]}]})",
      R"({"objects": [{"name": "P", "components": [{"type": "Engine.RectTransform", "fields": {"sizeDelta": [1, "wide"]}}]}]})",
  };
  for (const char* text : bad) {
    try {
      LoadSceneText(text, "bad.json");
      // Reached only when the load did not throw. An exception of another type is not caught here
      // and fails the test as well.
      ADD_FAILURE() << "no error for " << text;
    } catch (const SceneFileError& e) {
      EXPECT_THAT(e.Field(), ::testing::HasSubstr("Engine.RectTransform.")) << text;
    }
  }
  // JSON has no NaN; a value set through the field from elsewhere (a script, a copy) is refused.
  const auto* field = ClassRegistry::Find("Engine.RectTransform")->FindField("anchoredPosition");
  ASSERT_NE(field, nullptr);
  float nan = std::numeric_limits<float>::quiet_NaN();
  // The two-dimensional field takes its value as a Vector4. The refusal has to come before
  // anything is stored, which the next line checks on the panel loaded at the start.
  EXPECT_THROW(field->set(*rt, Value(Vector4(nan, 0, 0, 0))), ValueError);
  EXPECT_FALSE(std::isnan(rt->GetAnchoredPosition().x));
}

}  // namespace
