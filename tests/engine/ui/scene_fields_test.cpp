// Scene files describing UI components: every field of the wrong type, out of its range or not
// finite is an error that names the class and the field; good fields load.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/scene/scene_file.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/masks.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/scrollbar.h"
#include "engine/ui/selectable.h"
#include "engine/ui/widgets.h"
#include "support/engine_test.h"

namespace {

using namespace engine;

// Loads small scenes from JSON text, fetches the components from the returned roots and compares
// their members with what was written. Numbers have to arrive as the right enumerators, flat field
// names inside nested settings, and an object path as the component on that object. The last test
// runs a table of wrong fields through the same loader, one component per scene, and expects
// SceneFileError from each. OneComponent builds the text for that table and for the shorter
// loading checks.
class UiSceneFieldsTest : public test_support::EngineTest {};

// The fields are pasted in as they stand, without outer braces, so a caller can pass one or
// several "name": value pairs, valid or not. The type is quoted here. A RectTransform precedes the
// tested component on the same object.
std::string OneComponent(const std::string& type, const std::string& fields) {
  return R"({"objects": [{"name": "P", "components": [{"type": "Engine.RectTransform"}, {"type": ")" + type +
         R"(", "fields": {)" + fields + "}}]}]}";
}

TEST_F(UiSceneFieldsTest, GoodFieldsLoad) {
  auto roots = LoadSceneText(
      R"({"objects": [{"name": "P", "components": [{"type": "Engine.RectTransform"},
        {"type": "Engine.GridLayoutGroup", "fields": {"cellSize": [40, 20], "constraint": 1, "constraintCount": 3,
          "padding": [1, 2, 3, 4], "childAlignment": 4}},
        {"type": "Engine.ContentSizeFitter", "fields": {"verticalFit": 2}},
        {"type": "Engine.RectMask2D", "fields": {"padding": [5, 5, 5, 5], "softness": [8, -2]}}],
        "children": [{"name": "C", "components": [{"type": "Engine.RectTransform"},
          {"type": "Engine.Image", "fields": {"type": 3, "fillMethod": 4, "fillOrigin": 2, "fillAmount": 0.25,
            "fillClockwise": false}},
          {"type": "Engine.LayoutElement", "fields": {"preferredWidth": 30, "ignoreLayout": true}}]}]}]})",
      "ui.json");
  ASSERT_EQ(roots.size(), 1u);
  auto* grid = roots[0]->GetComponent<ui::GridLayoutGroup>();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->cellSize, Vector2(40, 20));
  // Enums are written as their numbers: 1 is FixedColumnCount, and the first number past the
  // range, 3, is refused in the error table below.
  EXPECT_EQ(grid->constraint, ui::GridLayoutGroup::Constraint::FixedColumnCount);
  // The fourth padding number is the bottom.
  EXPECT_EQ(grid->padding.bottom, 4);
  EXPECT_EQ(roots[0]->GetComponent<ui::ContentSizeFitter>()->verticalFit,
            ui::ContentSizeFitter::FitMode::PreferredSize);
  EXPECT_EQ(roots[0]->GetComponent<ui::RectMask2D>()->padding, Vector4(5, 5, 5, 5));
  // A negative softness is raised to 0 rather than refused, so [8, -2] loads as (8, 0). Only a
  // value of the wrong type is an error.
  EXPECT_EQ(roots[0]->GetComponent<ui::RectMask2D>()->GetSoftness(), Vector2(8, 0));
  auto* image = roots[0]->Children()[0]->GetComponent<ui::Image>();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->fillMethod, ui::Image::FillMethod::Radial360);
  EXPECT_FLOAT_EQ(image->GetFillAmount(), 0.25f);
  EXPECT_FALSE(image->fillClockwise);
  EXPECT_TRUE(roots[0]->Children()[0]->GetComponent<ui::LayoutElement>()->ignoreLayout);
}

TEST_F(UiSceneFieldsTest, SelectableTransitionFieldsLoad) {
  auto roots = LoadSceneText(OneComponent("Engine.Button", R"("transition": 3, "normalColor": [0.5, 0.5, 0.5, 1],
      "fadeDuration": 0.25, "colorMultiplier": 2, "pressedTrigger": "Push", "navigationMode": 4)"),
                             "ui.json");
  ASSERT_EQ(roots.size(), 1u);
  auto* b = roots[0]->GetComponent<ui::Button>();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetTransition(), ui::Selectable::Transition::Animation);
  // The file names colours, triggers and the navigation mode directly on the button; the loader
  // puts them into the nested colors, animationTriggers and navigation members.
  EXPECT_EQ(b->colors.normalColor, Color(0.5f, 0.5f, 0.5f, 1));
  EXPECT_FLOAT_EQ(b->colors.fadeDuration, 0.25f);
  EXPECT_FLOAT_EQ(b->colors.colorMultiplier, 2);
  EXPECT_EQ(b->animationTriggers.pressedTrigger, "Push");
  // This trigger is not in the text, so it keeps its default although its neighbour pressedTrigger
  // was set.
  EXPECT_EQ(b->animationTriggers.normalTrigger, "Normal");
  EXPECT_EQ(b->navigation.mode, ui::Navigation::Mode::Explicit);

  roots = LoadSceneText(OneComponent("Engine.Slider", R"("transition": 2, "direction": 3, "maxValue": 5)"), "ui.json");
  // Here at(0) stands in for the size check: an empty result throws and fails the test instead of
  // reading past the end. The button from the first load is not used again.
  auto* slider = roots.at(0)->GetComponent<ui::Slider>();
  ASSERT_NE(slider, nullptr);
  // Button and Slider read the same transition field: 3 was Animation above, 2 is SpriteSwap here.
  EXPECT_EQ(slider->GetTransition(), ui::Selectable::Transition::SpriteSwap);
  EXPECT_EQ(slider->direction, ui::Slider::Direction::TopToBottom);
  EXPECT_EQ(slider->maxValue, 5);

  roots = LoadSceneText(OneComponent("Engine.Toggle", R"("toggleTransition": 0, "isOn": true)"), "ui.json");
  auto* toggle = roots.at(0)->GetComponent<ui::Toggle>();
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->toggleTransition, ui::Toggle::ToggleTransition::None);

  roots = LoadSceneText(OneComponent("Engine.Dropdown", R"("alphaFadeSpeed": 0.5)"), "ui.json");
  auto* dropdown = roots.at(0)->GetComponent<ui::Dropdown>();
  ASSERT_NE(dropdown, nullptr);
  // 0.5 has an exact binary form, so a plain comparison is enough, as for the scrollbar's size
  // further down.
  EXPECT_EQ(dropdown->alphaFadeSpeed, 0.5f);
}

TEST_F(UiSceneFieldsTest, ScrollRectanglesFindTheirScrollbarsByPath) {
  // The path starts at the root's name. The scroll rectangle refers to List/Bar before the text
  // has described Bar, so the reference can only be resolved once the child exists.
  auto roots = LoadSceneText(
      R"({"objects": [{"name": "List", "components": [{"type": "Engine.RectTransform"},
        {"type": "Engine.ScrollRect", "fields": {"verticalScrollbar": {"object": "List/Bar"},
          "verticalScrollbarVisibility": 2, "verticalScrollbarSpacing": -3}}],
        "children": [{"name": "Bar", "components": [{"type": "Engine.RectTransform"},
          {"type": "Engine.Scrollbar", "fields": {"direction": 2, "size": 0.5, "value": 0.75, "numberOfSteps": 3}}]}]}]})",
      "ui.json");
  ASSERT_EQ(roots.size(), 1u);
  auto* scroll = roots[0]->GetComponent<ui::ScrollRect>();
  auto* bar = roots[0]->Children()[0]->GetComponent<ui::Scrollbar>();
  ASSERT_NE(scroll, nullptr);
  ASSERT_NE(bar, nullptr);
  // The path names an object, but what the scroll rectangle holds is the Scrollbar component on
  // it.
  EXPECT_EQ(scroll->GetVerticalScrollbar(), bar);
  EXPECT_EQ(scroll->verticalScrollbarVisibility, ui::ScrollRect::ScrollbarVisibility::AutoHideAndExpandViewport);
  // A negative spacing is legal and kept as written.
  EXPECT_EQ(scroll->verticalScrollbarSpacing, -3);
  EXPECT_EQ(bar->direction, ui::Scrollbar::Direction::BottomToTop);
  // Three steps allow the values 0, 0.5 and 1. 0.75 lies halfway between the last two (0.75 * 2 =
  // 1.5) and goes to the upper one.
  EXPECT_EQ(bar->GetValue(), 1);  // 0.75 on three steps reads as the step at 1
  EXPECT_EQ(bar->GetSize(), 0.5f);
}

TEST_F(UiSceneFieldsTest, WrongFieldsAreErrorsNamingTheField) {
  struct Case {
    const char* type;
    const char* fields;
    // The field name expected in the error, without the class.
    const char* field;
  };
  // The numbers test the ends of the ranges: transition 3 and navigationMode 4 load in the tests
  // above, while 4 and 5 must fail here, as must -1. A negative fadeDuration, alphaFadeSpeed or
  // numberOfSteps has the right type but is out of range. "fadeDuraton" is a name the button does
  // not have: an unknown field is an error too, reported under the name as written. A null object
  // reference is refused like a number in its place.
  const Case cases[] = {
      {"Engine.Image", R"("type": 9)", "type"},
      {"Engine.Image", R"("fillMethod": -1)", "fillMethod"},
      {"Engine.Image", R"("fillOrigin": 4)", "fillOrigin"},
      {"Engine.Image", R"("fillAmount": "half")", "fillAmount"},
      {"Engine.Image", R"("fillCenter": "yes")", "fillCenter"},
      {"Engine.RawImage", R"("uvRect": [0, 0, "one", 1])", "uvRect"},
      {"Engine.HorizontalLayoutGroup", R"("spacing": "wide")", "spacing"},
      {"Engine.VerticalLayoutGroup", R"("childAlignment": 9)", "childAlignment"},
      {"Engine.VerticalLayoutGroup", R"("padding": "none")", "padding"},
      {"Engine.GridLayoutGroup", R"("cellSize": ["a", 2])", "cellSize"},
      {"Engine.GridLayoutGroup", R"("startCorner": 4)", "startCorner"},
      {"Engine.GridLayoutGroup", R"("constraint": 3)", "constraint"},
      {"Engine.ContentSizeFitter", R"("horizontalFit": 3)", "horizontalFit"},
      {"Engine.LayoutElement", R"("minWidth": [1])", "minWidth"},
      {"Engine.RectMask2D", R"("padding": 5)", "padding"},
      {"Engine.RectMask2D", R"("softness": [4, "wide"])", "softness"},
      {"Engine.CanvasGroup", R"("alpha": "opaque")", "alpha"},
      {"Engine.Canvas", R"("planeDistance": "far")", "planeDistance"},
      {"Engine.Button", R"("transition": 4)", "transition"},
      {"Engine.Button", R"("fadeDuration": -0.1)", "fadeDuration"},
      {"Engine.Button", R"("fadeDuraton": 0.1)", "fadeDuraton"},
      {"Engine.Button", R"("colorMultiplier": "x2")", "colorMultiplier"},
      {"Engine.Button", R"("pressedColor": [1, 0, "red", 1])", "pressedColor"},
      {"Engine.Button", R"("highlightedSprite": 3)", "highlightedSprite"},
      {"Engine.Button", R"("pressedTrigger": 5)", "pressedTrigger"},
      {"Engine.Button", R"("navigationMode": 5)", "navigationMode"},
      {"Engine.Toggle", R"("toggleTransition": 2)", "toggleTransition"},
      {"Engine.Slider", R"("direction": 4)", "direction"},
      {"Engine.Slider", R"("maxValue": "ten")", "maxValue"},
      {"Engine.Scrollbar", R"("direction": -1)", "direction"},
      {"Engine.Scrollbar", R"("value": "full")", "value"},
      {"Engine.Scrollbar", R"("size": [0.5])", "size"},
      {"Engine.Scrollbar", R"("numberOfSteps": -2)", "numberOfSteps"},
      {"Engine.Scrollbar", R"("handle": null)", "handle"},
      {"Engine.ScrollRect", R"("movementType": 3)", "movementType"},
      {"Engine.ScrollRect", R"("elasticity": "soft")", "elasticity"},
      {"Engine.ScrollRect", R"("verticalScrollbarVisibility": 3)", "verticalScrollbarVisibility"},
      {"Engine.ScrollRect", R"("horizontalScrollbarSpacing": "wide")", "horizontalScrollbarSpacing"},
      {"Engine.ScrollRect", R"("verticalScrollbar": 7)", "verticalScrollbar"},
      {"Engine.Dropdown", R"("alphaFadeSpeed": -1)", "alphaFadeSpeed"},
      {"Engine.Dropdown", R"("value": "first")", "value"},
  };
  for (const Case& k : cases) {
    const std::string text = OneComponent(k.type, k.fields);
    // Every case has its own try block, so a case that loads without an error is recorded and the
    // rest still run.
    try {
      LoadSceneText(text, "bad.json");
      ADD_FAILURE() << "no error for " << k.type << " " << k.fields;
    } catch (const SceneFileError& e) {
      // The class and field must appear together, as in "Engine.Slider.direction". It is a
      // substring match, so the error may carry more text around them.
      EXPECT_THAT(e.Field(), ::testing::HasSubstr(std::string(k.type) + "." + k.field)) << k.fields;
    }
  }
}

}  // namespace
