#include "engine/ui/widgets.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/sprite.h"
#include "engine/scene/class_registry.h"

namespace engine::ui {
namespace {

const ClassRegistration kSliderClass =
    Describe<Slider>("Engine.Slider")
        .Field("minValue", &Slider::minValue)
        .Field("maxValue", &Slider::maxValue)
        .Field("wholeNumbers", &Slider::wholeNumbers)
        .Field(
            "value", FieldKind::Number, [](const Slider& s) { return Value(double(s.GetValue())); },
            [](Slider& s, const Value& v) {
              double d = v.AsNumber();
              if (!std::isfinite(d)) throw ValueError("expected a finite number");
              s.SetValue(static_cast<float>(d));
            });
const ClassRegistration kSpriteRendererClass = Describe<SpriteRenderer>("Engine.SpriteRenderer")
                                                   .Field("sprite", &SpriteRenderer::sprite, FieldKind::Sprite)
                                                   .Field("color", &SpriteRenderer::color)
                                                   .Field("flipX", &SpriteRenderer::flipX)
                                                   .Field("flipY", &SpriteRenderer::flipY)
                                                   .Field("sortingLayerName", &SpriteRenderer::sortingLayerName)
                                                   .Field("sortingOrder", &SpriteRenderer::sortingOrder);

}  // namespace

void Slider::SetValue(float v) noexcept {
  if (std::isnan(v)) return;
  float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  value_ = wholeNumbers ? std::round(v) : v;
}

float Slider::GetNormalizedValue() const noexcept {
  float span = maxValue - minValue;
  return span == 0 ? 0 : (value_ - minValue) / span;
}

void Slider::SetNormalizedValue(float t) noexcept {
  if (std::isnan(t)) return;
  SetValue(minValue + (maxValue - minValue) * std::clamp(t, 0.0f, 1.0f));
}

}  // namespace engine::ui
