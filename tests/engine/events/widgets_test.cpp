// Buttons, toggles with groups, sliders and selection, driven by synthetic pointers and keys.

#include <gtest/gtest.h>

#include <vector>

#include "engine/ui/selectable.h"
#include "engine/ui/widgets.h"
#include "ui_fixture.h"

namespace {

using namespace ui_test;
using ui::Button;
using ui::Selectable;
using ui::Slider;
using ui::Toggle;
using ui::ToggleGroup;

class WidgetsTest : public UiTest {
 protected:
  Button* MakeButton(const std::string& name, Vector2 centre, int* clicks) {
    auto* b = Element(name, nullptr, centre, {100, 100})->AddComponent<Button>();
    b->onClick.AddListener([clicks] { ++*clicks; });
    return b;
  }
  void Key(KeyCode k) {
    Step([k](events::SyntheticInput& in) { in.keysDown.push_back(k); });
  }
};

TEST_F(WidgetsTest, ButtonClicksOnlyWhenInteractable) {
  int clicks = 0;
  Button* b = MakeButton("Ok", {0, 0}, &clicks);
  Click({200, 200});
  EXPECT_EQ(clicks, 1);

  b->SetInteractable(false);
  Frame(1);
  Click({200, 200});
  EXPECT_EQ(clicks, 1);
  b->SetInteractable(true);

  auto* group = canvas_->AddComponent<ui::CanvasGroup>();
  group->interactable = false;
  Frame(1);
  Click({200, 200});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(b->CurrentSelectionState(), Selectable::SelectionState::Disabled);
  group->interactable = true;

  // Released elsewhere: no click.
  Frame(1);
  Press(0, {200, 200});
  Move(0, {20, 20});
  Release(0);
  EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetsTest, ButtonTintsItsGraphicByStateKeepingItsOwnColour) {
  int clicks = 0;
  Button* b = MakeButton("Ok", {0, 0}, &clicks);
  b->colors.fadeDuration = 0;  // each state at once (fades: transitions_test.cpp)
  auto* g = b->GetSceneObject()->GetComponent<ui::Graphic>();
  g->color = Color(1, 0, 0, 1);
  EXPECT_EQ(g->GetTint(), b->colors.normalColor);
  Step([](events::SyntheticInput& in) { in.mousePosition = {200, 200}; });
  EXPECT_EQ(b->CurrentSelectionState(), Selectable::SelectionState::Highlighted);
  EXPECT_EQ(g->GetTint(), b->colors.highlightedColor);
  Step([](events::SyntheticInput& in) { in.buttons[0] = true; });
  EXPECT_EQ(b->CurrentSelectionState(), Selectable::SelectionState::Pressed);
  g->Rebuild();
  EXPECT_FLOAT_EQ(g->Mesh().vertices[0].color.r, b->colors.pressedColor.r);  // red times the tint
  EXPECT_FLOAT_EQ(g->Mesh().vertices[0].color.g, 0);
  EXPECT_EQ(g->color, Color(1, 0, 0, 1));
  Step([](events::SyntheticInput& in) { in.buttons[0] = false; });
  EXPECT_EQ(b->CurrentSelectionState(), Selectable::SelectionState::Selected);  // a press selects
  b->SetInteractable(false);
  EXPECT_EQ(g->GetTint(), b->colors.disabledColor);
  EXPECT_EQ(eventSystem_->CurrentSelectedGameObject(), nullptr);  // and gives up the selection
}

TEST_F(WidgetsTest, KeysNavigateBetweenButtonsAndSubmitTheSelectedOne) {
  int left = 0, right = 0;
  Button* a = MakeButton("Left", {-100, 0}, &left);
  Button* b = MakeButton("Right", {100, 0}, &right);
  a->Select();
  EXPECT_EQ(eventSystem_->CurrentSelectedGameObject(), a->GetSceneObject());
  Key(KeyCode::RightArrow);
  EXPECT_EQ(eventSystem_->CurrentSelectedGameObject(), b->GetSceneObject());
  EXPECT_TRUE(b->HasSelection());
  EXPECT_FALSE(a->HasSelection());
  Key(KeyCode::Return);
  EXPECT_EQ(right, 1);
  EXPECT_EQ(left, 0);
  Key(KeyCode::UpArrow);  // nothing above: stays
  EXPECT_EQ(eventSystem_->CurrentSelectedGameObject(), b->GetSceneObject());
  // Pressing on nothing selectable clears the selection.
  Click({20, 20});
  EXPECT_EQ(eventSystem_->CurrentSelectedGameObject(), nullptr);
}

TEST_F(WidgetsTest, ToggleGroupKeepsExactlyOneOn) {
  auto* group = canvas_->AddComponent<ToggleGroup>();
  std::vector<Toggle*> toggles;
  std::vector<std::pair<int, bool>> changes;
  for (int i = 0; i < 3; ++i) {
    auto* t = Element("T" + std::to_string(i), nullptr, {-120.0f + 120.0f * i, 0}, {100, 100})->AddComponent<Toggle>();
    t->SetGroup(group);
    t->onValueChanged.AddListener([&changes, i](bool on) { changes.emplace_back(i, on); });
    toggles.push_back(t);
  }
  Frame();  // the group starts: the first toggle goes on
  EXPECT_TRUE(toggles[0]->GetIsOn());
  changes.clear();

  Click({200 + 120, 200});  // T2
  EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{0, false}, {2, true}}));
  EXPECT_EQ(group->ActiveToggles(), (std::vector<Toggle*>{toggles[2]}));

  changes.clear();
  Frame(1);
  Click({200 + 120, 200});  // T2 again: the last one on stays on
  EXPECT_TRUE(toggles[2]->GetIsOn());
  EXPECT_TRUE(changes.empty());

  group->allowSwitchOff = true;
  Frame(1);
  Click({200 + 120, 200});
  EXPECT_FALSE(group->AnyTogglesOn());
  EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{2, false}}));

  toggles[1]->SetIsOn(true);
  group->allowSwitchOff = false;
  group->SetAllTogglesOff(false);
  EXPECT_FALSE(group->AnyTogglesOn());

  // A toggle without a group flips freely.
  toggles[0]->SetGroup(nullptr);
  toggles[0]->SetIsOn(true);
  toggles[0]->SetIsOn(false);
  EXPECT_FALSE(toggles[0]->GetIsOn());
}

// Listeners that set what they listen to: a toggle flipping itself back, a slider bouncing its
// value. The nesting stops with an error line instead of running the stack out.
TEST_F(WidgetsTest, ListenersThatSetTheirOwnWidgetStopNesting) {
  auto* t = Element("Flip", nullptr, {0, 0}, {100, 100})->AddComponent<Toggle>();
  int flips = 0;
  t->onValueChanged.AddListener([&](bool on) {
    ++flips;
    t->SetIsOn(!on);
  });
  t->SetIsOn(true);
  EXPECT_EQ(flips, events::kMaxCallbackDepth);

  auto* s = Element("Bounce", nullptr, {0, 200}, {100, 20})->AddComponent<Slider>();
  s->maxValue = 10;
  int bounces = 0;
  s->onValueChanged.AddListener([&](float v) {
    ++bounces;
    s->SetValue(10 - v);
  });
  s->SetValue(3);
  EXPECT_EQ(bounces, events::kMaxCallbackDepth);
  EXPECT_TRUE(HasLog("re-entered notifications 32 deep", LogType::Error));

  // The limit is on nesting, not on count: later notifications run again.
  flips = 0;
  t->SetIsOn(!t->GetIsOn());
  EXPECT_EQ(flips, events::kMaxCallbackDepth);
}

class SliderTest : public WidgetsTest {
 protected:
  void SetUp() override {
    WidgetsTest::SetUp();
    // A slider 200 wide over screen x 100..300; its fill and handle areas span it whole.
    SceneObject* so = Element("Slider", nullptr, {0, 0}, {200, 40});
    slider_ = so->AddComponent<Slider>();
    slider_->fillRect = Handle<RectTransform>(Stretched("Fill", Stretched("FillArea", so))->GetComponent<RectTransform>());
    SceneObject* handleArea = Stretched("HandleArea", so);
    SceneObject* handle = Element("Handle", handleArea, {0, 0}, {20, 40});
    slider_->handleRect = Handle<RectTransform>(handle->GetComponent<RectTransform>());
    slider_->maxValue = 10;
    slider_->onValueChanged.AddListener([this](float v) { values_.push_back(v); });
    Frame();
  }
  Slider* slider_ = nullptr;
  std::vector<float> values_;
};

TEST_F(SliderTest, PressAndDragSetTheValueAlongTheTrack) {
  Press(0, {150, 200});  // a quarter along
  EXPECT_NEAR(slider_->GetValue(), 2.5f, 1e-4);
  Move(0, {250, 200});
  EXPECT_NEAR(slider_->GetValue(), 7.5f, 1e-4);
  Move(0, {400, 200});  // past the end: clamped
  EXPECT_EQ(slider_->GetValue(), 10);
  Release(0);
  EXPECT_EQ(values_.size(), 3u);
  // The handle sits at the value, the fill reaches it.
  EXPECT_EQ(slider_->handleRect.Get()->GetAnchorMin().x, 1);
  EXPECT_EQ(slider_->fillRect.Get()->GetAnchorMax().x, 1);

  slider_->wholeNumbers = true;
  slider_->direction = Slider::Direction::RightToLeft;
  Frame(1);
  Press(0, {160, 200});  // 30% from the left is 70% from the right
  EXPECT_EQ(slider_->GetValue(), 7);
  Release(0);
}

TEST_F(SliderTest, GrabbingTheHandleDoesNotJump) {
  slider_->SetValue(5);  // the handle at the centre, screen x 190..210
  values_.clear();
  Press(0, {205, 200});
  EXPECT_EQ(slider_->GetValue(), 5);
  Move(0, {225, 200});
  EXPECT_NEAR(slider_->GetValue(), 6, 1e-4);
  Release(0);
}

TEST_F(SliderTest, ArrowsStepAndValuesClampOrKeep) {
  slider_->Select();
  Key(KeyCode::RightArrow);
  EXPECT_NEAR(slider_->GetValue(), 1, 1e-5);
  Key(KeyCode::LeftArrow);
  Key(KeyCode::LeftArrow);
  EXPECT_EQ(slider_->GetValue(), 0);
  values_.clear();
  slider_->SetValue(NAN);
  slider_->SetValue(0);  // unchanged: no notice
  slider_->SetValueWithoutNotify(4);
  EXPECT_TRUE(values_.empty());
  EXPECT_EQ(slider_->GetValue(), 4);
  slider_->SetNormalizedValue(0.5f);
  EXPECT_EQ(slider_->GetValue(), 5);
}

}  // namespace
