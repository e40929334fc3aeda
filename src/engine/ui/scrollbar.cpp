/*
 * Keeps a scrollbar's value and size and shows them by setting the handle's anchors inside its
 * parent, the track. Presses, drags and directional moves each work out a new value and pass it to
 * SetValue, while Set clamps a value, redraws and notifies. Direction is handled through Axis and
 * Reversed. A press and a drag share pointerDownNotDragging_, which keeps the paging routine alive
 * until the press ends or turns into a drag.
 */
#include "engine/ui/scrollbar.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/field_checks.h"
#include "engine/ui/raycast.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {

using events::PointerEventData;

// A described value is set without notifying, so filling in the fields does not run listeners, and
// a new direction redraws at once.
const ClassRegistration kScrollbarClass =
    Describe<Scrollbar>("Engine.Scrollbar")
        .Base("Engine.Selectable")
        .Field("handleRect", &Scrollbar::handleRect)
        .Field(
            "direction", FieldKind::Integer, [](const Scrollbar& s) { return Value(static_cast<int64_t>(s.direction)); },
            [](Scrollbar& s, const Value& v) {
              s.direction = fields::Enum<Scrollbar::Direction>(v, 3);
              s.UpdateVisuals();
            })
        .Field(
            "value", FieldKind::Number, [](const Scrollbar& s) { return Value(double(s.GetValue())); },
            [](Scrollbar& s, const Value& v) { s.SetValueWithoutNotify(fields::Number(v)); })
        .Field(
            "size", FieldKind::Number, [](const Scrollbar& s) { return Value(double(s.GetSize())); },
            [](Scrollbar& s, const Value& v) { s.SetSize(fields::Number(v)); })
        .Field(
            "numberOfSteps", FieldKind::Integer,
            [](const Scrollbar& s) { return Value(static_cast<int64_t>(s.GetNumberOfSteps())); },
            [](Scrollbar& s, const Value& v) {
              const int steps = fields::Integer(v);
              // SetNumberOfSteps would turn a negative count into 0, so it is rejected here for
              // the caller to hear of it.
              if (steps < 0) throw ValueError("expected 0 or more");
              s.SetNumberOfSteps(steps);
            });

float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }

}  // namespace

// value_ stays unrounded and stepping happens on reading: with 5 steps, 0.6 becomes round(2.4) / 4
// = 0.5. A count of 0 or 1 means a continuous bar, which also avoids dividing by zero.
float Scrollbar::GetValue() const noexcept {
  if (numberOfSteps_ <= 1) return value_;
  const float n = static_cast<float>(numberOfSteps_ - 1);
  return std::round(value_ * n) / n;
}

// Compares the stepped values, so with 5 steps a change from 0.5 to 0.6 is stored but neither
// redrawn nor reported. The handle is moved before listeners run. NaN is dropped first because
// clamp would let it through.
void Scrollbar::Set(float v, bool notify) {
  if (std::isnan(v)) return;
  const float old = GetValue();
  value_ = std::clamp(v, 0.0f, 1.0f);
  if (GetValue() == old) return;
  UpdateVisuals();
  if (notify) onValueChanged.Invoke(GetValue());
}

void Scrollbar::SetSize(float s) {
  if (std::isnan(s)) return;
  s = std::clamp(s, 0.0f, 1.0f);
  if (s == size_) return;
  size_ = s;
  UpdateVisuals();
}

// May change what GetValue returns, but does not call onValueChanged.
void Scrollbar::SetNumberOfSteps(int steps) {
  steps = std::max(0, steps);
  if (steps == numberOfSteps_) return;
  numberOfSteps_ = steps;
  UpdateVisuals();
}

RectTransform* Scrollbar::Track() const {
  RectTransform* handle = handleRect.Get();
  SceneObject* parent = handle && handle->GetSceneObject() ? handle->GetSceneObject()->GetParent() : nullptr;
  return parent ? parent->GetComponent<RectTransform>() : nullptr;
}

// The handle covers size_ of the track and travels over the rest. Value 0.25 with size 0.2 gives a
// movement of 0.2 and anchors 0.2 to 0.4, or 0.6 to 0.8 when reversed. Across the axis it fills
// the track.
void Scrollbar::UpdateVisuals() {
  RectTransform* handle = handleRect.Get();
  if (!handle || !Track()) return;
  Vector2 amin(0, 0), amax(1, 1);
  const int axis = Axis();
  const float movement = GetValue() * (1 - size_);
  if (Reversed()) {
    At(amin, axis) = 1 - movement - size_;
    At(amax, axis) = 1 - movement;
  } else {
    At(amin, axis) = movement;
    At(amax, axis) = movement + size_;
  }
  handle->SetAnchorMin(amin);
  handle->SetAnchorMax(amax);
}

void Scrollbar::OnEnable() {
  Selectable::OnEnable();
  UpdateVisuals();
}

// Clearing the flag ends the loop in ClickRepeat.
void Scrollbar::OnDisable() {
  pointerDownNotDragging_ = false;
  Selectable::OnDisable();
}

bool Scrollbar::MayDrag(const PointerEventData& eventData) const {
  return IsActiveAndEnabled() && IsInteractable() && eventData.button == PointerEventData::InputButton::Left;
}

void Scrollbar::OnPointerDown(PointerEventData& eventData) {
  if (!MayDrag(eventData)) return;
  Selectable::OnPointerDown(eventData);
  // Must be set before the routine starts, since its loop tests the flag. An earlier routine is
  // stopped first, or the flag would keep both paging.
  pointerDownNotDragging_ = true;
  if (repeat_.IsRunning()) StopRoutine(repeat_);
  repeat_ = StartRoutine(ClickRepeat(eventData.pressPosition));
}

void Scrollbar::OnPointerUp(PointerEventData& eventData) {
  pointerDownNotDragging_ = false;
  Selectable::OnPointerUp(eventData);
}

// A page toward the press now, and again each frame while the press holds and has not become a
// drag, until the handle covers the press point.
Routine Scrollbar::ClickRepeat(Vector2 screenPoint) {
  while (pointerDownNotDragging_) {
    // Fetched again each frame, as the handle may have been replaced or removed while waiting.
    RectTransform* handle = handleRect.Get();
    if (!handle) co_return;
    if (!ContainsScreenPoint(*handle, screenPoint)) {
      if (auto local = ScreenPointToLocalPoint(*handle, screenPoint)) {
        const float along = Axis() == 0 ? local->x : local->y;
        // A press on the lower side lowers the value by one handle length and one on the upper
        // side raises it: 0.5 with size 0.2 goes to 0.3 or 0.7. Reversed bars swap the two.
        const float change = along < 0 ? size_ : -size_;
        const float next = std::clamp(value_ + (Reversed() ? change : -change), 0.0f, 1.0f);
        SetValue(std::round(next * 10000) / 10000);  // four decimals, so pages add up evenly
      }
    }
    co_await WaitFrame();
  }
}

// Ends paging, then remembers where the handle was grabbed, measured from its centre. A press
// outside the handle leaves the offset at zero, so the handle centres on the pointer.
void Scrollbar::OnBeginDrag(PointerEventData& eventData) {
  pointerDownNotDragging_ = false;
  if (!MayDrag(eventData)) return;
  offset_ = {};
  RectTransform* handle = handleRect.Get();
  if (handle && ContainsScreenPoint(*handle, eventData.pressPosition)) {
    if (auto local = ScreenPointToLocalPoint(*handle, eventData.pressPosition)) offset_ = *local - handle->GetRect().Center();
  }
}

void Scrollbar::OnDrag(PointerEventData& eventData) {
  if (!MayDrag(eventData)) return;
  RectTransform* track = Track();
  RectTransform* handle = handleRect.Get();
  if (!track || !handle) return;
  auto local = ScreenPointToLocalPoint(*track, eventData.position);
  if (!local) return;
  const Rect r = track->GetRect();
  const int axis = Axis();
  // Where the handle's lower corner would be, from the track's corner, with the grab point kept.
  Vector2 corner = *local - offset_ - r.Position();
  // Steps back from the handle's centre by half of its anchored length, leaving out the size
  // delta. On a track of 200 with size 0.2, a centre at 100 gives a corner at 80; of the 160 left
  // to travel, that is 0.5.
  corner -= (handle->GetRect().Size() - handle->GetSizeDelta()) * 0.5f;
  const float remaining = (axis == 0 ? r.width : r.height) * (1 - size_);
  // A handle as long as the track has nowhere to go, and dividing by its travel would fail.
  if (!(remaining > 0)) return;
  const float t = std::clamp(At(corner, axis) / remaining, 0.0f, 1.0f);
  SetValue(Reversed() ? 1 - t : t);
}

void Scrollbar::OnInitializePotentialDrag(PointerEventData& eventData) {
  // The handle follows the pointer from the first pixel.
  eventData.useDragThreshold = false;
}

void Scrollbar::OnMove(events::AxisEventData& eventData) {
  // A step of 0 leaves the value alone. Counting from GetValue keeps moves on the stepped
  // positions.
  if (const float sign = AxisStep(eventData, Axis(), Reversed())) SetValue(GetValue() + sign * StepSize());
}

}  // namespace engine::ui
