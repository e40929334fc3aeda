#pragma once
// Sliders and world-space sprite renderers. A slider is a selectable whose value follows a press
// or a drag along its direction (the handle keeps the point where it was grabbed), moves by a
// step with the arrow keys along its axis, and shows itself through a fill rectangle stretched
// to the value and a handle placed at it.

#include <memory>
#include <string>

#include "engine/events/callbacks.h"
#include "engine/math/color.h"
#include "engine/ui/selectable.h"

namespace engine {
class Sprite;
class RectTransform;
}  // namespace engine

namespace engine::ui {

class Slider : public Selectable, public events::IDragHandler, public events::IInitializePotentialDragHandler {
 public:
  enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

  float minValue = 0;
  float maxValue = 1;
  bool wholeNumbers = false;
  Direction direction = Direction::LeftToRight;
  Handle<RectTransform> fillRect;
  Handle<RectTransform> handleRect;
  events::Callbacks<float> onValueChanged;

  [[nodiscard]] float GetValue() const noexcept { return value_; }
  // Clamped to [minValue, maxValue] (rounded with wholeNumbers); NaN keeps the old value.
  void SetValue(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  [[nodiscard]] float GetNormalizedValue() const noexcept;
  void SetNormalizedValue(float t);
  // Places the fill and the handle for the current value.
  void UpdateVisuals();

  void OnPointerDown(events::PointerEventData& eventData) override;
  void OnDrag(events::PointerEventData& eventData) override;
  void OnInitializePotentialDrag(events::PointerEventData& eventData) override;
  void OnMove(events::AxisEventData& eventData) override;
  void OnEnable() override;

 private:
  void Set(float v, bool notify);
  void UpdateDrag(const events::PointerEventData& eventData);
  [[nodiscard]] int Axis() const noexcept { return direction == Direction::LeftToRight || direction == Direction::RightToLeft ? 0 : 1; }
  [[nodiscard]] bool Reversed() const noexcept {
    return direction == Direction::RightToLeft || direction == Direction::TopToBottom;
  }
  [[nodiscard]] float StepSize() const;

  float value_ = 0;
  Vector2 offset_;  // where the handle was grabbed, from its centre
};

class SpriteRenderer : public Behaviour {
 public:
  std::shared_ptr<Sprite> sprite;
  Color color{1, 1, 1, 1};
  bool flipX = false;
  bool flipY = false;
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;
};

}  // namespace engine::ui
