/*
 * Turns pointer, selection and navigation events into one visible state per element. The event
 * handlers record flags, EvaluateAndTransition reduces them and the canvas groups to a single
 * state, and DoStateTransition shows it as a tint, a sprite or an animation trigger. Enabled
 * elements sit in one shared list, which directional navigation searches for its next target.
 * Button and Toggle build clicks and submits on top of this, and a toggle must register with its
 * group, on enabling or on joining, before the group's rules count it. The constants near the top
 * describe the classes and their scene-file fields during static initialisation.
 */
#include "engine/ui/selectable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/anim/animator.h"
#include "engine/assets/sprite.h"
#include "engine/events/event_system.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/fade.h"
#include "engine/ui/field_checks.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {

using events::EventSystem;
using events::PointerEventData;

Value InteractableGet(const Selectable& s) { return Value(s.GetInteractable()); }
// Goes through SetInteractable, so a loaded or edited value also gives up the selection and shows
// the new state.
void InteractableSet(Selectable& s, const Value& v) { s.SetInteractable(v.AsBool()); }

// Scene-file fields of the colour block, the sprite state and the triggers, flat on the class.
template <class Builder>
Builder& ColorField(Builder& b, const char* name, Color ColorBlock::*member) {
  // The lambdas capture the pointer to member by value, so one helper serves the five colours and
  // nothing refers to this call's arguments later.
  return b.Field(
      name, FieldKind::Color, [member](const Selectable& s) { return Value((s.colors.*member).ToVector4()); },
      [member](Selectable& s, const Value& v) {
        s.colors.*member = Color(fields::FiniteVector(v));
        // A colour assigned directly to the block changes nothing on screen; the refresh shows it
        // at once if the element is active.
        s.RefreshTransition();
      });
}

template <class Builder>
Builder& SpriteField(Builder& b, const char* name, std::shared_ptr<Sprite> SpriteState::*member) {
  return b.Field(
      name, FieldKind::Sprite,
      [member](const Selectable& s) { return ValueTraits<std::shared_ptr<Sprite>>::To(s.spriteState.*member); },
      [member](Selectable& s, const Value& v) {
        s.spriteState.*member = ValueTraits<std::shared_ptr<Sprite>>::From(v);
        s.RefreshTransition();
      });
}

template <class Builder>
Builder& TriggerField(Builder& b, const char* name, std::string AnimationTriggers::*member) {
  // No refresh here: a changed trigger name takes effect the next time its state is shown.
  return b.Field(
      name, FieldKind::String, [member](const Selectable& s) { return Value(s.animationTriggers.*member); },
      [member](Selectable& s, const Value& v) { s.animationTriggers.*member = ValueTraits<std::string>::From(v); });
}

// Zero is accepted: a multiplier of 0 is a valid factor, and a fade of 0 seconds changes the tint
// at once.
float NonNegative(const Value& v) {
  const float f = fields::Number(v);
  if (f < 0) throw ValueError("expected 0 or more");
  return f;
}

ClassRegistration DescribeSelectable() {
  auto d = Describe<Selectable>("Engine.Selectable");
  // The number given to fields::Enum matches the highest enumerator, here Animation = 3; further
  // down it is 4 for Explicit and 1 for Fade. Adding an enumerator means raising it too.
  d.Field("interactable", FieldKind::Bool, InteractableGet, InteractableSet)
      .Field(
          "transition", FieldKind::Integer,
          [](const Selectable& s) { return Value(static_cast<int64_t>(s.GetTransition())); },
          [](Selectable& s, const Value& v) { s.SetTransition(fields::Enum<Selectable::Transition>(v, 3)); })
      .Field("targetGraphic", &Selectable::targetGraphic);
  // The helpers take the builder as an argument, which is why the chain is broken and d is a named
  // variable.
  ColorField(d, "normalColor", &ColorBlock::normalColor);
  ColorField(d, "highlightedColor", &ColorBlock::highlightedColor);
  ColorField(d, "pressedColor", &ColorBlock::pressedColor);
  ColorField(d, "selectedColor", &ColorBlock::selectedColor);
  ColorField(d, "disabledColor", &ColorBlock::disabledColor);
  // The multiplier is part of the shown tint and so refreshes; the fade duration is read when a
  // tint change starts and needs no refresh.
  d.Field(
       "colorMultiplier", FieldKind::Number, [](const Selectable& s) { return Value(double(s.colors.colorMultiplier)); },
       [](Selectable& s, const Value& v) {
         s.colors.colorMultiplier = NonNegative(v);
         s.RefreshTransition();
       })
      .Field(
          "fadeDuration", FieldKind::Number, [](const Selectable& s) { return Value(double(s.colors.fadeDuration)); },
          [](Selectable& s, const Value& v) { s.colors.fadeDuration = NonNegative(v); });
  SpriteField(d, "highlightedSprite", &SpriteState::highlightedSprite);
  SpriteField(d, "pressedSprite", &SpriteState::pressedSprite);
  SpriteField(d, "selectedSprite", &SpriteState::selectedSprite);
  SpriteField(d, "disabledSprite", &SpriteState::disabledSprite);
  TriggerField(d, "normalTrigger", &AnimationTriggers::normalTrigger);
  TriggerField(d, "highlightedTrigger", &AnimationTriggers::highlightedTrigger);
  TriggerField(d, "pressedTrigger", &AnimationTriggers::pressedTrigger);
  TriggerField(d, "selectedTrigger", &AnimationTriggers::selectedTrigger);
  TriggerField(d, "disabledTrigger", &AnimationTriggers::disabledTrigger);
  d.Field(
      "navigationMode", FieldKind::Integer,
      [](const Selectable& s) { return Value(static_cast<int64_t>(s.navigation.mode)); },
      [](Selectable& s, const Value& v) { s.navigation.mode = fields::Enum<Navigation::Mode>(v, 4); });
  return d;
}

// Constants in one source file are initialised in order of definition, so the selectable is
// described before the classes that name it as their base.
const ClassRegistration kSelectableClass = DescribeSelectable();
const ClassRegistration kButtonClass = Describe<Button>("Engine.Button").Base("Engine.Selectable");
// isOn is set without notifying, so loading a scene does not raise onValueChanged as if the user
// had clicked. Setting group goes through SetGroup, which handles leaving the old group and
// joining the new one.
const ClassRegistration kToggleClass =
    Describe<Toggle>("Engine.Toggle")
        .Base("Engine.Selectable")
        .Field(
            "isOn", FieldKind::Bool, [](const Toggle& t) { return Value(t.GetIsOn()); },
            [](Toggle& t, const Value& v) { t.SetIsOnWithoutNotify(v.AsBool()); })
        .Field("graphic", &Toggle::graphic)
        .Field(
            "toggleTransition", FieldKind::Integer,
            [](const Toggle& t) { return Value(static_cast<int64_t>(t.toggleTransition)); },
            [](Toggle& t, const Value& v) { t.toggleTransition = fields::Enum<Toggle::ToggleTransition>(v, 1); })
        .Field(
            "group", FieldKind::Object,
            [](const Toggle& t) { return ValueTraits<Handle<ToggleGroup>>::To(Handle<ToggleGroup>(t.GetGroup())); },
            [](Toggle& t, const Value& v) { t.SetGroup(ValueTraits<Handle<ToggleGroup>>::From(v).Get()); });
const ClassRegistration kToggleGroupClass =
    Describe<ToggleGroup>("Engine.ToggleGroup").Field("allowSwitchOff", &ToggleGroup::allowSwitchOff);

// A function-local static is built on first use, so the list exists whenever the first selectable
// asks for it. It holds plain pointers and owns nothing; OnDisable and the destructor take entries
// out.
std::vector<Selectable*>& List() {
  static std::vector<Selectable*> list;
  return list;
}

// Does nothing when the pointer is absent, so callers need not check first.
void Remove(Selectable* s) {
  auto& l = List();
  l.erase(std::remove(l.begin(), l.end(), s), l.end());
}

bool LeftButton(const PointerEventData& d) { return d.button == PointerEventData::InputButton::Left; }

// The centre of a selectable's rectangle in world space.
Vector3 Centre(const Selectable& s) {
  // Without a rectangle the object's position stands in, and without an object the default vector,
  // so navigation can still compare places.
  SceneObject* so = s.GetSceneObject();
  auto* rt = so ? so->GetComponent<RectTransform>() : nullptr;
  if (!rt) return so ? so->GetPosition() : Vector3();
  auto c = rt->GetWorldCorners();
  // Corners 0 and 2 are diagonally opposite, so their mean is the centre: (0, 0) and (4, 2) give
  // (2, 1).
  return (c[0] + c[2]) * 0.5f;
}

}  // namespace

// Covers destruction without a preceding OnDisable, which would leave a dangling pointer in the
// list.
Selectable::~Selectable() { Remove(this); }

const std::vector<Selectable*>& Selectable::AllSelectables() { return List(); }

// Fills in the graphic on the same object only if none was set, so an assigned target is kept.
void Selectable::OnCreate() {
  if (targetGraphic.IsEmpty()) {
    if (SceneObject* so = GetSceneObject()) {
      if (auto* g = so->GetComponent<Graphic>()) targetGraphic = Handle<Graphic>(g);
    }
  }
}

void Selectable::OnEnable() {
  // Removing first keeps a single entry if enabling happens twice. The element then goes to the
  // end of the list, which matters when FindSelectable meets equal scores.
  Remove(this);
  List().push_back(this);
  EvaluateAndTransition(true);
}

void Selectable::OnDisable() {
  Remove(this);
  // The flags are dropped so that the element does not come back pressed, highlighted or selected
  // when it is enabled again.
  pointerInside_ = pointerDown_ = hasSelection_ = false;
  EvaluateAndTransition(true);
}

void Selectable::SetInteractable(bool on) {
  if (interactable_ == on) return;
  interactable_ = on;
  if (!on) {
    // A disabled element gives up the selection.
    if (EventSystem* es = EventSystem::Current(); es && es->CurrentSelectedGameObject() == GetSceneObject()) {
      // Skipped while the event system reports that it is already selecting, so one selection
      // change does not start another inside it.
      if (!es->AlreadySelecting()) es->SetSelectedGameObject(nullptr);
    }
  }
  EvaluateAndTransition();
}

// Walks from the element's own object up to the root. One enabled group with interactable off is
// enough to block the element; disabled groups have no say.
bool Selectable::IsInteractable() const {
  if (!interactable_) return false;
  for (const SceneObject* o = GetSceneObject(); o; o = o->GetParent()) {
    bool stop = false;
    for (auto* group : o->GetComponents<CanvasGroup>()) {
      if (!group->IsEnabled()) continue;
      if (!group->interactable) return false;
      // Only noted here and acted on after the inner loop, so another group on the same object can
      // still block the element before the walk ends.
      if (group->ignoreParentGroups) stop = true;
    }
    if (stop) break;
  }
  return true;
}

// The order of the tests is the priority. An element that is both selected and under the pointer
// shows Selected, and a held one stays Pressed even after the pointer leaves it.
Selectable::SelectionState Selectable::CurrentSelectionState() const {
  if (!IsInteractable()) return SelectionState::Disabled;
  if (pointerDown_) return SelectionState::Pressed;
  if (hasSelection_) return SelectionState::Selected;
  if (pointerInside_) return SelectionState::Highlighted;
  return SelectionState::Normal;
}

void Selectable::EvaluateAndTransition(bool instant) {
  // An inactive element is put back to Normal at once, whatever its flags and canvas groups say.
  // An object being destroyed does not take this branch.
  if (!IsActiveAndEnabled() && GetSceneObject() && !GetSceneObject()->IsBeingDestroyed()) {
    DoStateTransition(SelectionState::Normal, true);
    return;
  }
  DoStateTransition(CurrentSelectionState(), instant);
}

void Selectable::RefreshTransition() {
  // An inactive one shows its state when it is enabled (a scene load or a copy sets fields first).
  if (IsActiveAndEnabled()) EvaluateAndTransition(true);
}

void Selectable::SetTransition(Transition t) {
  if (t == transition_) return;
  // Must run before transition_ changes, because ClearTransition reads it to know what to undo;
  // the refresh then uses the new kind.
  ClearTransition();
  transition_ = t;
  RefreshTransition();
}

Image* Selectable::GetImage() const { return dynamic_cast<Image*>(targetGraphic.Get()); }

Animator* Selectable::GetAnimator() const {
  SceneObject* so = GetSceneObject();
  return so ? so->GetComponent<Animator>() : nullptr;
}

// The tint goes back to white without a fade, which also stops a running one. An animator is sent
// to its normal state through the normal trigger.
void Selectable::ClearTransition() {
  switch (transition_) {
    case Transition::ColorTint: StartColorTween(Color(1, 1, 1, 1), true); break;
    case Transition::SpriteSwap: DoSpriteSwap(nullptr); break;
    case Transition::Animation: TriggerAnimation(animationTriggers.normalTrigger); break;
    case Transition::None: break;
  }
}

void Selectable::DoStateTransition(SelectionState state, bool instant) {
  switch (transition_) {
    case Transition::ColorTint: {
      // Starts from the normal colour, so the Normal case has nothing to do.
      Color c = colors.normalColor;
      switch (state) {
        case SelectionState::Highlighted: c = colors.highlightedColor; break;
        case SelectionState::Pressed: c = colors.pressedColor; break;
        case SelectionState::Selected: c = colors.selectedColor; break;
        case SelectionState::Disabled: c = colors.disabledColor; break;
        case SelectionState::Normal: break;
      }
      StartColorTween(c * colors.colorMultiplier, instant);
      break;
    }
    case Transition::SpriteSwap: {
      // Stays null for Normal. Passing null clears the override and the image's own sprite shows
      // again; a state whose sprite is unset ends up the same way.
      const std::shared_ptr<Sprite>* sprite = nullptr;
      switch (state) {
        case SelectionState::Highlighted: sprite = &spriteState.highlightedSprite; break;
        case SelectionState::Pressed: sprite = &spriteState.pressedSprite; break;
        case SelectionState::Selected: sprite = &spriteState.selectedSprite; break;
        case SelectionState::Disabled: sprite = &spriteState.disabledSprite; break;
        case SelectionState::Normal: break;
      }
      DoSpriteSwap(sprite ? *sprite : nullptr);
      break;
    }
    case Transition::Animation: {
      const std::string* trigger = &animationTriggers.normalTrigger;
      switch (state) {
        case SelectionState::Highlighted: trigger = &animationTriggers.highlightedTrigger; break;
        case SelectionState::Pressed: trigger = &animationTriggers.pressedTrigger; break;
        case SelectionState::Selected: trigger = &animationTriggers.selectedTrigger; break;
        case SelectionState::Disabled: trigger = &animationTriggers.disabledTrigger; break;
        case SelectionState::Normal: break;
      }
      TriggerAnimation(*trigger);
      break;
    }
    case Transition::None: break;
  }
}

void Selectable::StartColorTween(Color target, bool instant) {
  // A fade still running would keep writing its own tint over the new one, so it is stopped before
  // anything else.
  if (fade_.IsRunning()) StopRoutine(fade_);
  fade_ = {};
  Graphic* g = targetGraphic.Get();
  if (!g) return;
  const float duration = colors.fadeDuration;
  // Starting from the tint now on screen lets an interrupted fade turn round without a jump.
  const Color from = g->GetTint();
  // Writing the comparison as !(duration > 0) catches NaN as well as zero and negative values;
  // isfinite catches infinity. These cases, an unchanged tint and an inactive element set the
  // target directly.
  if (instant || !(duration > 0) || !std::isfinite(duration) || from == target || !IsActiveAndEnabled()) {
    g->SetTint(target);
    return;
  }
  // Captures a handle, not the raw pointer, because the graphic may go away during the fade; the
  // result tells Fade whether it still exists. From 1 to 0.7843, a channel is at about 0.892 when
  // t is 0.5.
  fade_ = StartRoutine(Fade(duration, [graphic = Handle<Graphic>(g), from, target](float t) {
    Graphic* gr = graphic.Get();
    if (gr) gr->SetTint(Color::Lerp(from, target, t));
    return gr != nullptr;
  }));
}

void Selectable::DoSpriteSwap(const std::shared_ptr<Sprite>& sprite) {
  Image* image = GetImage();
  // A target that is not an image is left alone, and an unchanged sprite does not cause a needless
  // rebuild.
  if (!image || image->overrideSprite == sprite) return;
  image->overrideSprite = sprite;
  image->SetVerticesDirty();
}

void Selectable::TriggerAnimation(const std::string& trigger) {
  Animator* animator = GetAnimator();
  if (!animator || !animator->IsActiveAndEnabled() || animator->clips.empty() || trigger.empty()) return;
  // Resets all five, the wanted one included, so a trigger left waiting by an earlier state cannot
  // compete with the new one. SetTrigger must therefore come after the loop.
  for (const std::string* t : {&animationTriggers.normalTrigger, &animationTriggers.highlightedTrigger,
                               &animationTriggers.pressedTrigger, &animationTriggers.selectedTrigger,
                               &animationTriggers.disabledTrigger}) {
    animator->ResetTrigger(*t);
  }
  animator->SetTrigger(trigger);
}

void Selectable::Select() {
  EventSystem* es = EventSystem::Current();
  if (!es || es->AlreadySelecting()) return;
  es->SetSelectedGameObject(GetSceneObject());
}

void Selectable::OnPointerDown(PointerEventData& eventData) {
  if (!LeftButton(eventData)) return;
  // With navigation mode None a press does not take the selection, but the element still shows as
  // pressed below.
  if (IsInteractable() && navigation.mode != Navigation::Mode::None) {
    if (EventSystem* es = eventData.GetEventSystem(); es && !es->AlreadySelecting()) {
      es->SetSelectedGameObject(GetSceneObject(), &eventData);
    }
  }
  // Set even when the element is not interactable. It then shows Disabled, and turns to Pressed if
  // it becomes interactable while still held.
  pointerDown_ = true;
  EvaluateAndTransition();
}

void Selectable::OnPointerUp(PointerEventData& eventData) {
  if (!LeftButton(eventData)) return;
  // After release the element falls back to Selected if it holds the selection, else to
  // Highlighted or Normal depending on the pointer.
  pointerDown_ = false;
  EvaluateAndTransition();
}

void Selectable::OnPointerEnter(PointerEventData&) {
  pointerInside_ = true;
  EvaluateAndTransition();
}

void Selectable::OnPointerExit(PointerEventData&) {
  // Leaving while the button is held does not end the pressed look, since pointerDown_ ranks above
  // the pointer's position.
  pointerInside_ = false;
  EvaluateAndTransition();
}

void Selectable::OnSelect(events::BaseEventData&) {
  hasSelection_ = true;
  EvaluateAndTransition();
}

void Selectable::OnDeselect(events::BaseEventData&) {
  // With the pointer still over it, the element goes back to Highlighted, not Normal.
  hasSelection_ = false;
  EvaluateAndTransition();
}

void Selectable::OnMove(events::AxisEventData& eventData) {
  Selectable* next = nullptr;
  switch (eventData.moveDir) {
    case events::MoveDirection::Left: next = FindSelectableOnLeft(); break;
    case events::MoveDirection::Right: next = FindSelectableOnRight(); break;
    case events::MoveDirection::Up: next = FindSelectableOnUp(); break;
    case events::MoveDirection::Down: next = FindSelectableOnDown(); break;
    case events::MoveDirection::None: break;
  }
  // Explicit navigation can name an inactive element, so this is checked here. The event is marked
  // used once a target is accepted, and stays unused when there is none.
  if (next && next->IsActiveAndEnabled()) {
    eventData.Use();
    if (EventSystem* es = eventData.GetEventSystem(); es && !es->AlreadySelecting())
      es->SetSelectedGameObject(next->GetSceneObject(), &eventData);
  }
}

float Selectable::AxisStep(events::AxisEventData& eventData, int axis, bool reversed) {
  float sign = 0;
  // An inactive or blocked element leaves sign at 0, so the move navigates away instead of
  // changing a value.
  if (IsActiveAndEnabled() && IsInteractable()) {
    switch (eventData.moveDir) {
      case events::MoveDirection::Left: sign = axis == 0 ? -1 : 0; break;
      case events::MoveDirection::Right: sign = axis == 0 ? 1 : 0; break;
      case events::MoveDirection::Up: sign = axis == 1 ? 1 : 0; break;
      case events::MoveDirection::Down: sign = axis == 1 ? -1 : 0; break;
      case events::MoveDirection::None: break;
    }
  }
  if (sign == 0) {
    // The qualified name calls the base version directly. A virtual call would reach a subclass's
    // OnMove, which would recurse without end if that calls AxisStep.
    Selectable::OnMove(eventData);
    return 0;
  }
  eventData.Use();
  // For example, Right on a reversed horizontal element gives sign 1 and returns -1.
  return reversed ? -sign : sign;
}

Selectable* Selectable::FindSelectable(Vector2 direction) const {
  const float len = direction.Magnitude();
  // Written this way, the test also rejects a NaN length, and it keeps the division below from
  // dividing by zero.
  if (!(len > 0)) return nullptr;
  const Vector2 dir = direction / len;
  const Vector3 from = Centre(*this);
  Selectable* best = nullptr;
  float bestScore = -std::numeric_limits<float>::infinity();
  for (Selectable* s : List()) {
    if (s == this || !s->IsInteractable() || s->navigation.mode == Navigation::Mode::None) continue;
    const Vector3 to = Centre(*s);
    // Only x and y count; a difference in depth does not affect the choice.
    const Vector2 d(to.x - from.x, to.y - from.y);
    const float along = Vector2::Dot(dir, d);
    // Drops what lies behind or exactly sideways. It also drops an element with the same centre,
    // whose squared distance of 0 would be the divisor below.
    if (along <= 0) continue;
    // Prefer what lies straight ahead and near: the projection over the squared distance.
    const float score = along / d.SquaredMagnitude();
    // Looking right, an element at offset (10, 0) scores 10/100 = 0.1 and one at (10, 10) scores
    // 10/200 = 0.05, so the first wins. One at (5, 5) scores 5/50 = 0.1 too; on such a tie the
    // strict comparison keeps whichever was enabled earlier.
    if (score > bestScore) {
      bestScore = score;
      best = s;
    }
  }
  return best;
}

Selectable* Selectable::FindSelectableOnLeft() const {
  // Explicit mode returns its handle's target even when that is null; it does not fall back to the
  // search.
  if (navigation.mode == Navigation::Mode::Explicit) return navigation.selectOnLeft.Get();
  if (navigation.mode == Navigation::Mode::Horizontal || navigation.mode == Navigation::Mode::Automatic)
    return FindSelectable({-1, 0});
  return nullptr;
}

Selectable* Selectable::FindSelectableOnRight() const {
  if (navigation.mode == Navigation::Mode::Explicit) return navigation.selectOnRight.Get();
  if (navigation.mode == Navigation::Mode::Horizontal || navigation.mode == Navigation::Mode::Automatic)
    return FindSelectable({1, 0});
  return nullptr;
}

Selectable* Selectable::FindSelectableOnUp() const {
  if (navigation.mode == Navigation::Mode::Explicit) return navigation.selectOnUp.Get();
  // Vertical mode answers for up and down only, as Horizontal does for left and right; Automatic
  // answers for both.
  if (navigation.mode == Navigation::Mode::Vertical || navigation.mode == Navigation::Mode::Automatic)
    return FindSelectable({0, 1});
  return nullptr;
}

Selectable* Selectable::FindSelectableOnDown() const {
  if (navigation.mode == Navigation::Mode::Explicit) return navigation.selectOnDown.Get();
  if (navigation.mode == Navigation::Mode::Vertical || navigation.mode == Navigation::Mode::Automatic)
    return FindSelectable({0, -1});
  return nullptr;
}

// ---------------------------------------------------------------- Button

void Button::Press() {
  // Checked here because clicks, submits and direct calls all pass through this method.
  if (!IsActiveAndEnabled() || !IsInteractable()) return;
  onClick.Invoke();
}

void Button::OnPointerClick(PointerEventData& eventData) {
  if (!LeftButton(eventData)) return;
  Press();
}

void Button::OnSubmit(events::BaseEventData&) { Press(); }

// ---------------------------------------------------------------- Toggle

void Toggle::SetGroup(ToggleGroup* group) {
  // Leaving the old group first keeps the toggle from being listed in two groups at once.
  if (ToggleGroup* old = group_.Get()) old->UnregisterToggle(*this);
  group_ = Handle<ToggleGroup>(group);
  // An inactive toggle just remembers its group; OnEnable registers it later. One that joins while
  // on switches the others off, so the newcomer wins.
  if (group && IsActiveAndEnabled()) {
    group->RegisterToggle(*this);
    if (isOn_) group->NotifyToggleOn(*this);
  }
}

void Toggle::OnEnable() {
  Selectable::OnEnable();
  if (ToggleGroup* g = group_.Get()) {
    g->RegisterToggle(*this);
    // A toggle that was on when disabled is still on now, so it takes over from whichever toggle
    // was turned on meanwhile.
    if (isOn_) g->NotifyToggleOn(*this);
  }
  ShowGraphic(true);
}

void Toggle::OnDisable() {
  // Once unregistered it no longer counts as the one toggle its group must keep on, though its own
  // isOn_ is unchanged.
  if (ToggleGroup* g = group_.Get()) g->UnregisterToggle(*this);
  Selectable::OnDisable();
}

void Toggle::Set(bool on, bool notify) {
  if (isOn_ == on) return;
  ToggleGroup* g = group_.Get();
  // The last toggle on in a group that must keep one stays on.
  if (!on && g && IsActiveAndEnabled() && !g->allowSwitchOff) {
    bool othersOn = false;
    // With A on and B off, turning A off finds no other toggle on and is refused: no change, no
    // event.
    for (Toggle* t : g->Toggles()) othersOn = othersOn || (t != this && t->isOn_);
    if (!othersOn) return;
  }
  isOn_ = on;
  // isOn_ is already true here, so callbacks raised by the group see the new state. The others are
  // switched off, and notify, before this toggle raises its own event.
  if (on && g && IsActiveAndEnabled()) g->NotifyToggleOn(*this, notify);
  ShowGraphic();
  // Passes isOn_ and not the argument, because a callback run by the group above may have changed
  // it again.
  if (notify) onValueChanged.Invoke(isOn_);
}

void Toggle::InternalToggle() {
  // Guards user input only; code can still change the toggle through SetIsOn when it is blocked.
  if (!IsActiveAndEnabled() || !IsInteractable()) return;
  SetIsOn(!isOn_);
}

void Toggle::ShowGraphic(bool instant) {
  if (checkFade_.IsRunning()) StopRoutine(checkFade_);
  checkFade_ = {};
  Graphic* g = graphic.Get();
  if (!g) return;
  // Works on the alpha of the graphic's own colour, not its tint, so it does not clash with the
  // state tint when both use one graphic. The fade starts from the present alpha: interrupted at
  // 0.4 and heading for 1, it is at 0.7 halfway.
  const float to = isOn_ ? 1.0f : 0.0f, from = g->color.a;
  if (from == to) return;
  if (instant || toggleTransition == ToggleTransition::None || !IsActiveAndEnabled()) {
    g->color.a = to;
    g->SetVerticesDirty();
    return;
  }
  checkFade_ = StartRoutine(Fade(kCheckFadeSeconds, [check = Handle<Graphic>(g), from, to](float t) {
    // The handle is resolved again on each step, since the check mark may be destroyed while it
    // fades.
    Graphic* c = check.Get();
    if (c) {
      c->color.a = from + (to - from) * t;
      c->SetVerticesDirty();
    }
    return c != nullptr;
  }));
}

void Toggle::OnPointerClick(PointerEventData& eventData) {
  if (LeftButton(eventData)) InternalToggle();
}

void Toggle::OnSubmit(events::BaseEventData&) { InternalToggle(); }

// ---------------------------------------------------------------- ToggleGroup

void ToggleGroup::RegisterToggle(Toggle& toggle) {
  // Registering twice has no effect. The order of registration is kept and decides which toggle
  // counts as the first.
  if (std::find(toggles_.begin(), toggles_.end(), &toggle) == toggles_.end()) toggles_.push_back(&toggle);
}

void ToggleGroup::UnregisterToggle(Toggle& toggle) {
  toggles_.erase(std::remove(toggles_.begin(), toggles_.end(), &toggle), toggles_.end());
}

void ToggleGroup::NotifyToggleOn(Toggle& toggle, bool notify) {
  // Iterates over a copy, because a callback may add or remove toggles and so invalidate the
  // iteration over toggles_.
  const std::vector<Toggle*> copy = toggles_;
  for (Toggle* t : copy) {
    if (t == &toggle || !t->isOn_) continue;
    // Written directly and not through Set, so the rule that one toggle must stay on is not
    // applied to the ones being replaced.
    t->isOn_ = false;
    t->ShowGraphic();
    if (notify) t->onValueChanged.Invoke(false);
  }
}

bool ToggleGroup::AnyTogglesOn() const { return GetFirstActiveToggle() != nullptr; }

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
  std::vector<Toggle*> on;
  for (Toggle* t : toggles_) {
    if (t->isOn_) on.push_back(t);
  }
  return on;
}

Toggle* ToggleGroup::GetFirstActiveToggle() const {
  for (Toggle* t : toggles_) {
    if (t->isOn_) return t;
  }
  return nullptr;
}

void ToggleGroup::SetAllTogglesOff(bool notify) {
  const bool old = allowSwitchOff;
  // Lifted for the duration of the loop, because Set would otherwise refuse to turn off the last
  // toggle that is on. Afterwards the group may have none on, even with the old setting restored.
  allowSwitchOff = true;
  const std::vector<Toggle*> copy = toggles_;
  for (Toggle* t : copy) t->Set(false, notify);
  allowSwitchOff = old;
}

void ToggleGroup::EnsureValidState() {
  if (allowSwitchOff || toggles_.empty()) return;
  // Of A, B and C with none on, A is turned on and raises its event. With B and C on, this line
  // does nothing and the next step keeps B and turns C off.
  if (!AnyTogglesOn()) toggles_.front()->SetIsOn(true);
  // More than one on (set before joining): keep the first.
  if (Toggle* first = GetFirstActiveToggle()) NotifyToggleOn(*first);
}

}  // namespace engine::ui
