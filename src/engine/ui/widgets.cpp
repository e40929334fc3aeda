/*
 * Describes Slider and SpriteRenderer to the class registry and holds the slider's behaviour. A
 * new value, whether from a press, a drag, an arrow key or the described field, ends in Set, which
 * limits it, stores it in value_ and has UpdateVisuals move the anchors of the fill and the
 * handle. Pointer input passes through UpdateDrag, which turns a screen position into a share from
 * 0 to 1 along the slider's axis. OnPointerDown has to come before OnDrag, since it sets the
 * offset_ that later drags subtract.
 */
#include "engine/ui/widgets.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/sprite.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/field_checks.h"
#include "engine/ui/raycast.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {

using events::PointerEventData;

// The value setter clamps against the limits held at that moment, so minValue, maxValue and
// wholeNumbers have to be in place before value is written. It uses SetValueWithoutNotify, so
// writing the field raises no onValueChanged.
const ClassRegistration kSliderClass =
    Describe<Slider>("Engine.Slider")
        .Base("Engine.Selectable")
        .Field(
            "minValue", FieldKind::Number, [](const Slider& s) { return Value(double(s.minValue)); },
            [](Slider& s, const Value& v) { s.minValue = fields::Number(v); })
        .Field(
            "maxValue", FieldKind::Number, [](const Slider& s) { return Value(double(s.maxValue)); },
            [](Slider& s, const Value& v) { s.maxValue = fields::Number(v); })
        .Field("wholeNumbers", &Slider::wholeNumbers)
        .Field(
            "direction", FieldKind::Integer, [](const Slider& s) { return Value(static_cast<int64_t>(s.direction)); },
            [](Slider& s, const Value& v) { s.direction = fields::Enum<Slider::Direction>(v, 3); })
        .Field("fillRect", &Slider::fillRect)
        .Field("handleRect", &Slider::handleRect)
        .Field(
            "value", FieldKind::Number, [](const Slider& s) { return Value(double(s.GetValue())); },
            [](Slider& s, const Value& v) { s.SetValueWithoutNotify(fields::Number(v)); });
const ClassRegistration kSpriteRendererClass = Describe<SpriteRenderer>("Engine.SpriteRenderer")
                                                   .Field("sprite", &SpriteRenderer::sprite, FieldKind::Sprite)
                                                   .Field("color", &SpriteRenderer::color)
                                                   .Field("flipX", &SpriteRenderer::flipX)
                                                   .Field("flipY", &SpriteRenderer::flipY)
                                                   .Field("sortingLayerName", &SpriteRenderer::sortingLayerName)
                                                   .Field("sortingOrder", &SpriteRenderer::sortingOrder);

float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }

// The rectangle a press is measured in: the handle's parent, else the fill's parent.
RectTransform* ClickRect(const Handle<RectTransform>& handle, const Handle<RectTransform>& fill) {
  // A handle whose parent is missing or has no RectTransform does not end the search; the fill
  // gets its turn next.
  for (const auto* h : {&handle, &fill}) {
    if (RectTransform* rt = h->Get()) {
      if (SceneObject* parent = rt->GetSceneObject()->GetParent()) {
        if (auto* prt = parent->GetComponent<RectTransform>()) return prt;
      }
    }
  }
  return nullptr;
}

}  // namespace

void Slider::Set(float v, bool notify) {
  // A NaN would pass through std::clamp and compare unequal to value_, so without this test it
  // would be stored.
  if (std::isnan(v)) return;
  // std::clamp needs lo <= hi, while a slider may be set up to run from 10 down to 0.
  float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  if (wholeNumbers) v = std::round(v);
  // An unchanged value neither moves the visuals nor notifies, so after a change of the limits
  // alone UpdateVisuals has to be called separately.
  if (v == value_) return;
  value_ = v;
  UpdateVisuals();
  if (notify) onValueChanged.Invoke(value_);
}

float Slider::GetNormalizedValue() const noexcept {
  float span = maxValue - minValue;
  // A zero span would divide by zero and reads as 0 instead. With limits 10 and 0 and a value of
  // 7.5 the share is -2.5 / -10 = 0.25.
  return span == 0 ? 0 : (value_ - minValue) / span;
}

void Slider::SetNormalizedValue(float t) {
  if (std::isnan(t)) return;
  SetValue(minValue + (maxValue - minValue) * std::clamp(t, 0.0f, 1.0f));
}

float Slider::StepSize() const { return wholeNumbers ? 1 : (maxValue - minValue) * 0.1f; }

void Slider::OnEnable() {
  Selectable::OnEnable();
  UpdateVisuals();
}

void Slider::UpdateVisuals() {
  const float t = GetNormalizedValue();
  const int axis = Axis();
  if (RectTransform* fill = fillRect.Get()) {
    Vector2 amin = fill->GetAnchorMin(), amax = fill->GetAnchorMax();
    // With t = 0.25 the fill spans 0 to 0.25, or 0.75 to 1 when reversed. The anchors of the other
    // axis are written back as they were read.
    if (Reversed()) {
      At(amin, axis) = 1 - t;
      At(amax, axis) = 1;
    } else {
      At(amin, axis) = 0;
      At(amax, axis) = t;
    }
    fill->SetAnchorMin(amin);
    fill->SetAnchorMax(amax);
  }
  if (RectTransform* handle = handleRect.Get()) {
    Vector2 amin = handle->GetAnchorMin(), amax = handle->GetAnchorMax();
    At(amin, axis) = At(amax, axis) = Reversed() ? 1 - t : t;
    handle->SetAnchorMin(amin);
    handle->SetAnchorMax(amax);
  }
}

void Slider::UpdateDrag(const PointerEventData& eventData) {
  RectTransform* area = ClickRect(handleRect, fillRect);
  if (!area) return;
  auto local = ScreenPointToLocalPoint(*area, eventData.position);
  if (!local) return;
  const Rect r = area->GetRect();
  const int axis = Axis();
  // Measures the point from the rectangle's own position and takes off the grab offset. In an area
  // 200 wide, a result of 50 gives t = 0.25, or 0.75 when reversed.
  Vector2 p = *local - r.Position() - offset_;
  const float size = axis == 0 ? r.width : r.height;
  // Written as a negation so that a NaN size is turned away along with zero and negative ones.
  if (!(size > 0)) return;
  const float t = std::clamp(At(p, axis) / size, 0.0f, 1.0f);
  SetNormalizedValue(Reversed() ? 1 - t : t);
}

void Slider::OnPointerDown(PointerEventData& eventData) {
  if (!IsActiveAndEnabled() || !IsInteractable() || eventData.button != PointerEventData::InputButton::Left) return;
  Selectable::OnPointerDown(eventData);
  offset_ = {};
  RectTransform* handle = handleRect.Get();
  if (handle && ContainsScreenPoint(*handle, eventData.position)) {
    // Grabbing the handle keeps the grab point under the pointer instead of jumping to it.
    if (auto local = ScreenPointToLocalPoint(*handle, eventData.position)) {
      offset_ = *local - handle->GetRect().Center();
    }
  } else {
    UpdateDrag(eventData);
  }
}

void Slider::OnDrag(PointerEventData& eventData) {
  if (!IsActiveAndEnabled() || !IsInteractable() || eventData.button != PointerEventData::InputButton::Left) return;
  UpdateDrag(eventData);
}

void Slider::OnInitializePotentialDrag(PointerEventData& eventData) {
  // A slider follows the pointer from the first pixel.
  eventData.useDragThreshold = false;
}

void Slider::OnMove(events::AxisEventData& eventData) {
  // AxisStep giving 0 means there is no step to take, and the value stays as it is.
  if (const float sign = AxisStep(eventData, Axis(), Reversed())) SetValue(value_ + sign * StepSize());
}

}  // namespace engine::ui
