// Scroll rectangles on the manual clock: a flick decays by the deceleration rate, an elastic
// overscroll resists and settles on the edge without overshooting, clamped content never passes
// an edge, the wheel, the normalized position (0 for content that fits, never NaN), and the
// value-changed notice after the frame's updates whenever the content moved.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/ui/scroll_rect.h"
#include "ui_fixture.h"

namespace {

using namespace ui_test;
using ui::ScrollRect;

// Moves the content from an ordinary update, as game code does.
class Mover : public Behaviour {
 public:
  RectTransform* target = nullptr;
  float step = 0;
  void OnUpdate() override {
    if (target && step != 0) target->SetAnchoredPosition(target->GetAnchoredPosition() + Vector2(0, step));
  }
};

class ScrollRectTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // A 200 x 200 viewport filling screen 100..300 on both axes; content 1000 high hanging from
    // its top edge: y = 0 shows the top, y = 800 the bottom.
    SceneObject* view = Element("View", nullptr, {0, 0}, {200, 200});
    scroll_ = view->AddComponent<ScrollRect>();
    scroll_->horizontal = false;
    SceneObject* content = SceneObject::Create("Content", view);
    content_ = content->AddComponent<RectTransform>();
    content_->SetAnchorMin({0, 1});
    content_->SetAnchorMax({1, 1});
    content_->SetPivot({0.5f, 1});
    content_->SetSizeDelta({0, 1000});
    content_->SetAnchoredPosition({0, 0});
    scroll_->content = Handle<RectTransform>(content_);
    scroll_->onValueChanged.AddListener([this](Vector2 p) { changes_.push_back(p); });
    Frame();
  }

  float Y() const { return content_->GetAnchoredPosition().y; }

  // A finger dragging from `from` by `by` in `steps` frames, then lifting.
  void Drag(Vector2 from, Vector2 by, int steps, bool lift = true) {
    Press(0, from);
    for (int i = 1; i <= steps; ++i) Move(0, from + by * (static_cast<float>(i) / steps));
    if (lift) Release(0);
  }

  ScrollRect* scroll_ = nullptr;
  RectTransform* content_ = nullptr;
  std::vector<Vector2> changes_;
};

TEST_F(ScrollRectTest, VelocityDecaysByTheDecelerationRatePerSecond) {
  scroll_->SetVerticalNormalizedPosition(0.5f);  // y = 400, far from both edges
  scroll_->SetVelocity({0, 300});
  const float start = Y();
  float previous = 300;
  for (int i = 0; i < 60; ++i) {
    Frame();
    const float v = scroll_->GetVelocity().y;
    EXPECT_LT(v, previous) << "frame " << i;
    previous = v;
  }
  EXPECT_NEAR(scroll_->GetVelocity().y, 300 * scroll_->decelerationRate, 0.5);
  // Travel is the integral of the decaying speed: 300 * (1 - 0.135) / ln(1 / 0.135) = 129.4 px.
  EXPECT_NEAR(Y() - start, 129.4f, 3);
}

TEST_F(ScrollRectTest, SettingsThatAreNotNumbersStopTheContentInsteadOfLosingIt) {
  scroll_->SetVerticalNormalizedPosition(0.5f);
  scroll_->SetVelocity({0, NAN});
  EXPECT_EQ(scroll_->GetVelocity().y, 0);
  scroll_->decelerationRate = NAN;
  scroll_->SetVelocity({0, 300});
  Frame();
  scroll_->elasticity = NAN;
  scroll_->scrollSensitivity = NAN;
  Step([](events::SyntheticInput& in) {
    in.mousePosition = {200, 200};
    in.scrollDelta = {0, 1};
  });
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_TRUE(std::isfinite(Y()));
  EXPECT_EQ(scroll_->GetVelocity().y, 0);
  EXPECT_FALSE(std::isnan(scroll_->GetVerticalNormalizedPosition()));
}

TEST_F(ScrollRectTest, AFlickKeepsMovingAfterTheFingerLiftsAndComesToRest) {
  Drag({200, 150}, {0, 60}, 3);  // 20 px a frame upward
  const float atRelease = Y();
  EXPECT_GT(scroll_->GetVelocity().y, 100);
  int frames = 0;
  float last = atRelease;
  while (scroll_->GetVelocity().y != 0 && frames < 600) {
    Frame();
    EXPECT_GE(Y(), last);
    last = Y();
    ++frames;
  }
  EXPECT_LT(frames, 600) << "the flick never stopped";
  EXPECT_GT(Y(), atRelease + 20);
  const float rest = Y();
  Frame();
  EXPECT_EQ(Y(), rest);
}

TEST_F(ScrollRectTest, ElasticOverscrollResistsThenSettlesOnTheEdge) {
  // Pull the top edge down: 100 px in steps of 20, the drag starting at the first step, so 80 px
  // of pointer travel go into it.
  Drag({200, 200}, {0, -100}, 5, false);
  // Past the edge the content moves by the rubber delta, not by the pointer's 80 px.
  EXPECT_NEAR(Y(), -ScrollRect::RubberDelta(80, 200), 0.01);
  EXPECT_GT(Y(), -80);
  Release(0);
  float last = Y();
  for (int i = 0; i < 120; ++i) {
    Frame();
    EXPECT_GE(Y(), last) << "frame " << i;  // springs back without swinging past the edge
    EXPECT_LE(Y(), 0.0f) << "frame " << i;
    last = Y();
  }
  EXPECT_NEAR(Y(), 0, 0.01);
  EXPECT_EQ(scroll_->GetVelocity().y, 0);
}

TEST_F(ScrollRectTest, ClampedContentNeverPassesAnEdge) {
  scroll_->movementType = ScrollRect::MovementType::Clamped;
  Drag({200, 200}, {0, -100}, 5);
  EXPECT_EQ(Y(), 0);
  scroll_->SetVelocity({0, 100000});
  for (int i = 0; i < 120; ++i) {
    Frame();
    ASSERT_LE(Y(), 800.0f) << "frame " << i;
  }
  EXPECT_EQ(Y(), 800);
  EXPECT_EQ(scroll_->GetVelocity().y, 0);
  EXPECT_FLOAT_EQ(scroll_->GetVerticalNormalizedPosition(), 0);
}

TEST_F(ScrollRectTest, UnrestrictedContentFollowsThePointerAndStays) {
  scroll_->movementType = ScrollRect::MovementType::Unrestricted;
  scroll_->inertia = false;
  Drag({200, 200}, {0, -100}, 5);  // the drag starts 20 px in
  EXPECT_NEAR(Y(), -80, 0.01);
  for (int i = 0; i < 60; ++i) Frame();
  EXPECT_NEAR(Y(), -80, 0.01);
}

TEST_F(ScrollRectTest, NormalizedPositionMapsTheHiddenLength) {
  EXPECT_FLOAT_EQ(scroll_->GetVerticalNormalizedPosition(), 1);  // the top shows
  struct Case {
    float normalized, y;
  };
  for (const Case& c : {Case{0, 800}, Case{0.25f, 600}, Case{0.5f, 400}, Case{1, 0}}) {
    scroll_->SetVerticalNormalizedPosition(c.normalized);
    EXPECT_NEAR(Y(), c.y, 0.02) << c.normalized;
    EXPECT_NEAR(scroll_->GetVerticalNormalizedPosition(), c.normalized, 1e-4) << c.normalized;
  }
  scroll_->SetVerticalNormalizedPosition(NAN);
  EXPECT_NEAR(Y(), 0, 0.02);
}

TEST_F(ScrollRectTest, ContentThatFitsHasPositionZeroNeverNaN) {
  scroll_->horizontal = true;
  content_->SetSizeDelta({-100, 50});  // 100 x 50 inside 200 x 200
  Frame();
  for (int i = 0; i < 3; ++i) {
    const Vector2 p = scroll_->GetNormalizedPosition();
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    scroll_->SetNormalizedPosition({0.7f, 0.3f});  // nothing hidden: nowhere to go
    Frame();
  }
  for (const Vector2& p : changes_) {
    EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y));
  }
  // Exactly the viewport's size also fits.
  content_->SetSizeDelta({0, 200});
  Frame();
  EXPECT_EQ(scroll_->GetVerticalNormalizedPosition(), 0);
}

TEST_F(ScrollRectTest, ValueChangedFollowsEveryFrameTheContentMoved) {
  scroll_->SetVerticalNormalizedPosition(0.5f);
  Frame();
  changes_.clear();
  Frame();
  EXPECT_TRUE(changes_.empty()) << "nothing moved";

  auto* mover = canvas_->AddComponent<Mover>();
  mover->target = content_;
  mover->step = 40;
  Frame();
  ASSERT_EQ(changes_.size(), 1u);  // after the update that moved it, in the same frame
  EXPECT_NEAR(changes_[0].y, (800 - 440) / 800.0f, 1e-4);
  mover->step = 0;
  changes_.clear();
  Frame();
  EXPECT_TRUE(changes_.empty());

  Drag({200, 200}, {0, 30}, 3);
  EXPECT_GE(changes_.size(), 3u);
}

TEST_F(ScrollRectTest, WheelScrollsBySensitivity) {
  scroll_->SetVerticalNormalizedPosition(0.5f);
  scroll_->scrollSensitivity = 20;
  Step([](events::SyntheticInput& in) {
    in.mousePosition = {200, 200};
    in.scrollDelta = {0, 1};  // wheel up: what is above comes into view
  });
  EXPECT_NEAR(Y(), 380, 0.02);
  scroll_->movementType = ScrollRect::MovementType::Clamped;
  scroll_->SetVerticalNormalizedPosition(1);
  Step([](events::SyntheticInput& in) {
    in.mousePosition = {200, 200};
    in.scrollDelta = {0, 5};
  });
  EXPECT_EQ(Y(), 0);
}

TEST_F(ScrollRectTest, ADisabledScrollRectangleIgnoresDrags) {
  scroll_->SetEnabled(false);
  Drag({200, 150}, {0, 60}, 3);
  EXPECT_EQ(Y(), 0);
  // Another component may hand a drag on by calling the handlers.
  scroll_->SetEnabled(true);
  PointerEventData d(eventSystem_);
  d.position = {200, 150};
  scroll_->OnBeginDrag(d);
  d.position = {200, 190};
  scroll_->OnDrag(d);
  scroll_->OnEndDrag(d);
  EXPECT_NEAR(Y(), 40, 0.01);
}

}  // namespace
