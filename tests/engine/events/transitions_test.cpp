// How selectables show their state: colour tints fading over unscaled time, sprite swaps,
// animator triggers, and a toggle's check mark fading in and out.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/anim/animator.h"
#include "engine/assets/animation_clip.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/scene/engine.h"
#include "engine/ui/selectable.h"
#include "ui_fixture.h"

namespace {

using namespace ui_test;
using ui::Button;
using ui::Selectable;
using ui::Toggle;

class TransitionsTest : public UiTest {
 protected:
  TransitionsTest() { frameSeconds_ = 0.025; }
  Button* MakeButton() {
    SceneObject* so = SceneObject::Create("Ok", canvas_);
    auto* rt = so->AddComponent<RectTransform>();
    rt->SetSizeDelta({100, 100});
    image_ = so->AddComponent<ui::Image>();
    return so->AddComponent<Button>();
  }
  void Hover(bool inside) {
    Step([inside](events::SyntheticInput& in) { in.mousePosition = inside ? Vector2(200, 200) : Vector2(5, 5); });
  }
  void Button0(bool down) {
    Step([down](events::SyntheticInput& in) { in.buttons[0] = down; });
  }
  static std::shared_ptr<Sprite> MakeSprite() {
    return Sprite::Create(std::make_shared<Texture2D>(4, 4), Rect(0, 0, 4, 4), {0.5f, 0.5f});
  }
  ui::Image* image_ = nullptr;
};

// The tint a fade from `a` to `b` shows after `t` of its time.
Color Between(Color a, Color b, float t) { return Color::Lerp(a, b, t); }

TEST_F(TransitionsTest, ColourTintFadesOverFadeDurationOfUnscaledTime) {
  Button* b = MakeButton();
  b->colors.fadeDuration = 0.1f;
  b->colors.highlightedColor = Color(1, 0, 0, 1);
  b->colors.pressedColor = Color(0, 0, 1, 1);
  const Color normal = b->colors.normalColor;
  EXPECT_EQ(image_->GetTint(), normal);  // enabling shows the state at once

  Hover(true);  // the pointer enters during this frame: the fade starts from normal
  EXPECT_EQ(image_->GetTint(), normal);
  Time::SetTimeScale(0);  // the game paused: UI fades go on
  Frame();
  EXPECT_TRUE(ApproxEqual(image_->GetTint(), Between(normal, b->colors.highlightedColor, 0.25f)));
  Frame(0.05);
  EXPECT_TRUE(ApproxEqual(image_->GetTint(), Between(normal, b->colors.highlightedColor, 0.75f)));

  // A new state halfway through fades on from where the tint is.
  const Color mid = image_->GetTint();
  Button0(true);
  Frame(0.05);
  EXPECT_TRUE(ApproxEqual(image_->GetTint(), Between(mid, b->colors.pressedColor, 0.5f)));
  Frame(1);
  EXPECT_EQ(image_->GetTint(), b->colors.pressedColor);  // lands exactly on the end
  Time::SetTimeScale(1);

  // Disabled mid-fade: the normal tint at once, and no fade runs on.
  Button0(false);
  b->SetEnabled(false);
  EXPECT_EQ(image_->GetTint(), normal);
  Frame(0.05);
  EXPECT_EQ(image_->GetTint(), normal);

  // No fade time, or one that is not a number: at once, times the multiplier.
  b->SetEnabled(true);
  Hover(false);
  for (float d : {0.0f, NAN}) {
    b->colors.fadeDuration = d;
    b->colors.colorMultiplier = 0.5f;
    b->SetInteractable(false);
    EXPECT_EQ(image_->GetTint(), b->colors.disabledColor * 0.5f) << d;
    b->SetInteractable(true);
    EXPECT_EQ(image_->GetTint(), normal * 0.5f) << d;
  }
}

TEST_F(TransitionsTest, SpriteSwapShowsTheStateSpriteOverTheImagesOwn) {
  Button* b = MakeButton();
  auto own = MakeSprite();
  image_->sprite = own;
  b->spriteState = {MakeSprite(), MakeSprite(), MakeSprite(), MakeSprite()};
  b->SetTransition(Selectable::Transition::SpriteSwap);
  EXPECT_EQ(image_->GetTint(), Color(1, 1, 1, 1));  // the tint it showed is cleared
  EXPECT_EQ(image_->ActiveSprite(), own);

  Hover(true);
  EXPECT_EQ(image_->ActiveSprite(), b->spriteState.highlightedSprite);
  Button0(true);
  EXPECT_EQ(image_->ActiveSprite(), b->spriteState.pressedSprite);
  EXPECT_EQ(image_->GetMainTexture(), b->spriteState.pressedSprite->GetTexture());  // what draws
  Button0(false);
  EXPECT_EQ(image_->ActiveSprite(), b->spriteState.selectedSprite);
  b->SetInteractable(false);
  EXPECT_EQ(image_->ActiveSprite(), b->spriteState.disabledSprite);
  EXPECT_EQ(image_->sprite, own);  // never replaced

  // A state without a sprite shows the image's own; so does leaving the transition.
  b->spriteState.disabledSprite = nullptr;
  b->RefreshTransition();
  EXPECT_EQ(image_->ActiveSprite(), own);
  b->SetInteractable(true);
  Hover(true);
  ASSERT_EQ(image_->overrideSprite, b->spriteState.highlightedSprite);
  b->SetTransition(Selectable::Transition::ColorTint);
  EXPECT_EQ(image_->overrideSprite, nullptr);
  EXPECT_EQ(image_->GetTint(), b->colors.highlightedColor);
}

TEST_F(TransitionsTest, AnimationTransitionSetsTheStatesTriggerOnTheAnimator) {
  Button* b = MakeButton();
  auto* animator = b->GetSceneObject()->AddComponent<Animator>();
  for (const char* name : {"Normal", "Highlighted", "Pressed"})
    animator->clips.push_back(std::make_shared<AnimationClip>(name, 1.0f));
  b->animationTriggers.pressedTrigger = "Pressed";
  b->SetTransition(Selectable::Transition::Animation);
  Frame();
  EXPECT_EQ(animator->CurrentClip()->GetName(), "Normal");

  Hover(true);
  Frame();  // the animator takes the trigger at its next step
  EXPECT_EQ(animator->CurrentClip()->GetName(), "Highlighted");
  Button0(true);
  Frame();
  EXPECT_EQ(animator->CurrentClip()->GetName(), "Pressed");

  // The other states' triggers are reset: only the last state's is pending.
  b->SetInteractable(false);  // "Disabled" has no clip and stays set
  EXPECT_TRUE(animator->GetTrigger("Disabled"));
  b->SetInteractable(true);
  EXPECT_FALSE(animator->GetTrigger("Disabled"));
  EXPECT_TRUE(animator->GetTrigger("Pressed"));

  // Without an animator nothing happens (and nothing fails).
  Destroy(animator);
  Frame();
  Button0(false);
  EXPECT_EQ(b->CurrentSelectionState(), Selectable::SelectionState::Highlighted);  // disabling gave up the selection
}

// A copy (a dropdown's items are copies of its template) keeps how its original shows states.
TEST_F(TransitionsTest, CopiesKeepTheirTransitionSettings) {
  Button* b = MakeButton();
  b->colors.pressedColor = Color(0, 1, 0, 1);
  b->colors.fadeDuration = 0.4f;
  b->spriteState.pressedSprite = MakeSprite();
  b->animationTriggers.pressedTrigger = "Push";
  b->SetTransition(Selectable::Transition::SpriteSwap);
  SceneObject* copy = Instantiate(b->GetSceneObject(), canvas_);
  auto* c = copy->GetComponent<Button>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetTransition(), Selectable::Transition::SpriteSwap);
  EXPECT_EQ(c->colors.pressedColor, Color(0, 1, 0, 1));
  EXPECT_EQ(c->colors.fadeDuration, 0.4f);
  EXPECT_EQ(c->spriteState.pressedSprite, b->spriteState.pressedSprite);
  EXPECT_EQ(c->animationTriggers.pressedTrigger, "Push");
  EXPECT_EQ(c->targetGraphic.Get(), copy->GetComponent<ui::Image>());
}

TEST_F(TransitionsTest, ToggleCheckMarkFadesUnlessTheTransitionIsNone) {
  SceneObject* so = Element("Sound", nullptr, {0, 0}, {100, 100});
  auto* toggle = so->AddComponent<Toggle>();
  SceneObject* mark = Element("Check", so, {0, 0}, {50, 50});
  toggle->graphic = Handle<ui::Graphic>(mark->GetComponent<ui::Graphic>());
  toggle->SetIsOnWithoutNotify(false);
  toggle->SetEnabled(false);
  toggle->SetEnabled(true);  // enabling shows it at once
  ui::Graphic* check = toggle->graphic.Get();
  EXPECT_EQ(check->color.a, 0);

  Click({200, 200});
  ASSERT_TRUE(toggle->GetIsOn());
  EXPECT_EQ(check->color.a, 0);  // fading from the frame after the click
  Frame(0.05);
  EXPECT_NEAR(check->color.a, 0.5f, 1e-5);
  Frame(0.05);
  EXPECT_EQ(check->color.a, 1);

  toggle->toggleTransition = Toggle::ToggleTransition::None;
  toggle->SetIsOn(false);
  EXPECT_EQ(check->color.a, 0);
}

}  // namespace
