#pragma once
// Selectables: the interactive elements. A selectable follows the pointer (highlighted while the
// pointer is over it, pressed while held), can be selected by a press or by navigation, and tints
// shows its state through one transition. It is interactable only when its own flag and every
// canvas group above it allow (up to a group that ignores its parents).
//
// Transitions: a colour tint of the target graphic (its separate tint, so the element's own
// colour is kept) that fades over `fadeDuration` seconds of unscaled time; a sprite swap (the
// state's sprite drawn by the target image in place of its own; its own sprite for the normal
// state); or an animation (the state's trigger set on the animator of the same object, the other
// four reset). Becoming enabled or disabled shows the state at once, without a fade.
//
// Button raises onClick on a left click or a submit; Toggle flips isOn on a click or a submit and
// raises onValueChanged when the value changes; a ToggleGroup keeps at most one of its toggles on
// (exactly one unless allowSwitchOff).

#include <memory>
#include <string>
#include <vector>

#include "engine/events/callbacks.h"
#include "engine/events/handlers.h"
#include "engine/math/color.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/routine.h"

namespace engine {
class Animator;
class Sprite;
}  // namespace engine

namespace engine::ui {

class Graphic;
class Image;

struct ColorBlock {
  Color normalColor{1, 1, 1, 1};
  Color highlightedColor{0.9608f, 0.9608f, 0.9608f, 1};
  Color pressedColor{0.7843f, 0.7843f, 0.7843f, 1};
  Color selectedColor{0.9608f, 0.9608f, 0.9608f, 1};
  Color disabledColor{0.7843f, 0.7843f, 0.7843f, 0.5f};
  float colorMultiplier = 1;
  float fadeDuration = 0.1f;  // seconds; 0 (or not a finite number) changes at once
};

struct SpriteState {
  std::shared_ptr<Sprite> highlightedSprite, pressedSprite, selectedSprite, disabledSprite;
};

struct AnimationTriggers {
  std::string normalTrigger = "Normal";
  std::string highlightedTrigger = "Highlighted";
  std::string pressedTrigger = "Pressed";
  std::string selectedTrigger = "Selected";
  std::string disabledTrigger = "Disabled";
};

class Selectable;

struct Navigation {
  enum class Mode { None = 0, Horizontal = 1, Vertical = 2, Automatic = 3, Explicit = 4 };
  Mode mode = Mode::Automatic;
  Handle<Selectable> selectOnUp, selectOnDown, selectOnLeft, selectOnRight;  // Explicit mode
};

class Selectable : public Behaviour,
                   public events::IPointerDownHandler,
                   public events::IPointerUpHandler,
                   public events::IPointerEnterHandler,
                   public events::IPointerExitHandler,
                   public events::ISelectHandler,
                   public events::IDeselectHandler,
                   public events::IMoveHandler {
 public:
  enum class Transition { None = 0, ColorTint = 1, SpriteSwap = 2, Animation = 3 };
  enum class SelectionState { Normal = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };

  ~Selectable() override;

  ColorBlock colors;
  SpriteState spriteState;
  AnimationTriggers animationTriggers;
  Navigation navigation;
  Handle<Graphic> targetGraphic;

  [[nodiscard]] Transition GetTransition() const noexcept { return transition_; }
  // Clears what the old transition showed (tint white, own sprite) and shows the state at once.
  void SetTransition(Transition t);
  // The target graphic as an image (null when it is none), and the animator beside this.
  [[nodiscard]] Image* GetImage() const;
  [[nodiscard]] Animator* GetAnimator() const;
  // Shows the current state again at once (after its colours or sprites changed), when active.
  void RefreshTransition();

  [[nodiscard]] bool GetInteractable() const noexcept { return interactable_; }
  void SetInteractable(bool on);
  // The own flag and the canvas groups above.
  [[nodiscard]] bool IsInteractable() const;
  [[nodiscard]] SelectionState CurrentSelectionState() const;
  [[nodiscard]] bool IsPointerInside() const noexcept { return pointerInside_; }
  [[nodiscard]] bool IsPointerDown() const noexcept { return pointerDown_; }
  [[nodiscard]] bool HasSelection() const noexcept { return hasSelection_; }

  // Makes this the current event system's selected object.
  void Select();
  // The selectable that navigation in a direction reaches from here (null for none).
  [[nodiscard]] Selectable* FindSelectable(Vector2 direction) const;
  [[nodiscard]] Selectable* FindSelectableOnLeft() const;
  [[nodiscard]] Selectable* FindSelectableOnRight() const;
  [[nodiscard]] Selectable* FindSelectableOnUp() const;
  [[nodiscard]] Selectable* FindSelectableOnDown() const;

  [[nodiscard]] static const std::vector<Selectable*>& AllSelectables();

  void OnPointerDown(events::PointerEventData& eventData) override;
  void OnPointerUp(events::PointerEventData& eventData) override;
  void OnPointerEnter(events::PointerEventData& eventData) override;
  void OnPointerExit(events::PointerEventData& eventData) override;
  void OnSelect(events::BaseEventData& eventData) override;
  void OnDeselect(events::BaseEventData& eventData) override;
  void OnMove(events::AxisEventData& eventData) override;

  void OnCreate() override;
  void OnEnable() override;
  void OnDisable() override;

 protected:
  // For an element with a value along `axis` (0 horizontal, 1 vertical): a move along it is a
  // step, +1 right or up (-1 with `reversed`), and is used up; any other move navigates (0).
  [[nodiscard]] float AxisStep(events::AxisEventData& eventData, int axis, bool reversed);
  // Shows `state` through the transition; `instant` skips the fade.
  virtual void DoStateTransition(SelectionState state, bool instant);
  void EvaluateAndTransition(bool instant = false);

 private:
  void StartColorTween(Color target, bool instant);
  void DoSpriteSwap(const std::shared_ptr<Sprite>& sprite);
  void TriggerAnimation(const std::string& trigger);
  // What the current transition shows, undone.
  void ClearTransition();

  Transition transition_ = Transition::ColorTint;
  RoutineHandle fade_;
  bool interactable_ = true;
  bool pointerInside_ = false;
  bool pointerDown_ = false;
  bool hasSelection_ = false;
};

class Button : public Selectable, public events::IPointerClickHandler, public events::ISubmitHandler {
 public:
  events::Callbacks<> onClick;

  // Raises onClick as a click would (when active and interactable).
  void Press();
  void OnPointerClick(events::PointerEventData& eventData) override;
  void OnSubmit(events::BaseEventData& eventData) override;
};

class ToggleGroup;

class Toggle : public Selectable, public events::IPointerClickHandler, public events::ISubmitHandler {
 public:
  enum class ToggleTransition { None = 0, Fade = 1 };
  static constexpr float kCheckFadeSeconds = 0.1f;

  // With Fade the check mark's alpha moves over kCheckFadeSeconds of unscaled time.
  ToggleTransition toggleTransition = ToggleTransition::Fade;
  Handle<Graphic> graphic;  // the check mark: shown while on
  events::Callbacks<bool> onValueChanged;

  [[nodiscard]] bool GetIsOn() const noexcept { return isOn_; }
  void SetIsOn(bool on) { Set(on, true); }
  void SetIsOnWithoutNotify(bool on) { Set(on, false); }
  [[nodiscard]] ToggleGroup* GetGroup() const { return group_.Get(); }
  void SetGroup(ToggleGroup* group);

  void OnPointerClick(events::PointerEventData& eventData) override;
  void OnSubmit(events::BaseEventData& eventData) override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class ToggleGroup;
  void Set(bool on, bool notify);
  void InternalToggle();
  void ShowGraphic(bool instant = false);

  bool isOn_ = false;
  RoutineHandle checkFade_;
  Handle<ToggleGroup> group_;
};

class ToggleGroup : public Behaviour {
 public:
  bool allowSwitchOff = false;

  // Called by a toggle turning on: every other toggle of the group turns off.
  void NotifyToggleOn(Toggle& toggle, bool notify = true);
  void RegisterToggle(Toggle& toggle);
  void UnregisterToggle(Toggle& toggle);
  [[nodiscard]] bool AnyTogglesOn() const;
  [[nodiscard]] std::vector<Toggle*> ActiveToggles() const;
  [[nodiscard]] Toggle* GetFirstActiveToggle() const;
  void SetAllTogglesOff(bool notify = true);
  // Without allowSwitchOff a group with toggles keeps one on: the first, when none is.
  void EnsureValidState();
  [[nodiscard]] const std::vector<Toggle*>& Toggles() const noexcept { return toggles_; }

  void OnStart() override { EnsureValidState(); }

 private:
  std::vector<Toggle*> toggles_;
};

}  // namespace engine::ui
