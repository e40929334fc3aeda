// Scrollbars driven by synthetic pointers and keys (handle drags, paging presses on the track,
// steps, directions), and the scroll rectangle's scrollbars: both ways in step with the content,
// the visibility modes and the room an expanding viewport gives them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/scroll_rect.h"
#include "engine/ui/scrollbar.h"
#include "ui_fixture.h"

namespace {

using namespace ui_test;
using ui::ScrollRect;
using ui::Scrollbar;

class ScrollbarTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // 200 x 40 over screen x 100..300; the handle a quarter of it (50 px).
    bar_ = Bar(nullptr, {0, 0}, {200, 40}, Scrollbar::Direction::LeftToRight);
    bar_->SetSize(0.25f);
    bar_->onValueChanged.AddListener([this](float v) { values_.push_back(v); });
    Frame();
  }
  // A scrollbar with its track box at `centre`, and a handle in a sliding area that fills it.
  Scrollbar* Bar(SceneObject* parent, Vector2 centre, Vector2 size, Scrollbar::Direction direction) {
    SceneObject* so = Element("Bar", parent, centre, size);
    auto* bar = so->AddComponent<Scrollbar>();
    SceneObject* handle = Stretched("Handle", Stretched("Sliding Area", so, true), true);
    bar->handleRect = Handle<RectTransform>(handle->GetComponent<RectTransform>());
    bar->direction = direction;
    bar->UpdateVisuals();
    return bar;
  }
  RectTransform* HandleRect() const { return bar_->handleRect.Get(); }
  void Key(KeyCode k) {
    Step([k](events::SyntheticInput& in) { in.keysDown.push_back(k); });
  }
  Scrollbar* bar_ = nullptr;
  std::vector<float> values_;
};

TEST_F(ScrollbarTest, DraggingTheHandleKeepsTheGrabPointUnderThePointer) {
  Press(0, {110, 200});  // 15 px left of the handle's centre (screen x 100..150)
  EXPECT_EQ(bar_->GetValue(), 0);  // a press on the handle does not page
  Move(0, {185, 200});             // 75 px on: half of the 150 px the handle can travel
  EXPECT_NEAR(bar_->GetValue(), 0.5f, 1e-5);
  EXPECT_NEAR(HandleRect()->GetAnchorMin().x, 0.375f, 1e-5);
  EXPECT_NEAR(HandleRect()->GetAnchorMax().x, 0.625f, 1e-5);
  Move(0, {500, 200});
  EXPECT_EQ(bar_->GetValue(), 1);
  Move(0, {0, 200});
  EXPECT_EQ(bar_->GetValue(), 0);
  Release(0);
  EXPECT_EQ(values_, (std::vector<float>{0.5f, 1, 0}));
}

TEST_F(ScrollbarTest, PressOnTheTrackPagesEachFrameUntilTheHandleReachesIt) {
  Press(0, {280, 200});
  EXPECT_EQ(bar_->GetValue(), 0.25f);  // a page toward the press at once
  Frame();
  EXPECT_EQ(bar_->GetValue(), 0.5f);
  Frame();
  Frame();
  Frame();
  EXPECT_EQ(bar_->GetValue(), 1);  // the handle (250..300) covers the press: no further
  Release(0);
  Press(0, {110, 200});  // below the handle: pages down, stops when released
  Release(0);
  Frame();
  EXPECT_EQ(bar_->GetValue(), 0.75f);
  EXPECT_EQ(values_, (std::vector<float>{0.25f, 0.5f, 0.75f, 1, 0.75f}));

  // A press that turns into a drag stops paging: the handle's centre follows the pointer.
  bar_->SetValueWithoutNotify(0);
  Press(0, {200, 200});
  EXPECT_EQ(bar_->GetValue(), 0.25f);  // the handle at 137.5..187.5
  Move(0, {201, 200});
  const float dragged = 76.0f / 150;
  EXPECT_NEAR(bar_->GetValue(), dragged, 1e-5);
  Frame();
  EXPECT_NEAR(bar_->GetValue(), dragged, 1e-5);
  Release(0);
}

TEST_F(ScrollbarTest, StepsDirectionsAndKeys) {
  struct Case {
    Scrollbar::Direction direction;
    float value, size;
    int steps;
    float read;          // the value read back
    float lo, hi;        // the handle's anchors along the axis
  };
  const Case cases[] = {
      {Scrollbar::Direction::LeftToRight, 0.3f, 0.2f, 0, 0.3f, 0.24f, 0.44f},
      {Scrollbar::Direction::RightToLeft, 0, 0.2f, 0, 0, 0.8f, 1},
      {Scrollbar::Direction::BottomToTop, 1, 0.5f, 0, 1, 0.5f, 1},
      {Scrollbar::Direction::TopToBottom, 0.25f, 0.6f, 0, 0.25f, 0.3f, 0.9f},
      {Scrollbar::Direction::LeftToRight, 0.3f, 0.2f, 5, 0.25f, 0.2f, 0.4f},  // five steps: 0, .25, .5...
      {Scrollbar::Direction::LeftToRight, 0.3f, 0, 2, 0, 0, 0},
      {Scrollbar::Direction::LeftToRight, 7, 3, 0, 1, 0, 1},  // clamped
  };
  for (const Case& c : cases) {
    bar_->direction = c.direction;
    bar_->SetNumberOfSteps(c.steps);
    bar_->SetSize(c.size);
    bar_->SetValueWithoutNotify(c.value);
    bar_->UpdateVisuals();
    const int axis = c.direction == Scrollbar::Direction::LeftToRight || c.direction == Scrollbar::Direction::RightToLeft ? 0 : 1;
    const Vector2 lo = HandleRect()->GetAnchorMin(), hi = HandleRect()->GetAnchorMax();
    EXPECT_NEAR(bar_->GetValue(), c.read, 1e-5) << int(c.direction) << " " << c.value;
    EXPECT_NEAR(axis == 0 ? lo.x : lo.y, c.lo, 1e-5) << int(c.direction) << " " << c.value;
    EXPECT_NEAR(axis == 0 ? hi.x : hi.y, c.hi, 1e-5) << int(c.direction) << " " << c.value;
    EXPECT_EQ(axis == 0 ? lo.y : lo.x, 0);  // across: the whole track
    EXPECT_EQ(axis == 0 ? hi.y : hi.x, 1);
  }

  // Arrows along the axis step by a tenth, or one step; reversed bars the other way.
  bar_->direction = Scrollbar::Direction::LeftToRight;
  bar_->SetNumberOfSteps(0);
  bar_->SetValue(0.5f);
  bar_->Select();
  values_.clear();
  Key(KeyCode::RightArrow);
  EXPECT_NEAR(bar_->GetValue(), 0.6f, 1e-5);
  bar_->SetNumberOfSteps(3);
  Key(KeyCode::LeftArrow);
  EXPECT_EQ(bar_->GetValue(), 0);  // three steps: 0.6 reads 0.5, and a step down is 0
  bar_->direction = Scrollbar::Direction::RightToLeft;
  Key(KeyCode::LeftArrow);
  EXPECT_EQ(bar_->GetValue(), 0.5f);
  EXPECT_EQ(values_.size(), 3u);

  // NaN keeps the value and the size; an unchanged value notifies nobody.
  values_.clear();
  bar_->SetValue(NAN);
  bar_->SetSize(NAN);
  bar_->SetValue(0.5f);
  bar_->SetNumberOfSteps(-4);
  EXPECT_EQ(bar_->GetNumberOfSteps(), 0);
  EXPECT_EQ(bar_->GetValue(), 0.5f);
  EXPECT_EQ(bar_->GetSize(), 1);
  EXPECT_TRUE(values_.empty());
}

class ScrollRectBarsTest : public ScrollbarTest {
 protected:
  void SetUp() override {
    ScrollbarTest::SetUp();
    Destroy(bar_->GetSceneObject());
    // A 200 x 200 scroll rectangle over screen 100..300 with a viewport child and content 1000
    // high hanging from the viewport's top: y = 0 shows the top, y = 800 the bottom.
    SceneObject* root = Element("Scroll View", nullptr, {0, 0}, {200, 200});
    scroll_ = root->AddComponent<ScrollRect>();
    SceneObject* view = Stretched("Viewport", root, true);
    view->GetComponent<RectTransform>()->SetPivot({0, 1});
    SceneObject* content = SceneObject::Create("Content", view);
    content_ = content->AddComponent<RectTransform>();
    content_->SetAnchorMin({0, 1});
    content_->SetAnchorMax({1, 1});
    content_->SetPivot({0, 1});
    content_->SetSizeDelta({0, 1000});
    scroll_->viewport = Handle<RectTransform>(view->GetComponent<RectTransform>());
    scroll_->content = Handle<RectTransform>(content_);
    // A vertical bar 20 wide along the right edge; a horizontal one 20 high along the bottom.
    vbar_ = Bar(root, {0, 0}, {20, 0}, Scrollbar::Direction::BottomToTop);
    auto* vrt = vbar_->GetSceneObject()->GetComponent<RectTransform>();
    vrt->SetAnchorMin({1, 0});
    vrt->SetAnchorMax({1, 1});
    vrt->SetPivot({1, 1});
    hbar_ = Bar(root, {0, 0}, {0, 20}, Scrollbar::Direction::LeftToRight);
    auto* hrt = hbar_->GetSceneObject()->GetComponent<RectTransform>();
    hrt->SetAnchorMin({0, 0});
    hrt->SetAnchorMax({1, 0});
    hrt->SetPivot({0, 0});
    scroll_->SetVerticalScrollbar(vbar_);
    scroll_->onValueChanged.AddListener([this](Vector2 p) { changes_.push_back(p); });
    Frame();
  }
  float Y() const { return content_->GetAnchoredPosition().y; }
  RectTransform* View() const { return scroll_->viewport.Get(); }

  ScrollRect* scroll_ = nullptr;
  RectTransform* content_ = nullptr;
  Scrollbar *vbar_ = nullptr, *hbar_ = nullptr;
  std::vector<Vector2> changes_;
};

TEST_F(ScrollRectBarsTest, BarAndContentFollowEachOther) {
  EXPECT_NEAR(vbar_->GetSize(), 0.2f, 1e-5);  // 200 of 1000 in view
  EXPECT_EQ(vbar_->GetValue(), 1);             // the top
  std::vector<float> barValues;
  vbar_->onValueChanged.AddListener([&](float v) { barValues.push_back(v); });

  // The bar moved by its user: the content follows, and the list tells its listeners after the
  // frame's updates (once: setting the bar from the content does not echo back).
  vbar_->SetValue(0.25f);
  EXPECT_NEAR(Y(), 600, 0.02);
  Frame();
  ASSERT_EQ(changes_.size(), 1u);
  EXPECT_NEAR(changes_[0].y, 0.25f, 1e-4);
  EXPECT_EQ(barValues.size(), 1u);

  // The content moved by a drag: the bar follows each frame.
  Press(0, {200, 200});
  for (int i = 1; i <= 5; ++i) Move(0, {200, 200 - 20.0f * i});  // down: the content toward its top
  EXPECT_NEAR(vbar_->GetValue(), scroll_->GetVerticalNormalizedPosition(), 1e-5);
  EXPECT_GT(vbar_->GetValue(), 0.25f);
  Release(0);

  // Pulled past the top, the handle shortens by what is pulled in.
  scroll_->inertia = false;
  content_->SetAnchoredPosition({0, -50});
  Frame(0);
  EXPECT_NEAR(vbar_->GetSize(), 150.0f / 1000, 1e-4);
  EXPECT_EQ(vbar_->GetValue(), 1);
  EXPECT_NEAR(Y(), -50, 0.01);  // the bar's clamped value did not snap the content back

  // A horizontal scroll rectangle axis that is off ignores its bar.
  scroll_->horizontal = false;
  scroll_->SetHorizontalScrollbar(hbar_);
  const Vector2 before = content_->GetAnchoredPosition();
  hbar_->SetValue(0.7f);
  EXPECT_EQ(content_->GetAnchoredPosition(), before);
  // Replaced bars are let go.
  scroll_->SetVerticalScrollbar(nullptr);
  vbar_->SetValue(0);
  EXPECT_EQ(content_->GetAnchoredPosition(), before);
}

TEST_F(ScrollRectBarsTest, VisibilityModes) {
  SceneObject* v = vbar_->GetSceneObject();
  SceneObject* h = hbar_->GetSceneObject();
  scroll_->SetHorizontalScrollbar(hbar_);
  struct Case {
    ScrollRect::ScrollbarVisibility mode;
    bool horizontalAxis;
    float contentHeight;
    bool vShown, hShown;
  };
  using V = ScrollRect::ScrollbarVisibility;
  const Case cases[] = {
      {V::Permanent, true, 1000, true, true},  // shown while the axis scrolls at all
      {V::Permanent, false, 1000, true, false},
      {V::AutoHide, true, 1000, true, false},  // only while the content is longer than the view
      {V::AutoHide, true, 150, false, false},
      {V::AutoHide, true, 200, false, false},  // exactly the view: nothing to scroll
  };
  for (const Case& c : cases) {
    scroll_->verticalScrollbarVisibility = scroll_->horizontalScrollbarVisibility = c.mode;
    scroll_->horizontal = c.horizontalAxis;
    content_->SetSizeDelta({0, c.contentHeight});
    Frame();
    EXPECT_EQ(v->IsActiveSelf(), c.vShown) << int(c.mode) << " " << c.contentHeight;
    EXPECT_EQ(h->IsActiveSelf(), c.hShown) << int(c.mode) << " " << c.contentHeight;
  }

  // A bar set on an object above the list is never switched off: it would take the list along.
  auto* above = canvas_->AddComponent<Scrollbar>();
  scroll_->SetVerticalScrollbar(above);
  Frame();
  EXPECT_TRUE(canvas_->IsActiveSelf());
  EXPECT_TRUE(scroll_->IsActiveAndEnabled());

  // A bar destroyed under the list is let go; the list goes on.
  scroll_->SetVerticalScrollbar(vbar_);
  Destroy(v);
  content_->SetSizeDelta({0, 1000});
  Frame();
  Frame();
  EXPECT_EQ(scroll_->GetVerticalScrollbar(), nullptr);
  scroll_->SetVerticalNormalizedPosition(0);
  EXPECT_NEAR(Y(), 800, 0.02);
}

TEST_F(ScrollRectBarsTest, ExpandingViewportGivesShownBarsTheirRoomAndSpacing) {
  scroll_->SetHorizontalScrollbar(hbar_);
  scroll_->verticalScrollbarVisibility = scroll_->horizontalScrollbarVisibility =
      ScrollRect::ScrollbarVisibility::AutoHideAndExpandViewport;
  scroll_->verticalScrollbarSpacing = 5;
  scroll_->horizontalScrollbarSpacing = 4;
  struct Case {
    float contentWidth, contentHeight;
    Vector2 viewSize;
    bool vShown, hShown;
    float hBarLength, vBarLength;
  };
  const Case cases[] = {
      {100, 1000, {175, 200}, true, false, 175, 200},  // tall: the vertical bar takes 20 + 5
      {100, 100, {200, 200}, false, false, 200, 200},  // fits: no bars, the whole view
      {300, 100, {200, 176}, false, true, 200, 176},   // wide: the horizontal bar takes 20 + 4
      {300, 1000, {175, 176}, true, true, 175, 176},   // both: each bar shortened by the other's room
      {300, 190, {175, 176}, true, true, 175, 176},    // the horizontal bar's room makes it too tall
      {190, 1000, {175, 176}, true, true, 175, 176},   // the vertical bar's room makes it too wide
  };
  content_->SetAnchorMax({0, 1});  // a fixed width
  for (const Case& c : cases) {
    content_->SetSizeDelta({c.contentWidth, c.contentHeight});
    Frame();
    const std::string what = std::to_string(c.contentWidth) + "x" + std::to_string(c.contentHeight);
    EXPECT_NEAR(View()->GetRect().width, c.viewSize.x, 1e-3) << what;
    EXPECT_NEAR(View()->GetRect().height, c.viewSize.y, 1e-3) << what;
    EXPECT_EQ(vbar_->GetSceneObject()->IsActiveSelf(), c.vShown) << what;
    EXPECT_EQ(hbar_->GetSceneObject()->IsActiveSelf(), c.hShown) << what;
    EXPECT_NEAR(hbar_->GetSceneObject()->GetComponent<RectTransform>()->GetRect().width, c.hBarLength, 1e-3) << what;
    EXPECT_NEAR(vbar_->GetSceneObject()->GetComponent<RectTransform>()->GetRect().height, c.vBarLength, 1e-3) << what;
  }
}

}  // namespace
