// Automatic layout: rows and columns sharing space by minimum, preferred and flexible sizes,
// alignment of what is left, grids from each corner, and fitters sizing to their content
// (wrapped text included).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/scene_object.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "support/engine_test.h"

namespace {

using namespace engine;
using namespace engine::ui;

class LayoutTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    root_ = SceneObject::Create("Group");
    rt_ = root_->AddComponent<RectTransform>();
    rt_->SetRootSize({2000, 2000});
    rt_->SetSizeDelta({300, 100});
  }
  RectTransform* Child(float prefW, float prefH, float flexW = -1) {
    auto* so = SceneObject::Create("C" + std::to_string(children_.size()), root_);
    auto* rt = so->AddComponent<RectTransform>();
    auto* e = so->AddComponent<LayoutElement>();
    e->preferredWidth = prefW;
    e->preferredHeight = prefH;
    e->flexibleWidth = flexW;
    children_.push_back(rt);
    return rt;
  }
  // Left edge from the parent's left, top edge from the parent's top, width, height.
  static Vector4 Placed(const RectTransform& rt) {
    Rect p = rt.GetParentRect();
    Vector3 c0 = rt.GetLocalCorners()[0], c2 = rt.GetLocalCorners()[2];
    Vector2 pos = rt.GetAnchoredPosition();
    Vector2 anchorRef(p.x + p.width * rt.GetAnchorMin().x, p.y + p.height * rt.GetAnchorMax().y);
    float left = anchorRef.x + pos.x + c0.x - p.x;
    float top = (p.y + p.height) - (anchorRef.y + pos.y + c2.y);
    return {left, top, c2.x - c0.x, c2.y - c0.y};
  }
  void Layout() { LayoutRebuilder::ForceRebuildLayoutImmediate(*rt_); }
  SceneObject* root_ = nullptr;
  RectTransform* rt_ = nullptr;
  std::vector<RectTransform*> children_;
};

TEST_F(LayoutTest, RowSharesSpaceByPreferredThenFlexibleAndAlignsTheRest) {
  auto* g = root_->AddComponent<HorizontalLayoutGroup>();
  g->padding = {10, 10, 10, 10};
  g->spacing = 5;
  g->childForceExpandHeight = false;
  Child(50, 40);
  Child(60, 40);
  Child(70, 40);
  struct Case {
    float width;
    bool expand;
    LayoutGroup::TextAnchor align;
    std::vector<Vector2> leftAndWidth;
  };
  using A = LayoutGroup::TextAnchor;
  const float lerp = (100.0f - 30) / (210 - 30);  // squeezed between minimum and preferred
  const Case cases[] = {
      {300, false, A::UpperLeft, {{10, 50}, {65, 60}, {130, 70}}},
      {300, false, A::MiddleCenter, {{55, 50}, {110, 60}, {175, 70}}},
      {300, false, A::UpperRight, {{100, 50}, {155, 60}, {220, 70}}},
      {300, true, A::UpperLeft, {{10, 80}, {95, 90}, {190, 100}}},  // 90 left over, shared evenly
      {100, false, A::UpperLeft, {{10, 50 * lerp}, {15 + 50 * lerp, 60 * lerp}, {20 + 110 * lerp, 70 * lerp}}},
  };
  for (const Case& k : cases) {
    rt_->SetSizeDelta({k.width, 100});
    g->childForceExpandWidth = k.expand;
    g->childAlignment = k.align;
    Layout();
    for (size_t i = 0; i < children_.size(); ++i) {
      Vector4 p = Placed(*children_[i]);
      EXPECT_NEAR(p.x, k.leftAndWidth[i].x, 1e-3) << k.width << " child " << i;
      EXPECT_NEAR(p.z, k.leftAndWidth[i].y, 1e-3) << k.width << " child " << i;
      EXPECT_NEAR(p.w, 40, 1e-3) << "height of child " << i;  // the preferred height, not the row's
    }
  }
  EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredSize(*rt_, 0), 10 + 50 + 5 + 60 + 5 + 70 + 10);
  EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredSize(*rt_, 1), 10 + 40 + 10);
  // The middle-aligned row sits in the middle vertically too; a flexible child takes the rest.
  g->childAlignment = A::MiddleLeft;
  root_->Children()[1]->GetComponent<LayoutElement>()->flexibleWidth = 1;
  g->childForceExpandWidth = false;
  rt_->SetSizeDelta({300, 100});
  Layout();
  EXPECT_NEAR(Placed(*children_[1]).z, 60 + 90, 1e-3);
  EXPECT_NEAR(Placed(*children_[0]).y, 30, 1e-3);
  // An ignored or inactive child is not placed and takes no room.
  root_->Children()[0]->GetComponent<LayoutElement>()->ignoreLayout = true;
  root_->Children()[2]->SetActive(false);
  Layout();
  EXPECT_NEAR(Placed(*children_[1]).x, 10, 1e-3);
  EXPECT_NEAR(Placed(*children_[1]).z, 280, 1e-3);
}

TEST_F(LayoutTest, ColumnOfWrappedTextGrowsWithAFitter) {
  rt_->SetSizeDelta({400, 10});
  auto* g = root_->AddComponent<VerticalLayoutGroup>();
  g->spacing = 4;
  g->childForceExpandHeight = false;
  auto* fitter = root_->AddComponent<ContentSizeFitter>();
  fitter->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  std::vector<Text*> texts;
  for (int i = 0; i < 2; ++i) {
    auto* so = SceneObject::Create("T", root_);
    so->AddComponent<RectTransform>();
    auto* t = so->AddComponent<Text>();
    t->SetFontSize(20);
    t->SetText("a sentence long enough to wrap over several lines when the column is narrow");
    texts.push_back(t);
  }
  Layout();
  float wide = rt_->GetRect().height;
  EXPECT_NEAR(wide, texts[0]->GetPreferredHeight() * 2 + 4, 1e-3);
  EXPECT_NEAR(texts[0]->GetRectTransform()->GetRect().width, 400, 1e-3);  // controlled and expanded width
  rt_->SetSizeDelta({120, rt_->GetSizeDelta().y});
  Layout();
  EXPECT_GT(rt_->GetRect().height, wide);  // narrower: more lines, so taller
  EXPECT_NEAR(Placed(*texts[1]->GetRectTransform()).y, texts[0]->GetPreferredHeight() + 4, 1e-3);

  fitter->verticalFit = ContentSizeFitter::FitMode::MinSize;  // minimum of the column: spacing only
  Layout();
  EXPECT_NEAR(rt_->GetRect().height, 4, 1e-3);
}

TEST_F(LayoutTest, GridFillsCellsFromItsStartCorner) {
  auto* g = root_->AddComponent<GridLayoutGroup>();
  g->cellSize = {100, 50};
  g->spacing = {10, 10};
  rt_->SetSizeDelta({330, 200});
  for (int i = 0; i < 5; ++i) Child(-1, -1);
  struct Case {
    GridLayoutGroup::Corner corner;
    GridLayoutGroup::Axis axis;
    GridLayoutGroup::Constraint constraint;
    int count;
    Vector2 fourth;  // left, top of child 3
  };
  using C = GridLayoutGroup::Corner;
  using X = GridLayoutGroup::Axis;
  using K = GridLayoutGroup::Constraint;
  const Case cases[] = {
      {C::UpperLeft, X::Horizontal, K::Flexible, 0, {0, 60}},         // 3 columns fit
      {C::UpperRight, X::Horizontal, K::Flexible, 0, {220, 60}},
      {C::LowerLeft, X::Horizontal, K::Flexible, 0, {0, 0}},
      {C::UpperLeft, X::Horizontal, K::FixedColumnCount, 2, {110, 60}},
      {C::UpperLeft, X::Vertical, K::FixedRowCount, 2, {110, 60}},  // column by column, 2 rows
      {C::UpperLeft, X::Vertical, K::Flexible, 0, {110, 0}},  // 3 rows fit in 200: child 3 starts column 2
  };
  for (const Case& k : cases) {
    g->startCorner = k.corner;
    g->startAxis = k.axis;
    g->constraint = k.constraint;
    g->constraintCount = k.count;
    Layout();
    Vector4 p = Placed(*children_[3]);
    EXPECT_NEAR(p.x, k.fourth.x, 1e-3) << static_cast<int>(k.corner) << "/" << static_cast<int>(k.constraint);
    EXPECT_NEAR(p.y, k.fourth.y, 1e-3) << static_cast<int>(k.corner) << "/" << static_cast<int>(k.constraint);
    EXPECT_NEAR(p.z, 100, 1e-3);
    EXPECT_NEAR(p.w, 50, 1e-3);
  }
  g->constraint = K::FixedColumnCount;
  g->constraintCount = 2;
  g->startAxis = X::Horizontal;
  Layout();
  EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredSize(*rt_, 0), 210);
  EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredSize(*rt_, 1), 3 * 50 + 2 * 10);
}

}  // namespace
