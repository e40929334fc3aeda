// Automatic layout: rows and columns sharing space by minimum, preferred and flexible sizes,
// alignment of what is left, grids from each corner, fitters sizing to their content (wrapped
// text included), the priority of size offers, and canvas updates laying out only what changed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <functional>
#include <memory>

#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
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

TEST_F(LayoutTest, TheHighestPriorityOfferWinsAndTheLargestAmongEquals) {
  // An image offers its sprite's 40 units at priority 0; layout elements offer at their own.
  auto* so = SceneObject::Create("Offers", root_);
  auto* rt = so->AddComponent<RectTransform>();
  auto* image = so->AddComponent<ui::Image>();
  image->sprite = Sprite::Create(std::make_shared<Texture2D>(40, 40), Rect(0, 0, 40, 40), {0.5f, 0.5f}, 100);
  auto* a = so->AddComponent<LayoutElement>();
  auto* b = so->AddComponent<LayoutElement>();
  struct Case {
    float aPreferred;
    int aPriority;
    float bPreferred;
    int bPriority;
    float preferred;
  };
  const Case cases[] = {
      {80, 1, -1, 1, 80},   // above the image
      {20, 1, -1, 1, 20},   // a smaller offer of higher priority still wins
      {20, 0, -1, 1, 40},   // equal to the image's: the larger
      {80, -1, -1, 1, 40},  // below the image's
      {-1, 5, -1, 5, 40},   // unset values offer nothing
      {10, 2, 30, 2, 30},   // two elements at one priority: the larger
      {10, 3, 30, 2, 10},
  };
  for (const Case& k : cases) {
    a->preferredWidth = k.aPreferred;
    a->layoutPriority = k.aPriority;
    b->preferredWidth = k.bPreferred;
    b->layoutPriority = k.bPriority;
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredSize(*rt, 0), k.preferred) << k.aPreferred << " at " << k.aPriority;
  }
  // A minimum of higher priority raises the preferred size with it; a disabled element offers nothing.
  a->minWidth = 60;
  EXPECT_FLOAT_EQ(LayoutUtility::GetMinSize(*rt, 0), 60);
  EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredSize(*rt, 0), 60);
  a->SetEnabled(false);
  b->SetEnabled(false);
  EXPECT_FLOAT_EQ(LayoutUtility::GetMinSize(*rt, 0), 0);
  EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredSize(*rt, 0), 40);
  EXPECT_FLOAT_EQ(LayoutUtility::GetFlexibleSize(*rt, 0), 0);
}

// A canvas with two layout roots: a row of three cells stretched over the canvas's width, and
// a column elsewhere.
class LayoutMarkTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Screen::SetSize(400, 400);
    canvas_ = SceneObject::Create("Canvas");
    canvas_->AddComponent<RectTransform>();
    canvas_->AddComponent<Canvas>();
    row_ = Group<HorizontalLayoutGroup>("Row");
    auto* rowRect = RectTransform::Of(*row_->GetSceneObject());
    rowRect->SetAnchorMin({0, 0.5f});
    rowRect->SetAnchorMax({1, 0.5f});
    rowRect->SetSizeDelta({0, 100});
    row_->childForceExpandWidth = false;
    for (int i = 0; i < 3; ++i) cells_.push_back(Cell(row_->GetSceneObject(), 50));
    column_ = Group<VerticalLayoutGroup>("Column");
    Cell(column_->GetSceneObject(), 50);
    Canvas::ForceUpdateCanvases();
  }
  void TearDown() override {
    Screen::SetSize(width_, height_);  // the screen size is process-wide
    EngineTest::TearDown();
  }
  template <class T>
  T* Group(const char* name) {
    auto* so = SceneObject::Create(name, canvas_);
    so->AddComponent<RectTransform>()->SetSizeDelta({300, 100});
    return so->AddComponent<T>();
  }
  static SceneObject* Cell(SceneObject* parent, float width) {
    auto* so = SceneObject::Create("Cell", parent);
    so->AddComponent<RectTransform>();
    so->AddComponent<LayoutElement>()->preferredWidth = width;
    so->AddComponent<ui::Image>();
    return so;
  }
  // The cell's left edge from the row's (cells are anchored to the row's left edge).
  float Left(size_t cell) const { return RectTransform::Of(*cells_[cell])->GetOffsetMin().x; }
  // Layout passes run by one canvas update.
  static uint64_t PassesOfAnUpdate() {
    const uint64_t before = LayoutRebuilder::PassCount();
    Canvas::ForceUpdateCanvases();
    return LayoutRebuilder::PassCount() - before;
  }
  SceneObject* canvas_ = nullptr;
  HorizontalLayoutGroup* row_ = nullptr;
  VerticalLayoutGroup* column_ = nullptr;
  std::vector<SceneObject*> cells_;
  int width_ = Screen::Width(), height_ = Screen::Height();
};

TEST_F(LayoutMarkTest, ACanvasUpdateLaysOutOnlyTheRootsThatChanged) {
  auto image = [this](size_t cell) { return cells_[cell]->GetComponent<ui::Image>(); };
  struct Case {
    const char* change;
    std::function<void()> apply;
    uint64_t passes;
  };
  const Case cases[] = {
      {"nothing", [] {}, 0},
      {"spacing set in C++", [this] { row_->spacing = 10; }, 1},
      {"padding and alignment",
       [this] {
         row_->padding.left = 5;
         row_->childAlignment = text::TextAnchor::UpperCenter;
       },
       1},
      {"a cell's layout element", [this] { cells_[0]->GetComponent<LayoutElement>()->preferredWidth = 70; }, 1},
      {"a cell's size delta (not controlled)",
       [this] {
         row_->childControlWidth = false;
         Canvas::ForceUpdateCanvases();
         RectTransform::Of(*cells_[1])->SetSizeDelta({90, 10});
       },
       1},
      {"a cell added", [this] { cells_.push_back(Cell(row_->GetSceneObject(), 20)); }, 1},
      {"a cell deactivated", [this] { cells_[2]->SetActive(false); }, 1},
      {"cells reordered", [this] { cells_[0]->SetSiblingIndex(1); }, 1},
      {"a cell's graphic marked dirty", [&] { image(0)->SetVerticesDirty(); }, 1},
      {"a cell's tint only", [&] { image(0)->SetTint(Color(0.5f, 0.5f, 0.5f, 1)); }, 0},
      {"a cell marked", [this] { LayoutRebuilder::MarkLayoutForRebuild(*RectTransform::Of(*cells_[1])); }, 1},
      {"an object outside any layout marked",
       [this] { LayoutRebuilder::MarkLayoutForRebuild(*RectTransform::Of(*canvas_)); }, 0},
      {"the screen resized (the row is stretched)", [] { Screen::SetSize(600, 400); }, 1},
      {"both roots changed",
       [this] {
         row_->spacing = 3;
         column_->spacing = 3;
       },
       2},
      {"a cell's graphic disabled", [&] { image(1)->SetEnabled(false); }, 1},
      {"a graphic added to a cell", [this] { cells_[1]->AddComponent<ui::RawImage>(); }, 1},
      {"the row disabled", [this] { row_->SetEnabled(false); }, 0},
      {"the row enabled again", [this] { row_->SetEnabled(true); }, 1},
  };
  for (const Case& k : cases) {
    k.apply();
    EXPECT_EQ(PassesOfAnUpdate(), k.passes) << k.change;
    EXPECT_EQ(PassesOfAnUpdate(), 0u) << "after " << k.change;  // laid out once, then left alone
  }
}

TEST_F(LayoutMarkTest, WhatChangedIsLaidOutBeforeTheFrameIsBuilt) {
  EXPECT_FLOAT_EQ(Left(1), 50);
  row_->spacing = 10;
  cells_[0]->GetComponent<LayoutElement>()->preferredWidth = 70;
  Canvas::ForceUpdateCanvases();
  EXPECT_FLOAT_EQ(Left(1), 80);
  EXPECT_FLOAT_EQ(Left(2), 140);
  // The cell's stream is built from the laid-out rectangle in the same update.
  EXPECT_FLOAT_EQ(cells_[0]->GetComponent<ui::Image>()->Mesh().vertices[2].position.x, 35);
  cells_[0]->SetActive(false);
  Canvas::ForceUpdateCanvases();
  EXPECT_FLOAT_EQ(Left(1), 0);

  // A root marked under another canvas waits for that canvas's update.
  auto* other = SceneObject::Create("Other");
  other->AddComponent<RectTransform>();
  auto* otherCanvas = other->AddComponent<Canvas>();
  auto* list = SceneObject::Create("List", other);
  list->AddComponent<RectTransform>();
  list->AddComponent<VerticalLayoutGroup>();
  otherCanvas->UpdateCanvas();
  LayoutRebuilder::MarkLayoutForRebuild(*RectTransform::Of(*list));
  const uint64_t before = LayoutRebuilder::PassCount();
  canvas_->GetComponent<Canvas>()->UpdateCanvas();
  EXPECT_EQ(LayoutRebuilder::PassCount(), before);
  otherCanvas->UpdateCanvas();
  EXPECT_EQ(LayoutRebuilder::PassCount(), before + 1);
}

}  // namespace
