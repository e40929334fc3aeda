#pragma once
// Scrollbars: a selectable whose handle, a share `size` of its track long, sits at `value` (0..1)
// along its direction. Dragging the handle moves the value with it (the grab point stays under
// the pointer); a press on the track beside the handle pages the value by `size` toward the
// press, again every frame while held, until the handle reaches the press; the arrows along its
// axis step it by a tenth (one step with `numberOfSteps`). With more than one step the value
// reads (and the handle shows) rounded to the nearest of `numberOfSteps` even positions.
//
// The handle's track is its parent rectangle; the handle's anchors are set to its place.

#include "engine/events/callbacks.h"
#include "engine/events/handlers.h"
#include "engine/scene/routine.h"
#include "engine/ui/selectable.h"

namespace engine {
class RectTransform;
}

namespace engine::ui {

class Scrollbar : public Selectable,
                  public events::IBeginDragHandler,
                  public events::IDragHandler,
                  public events::IInitializePotentialDragHandler {
 public:
  enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

  Handle<RectTransform> handleRect;
  Direction direction = Direction::LeftToRight;
  events::Callbacks<float> onValueChanged;

  // Rounded to the steps when there are more than one.
  [[nodiscard]] float GetValue() const noexcept;
  // Clamped to 0..1; NaN keeps the old value; onValueChanged when the value read changed.
  void SetValue(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  [[nodiscard]] float GetSize() const noexcept { return size_; }
  // Clamped to 0..1; NaN keeps the old size.
  void SetSize(float s);
  [[nodiscard]] int GetNumberOfSteps() const noexcept { return numberOfSteps_; }
  // 0 or 1: continuous; below 0 counts as 0.
  void SetNumberOfSteps(int steps);
  // Places the handle for the current value and size.
  void UpdateVisuals();

  void OnPointerDown(events::PointerEventData& eventData) override;
  void OnPointerUp(events::PointerEventData& eventData) override;
  void OnBeginDrag(events::PointerEventData& eventData) override;
  void OnDrag(events::PointerEventData& eventData) override;
  void OnInitializePotentialDrag(events::PointerEventData& eventData) override;
  void OnMove(events::AxisEventData& eventData) override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  void Set(float v, bool notify);
  [[nodiscard]] bool MayDrag(const events::PointerEventData& eventData) const;
  [[nodiscard]] RectTransform* Track() const;
  [[nodiscard]] int Axis() const noexcept { return direction == Direction::LeftToRight || direction == Direction::RightToLeft ? 0 : 1; }
  [[nodiscard]] bool Reversed() const noexcept {
    return direction == Direction::RightToLeft || direction == Direction::TopToBottom;
  }
  [[nodiscard]] float StepSize() const noexcept { return numberOfSteps_ > 1 ? 1.0f / float(numberOfSteps_ - 1) : 0.1f; }
  Routine ClickRepeat(Vector2 screenPoint);

  float value_ = 0;
  float size_ = 0.2f;
  int numberOfSteps_ = 0;
  Vector2 offset_;  // where the handle was grabbed, from its centre
  bool pointerDownNotDragging_ = false;
  RoutineHandle repeat_;
};

}  // namespace engine::ui
