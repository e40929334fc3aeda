#pragma once
// Scroll rectangles: a content rectangle moved inside a viewport by drags, the wheel and inertia.
//
// Movement types: Unrestricted (the content goes anywhere), Elastic (it may be pulled past an
// edge, against a growing resistance, and springs back within about `elasticity` seconds),
// Clamped (it never passes an edge). After a drag the content keeps its velocity, decaying by
// `decelerationRate` per second, when `inertia` is on.
//
// The frame step runs in OnLateUpdate, after the frame's updates: springs and inertia advance by
// the unscaled frame time, and onValueChanged gets the normalized position whenever the content,
// the viewport or the content's size changed since the previous step (whoever moved it).
//
// The normalized position is 0..1 per axis: 0 shows the content's left (bottom) edge, 1 its right
// (top) edge. Content that fits its viewport on an axis has 0 there.
//
// The drag handlers are public so that other components can hand a drag on (a nested list, a
// cell that forwards its drags).
//
// Scrollbars, one per axis, follow the content both ways: moving a scrollbar sets that axis's
// normalized position, and the frame step sets each scrollbar's value to the position and its
// size to the share of the content in view (less an elastic overscroll). Visibility: Permanent
// shows the bar while its axis scrolls at all; AutoHide only while the content is longer than
// the viewport on its axis; AutoHideAndExpandViewport also gives the viewport (a child of this
// object) the room of a hidden bar, and takes a shown bar's width (or height) plus its spacing
// from the viewport and from the other bar's length.

#include <cstdint>

#include "engine/events/callbacks.h"
#include "engine/events/handlers.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "engine/scene/behaviour.h"

namespace engine {
class RectTransform;
}

namespace engine::ui {

class Scrollbar;

class ScrollRect : public Behaviour,
                   public events::IInitializePotentialDragHandler,
                   public events::IBeginDragHandler,
                   public events::IDragHandler,
                   public events::IEndDragHandler,
                   public events::IScrollHandler {
 public:
  enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };
  enum class ScrollbarVisibility { Permanent = 0, AutoHide = 1, AutoHideAndExpandViewport = 2 };

  Handle<RectTransform> content;
  Handle<RectTransform> viewport;  // this object's own rectangle when not set
  bool horizontal = true;
  bool vertical = true;
  MovementType movementType = MovementType::Elastic;
  float elasticity = 0.1f;        // seconds the spring back takes, roughly
  bool inertia = true;
  float decelerationRate = 0.135f;  // velocity kept after one second
  float scrollSensitivity = 1;      // content pixels per wheel step
  ScrollbarVisibility horizontalScrollbarVisibility = ScrollbarVisibility::Permanent;
  ScrollbarVisibility verticalScrollbarVisibility = ScrollbarVisibility::Permanent;
  float horizontalScrollbarSpacing = 0;  // between the viewport and a shown bar (expand mode)
  float verticalScrollbarSpacing = 0;
  events::Callbacks<Vector2> onValueChanged;

  [[nodiscard]] Scrollbar* GetHorizontalScrollbar() const;
  void SetHorizontalScrollbar(Scrollbar* bar) { SetScrollbar(0, bar); }
  [[nodiscard]] Scrollbar* GetVerticalScrollbar() const;
  void SetVerticalScrollbar(Scrollbar* bar) { SetScrollbar(1, bar); }

  [[nodiscard]] Vector2 GetVelocity() const noexcept { return velocity_; }
  // A velocity that is not finite stops the content.
  void SetVelocity(Vector2 v) noexcept;
  void StopMovement() noexcept { velocity_ = {}; }
  [[nodiscard]] bool IsDragging() const noexcept { return dragging_; }

  [[nodiscard]] Vector2 GetNormalizedPosition() const;
  void SetNormalizedPosition(Vector2 p);
  [[nodiscard]] float GetHorizontalNormalizedPosition() const { return NormalizedOn(0); }
  void SetHorizontalNormalizedPosition(float v) { SetNormalizedOn(v, 0); }
  [[nodiscard]] float GetVerticalNormalizedPosition() const { return NormalizedOn(1); }
  void SetVerticalNormalizedPosition(float v) { SetNormalizedOn(v, 1); }

  // The viewport's rectangle and the content's bounds in the viewport's space.
  [[nodiscard]] Rect ViewBounds() const;
  [[nodiscard]] Rect ContentBounds() const;

  void OnInitializePotentialDrag(events::PointerEventData& eventData) override;
  void OnBeginDrag(events::PointerEventData& eventData) override;
  void OnDrag(events::PointerEventData& eventData) override;
  void OnEndDrag(events::PointerEventData& eventData) override;
  void OnScroll(events::PointerEventData& eventData) override;

  void OnEnable() override;
  void OnDisable() override;
  void OnLateUpdate() override;

  // The resistance of an elastic pull: how far the content moves for `overStretching` pixels of
  // pointer travel past the edge of a view `viewSize` long.
  [[nodiscard]] static float RubberDelta(float overStretching, float viewSize);
  // Critically damped approach of `target` from `current` (velocity carried in `speed`).
  [[nodiscard]] static float SmoothDamp(float current, float target, float& speed, float smoothTime, float dt);

 private:
  [[nodiscard]] RectTransform* View() const;
  [[nodiscard]] Vector2 ContentPosition() const;
  void SetContentAnchoredPosition(Vector2 position);
  void UpdateBounds() const;
  [[nodiscard]] Vector2 CalculateOffset(Vector2 delta) const;
  [[nodiscard]] float NormalizedOn(int axis) const;
  void SetNormalizedOn(float value, int axis);
  void UpdatePrevData();
  void SetScrollbar(int axis, Scrollbar* bar);
  void Listen(int axis, bool on);
  [[nodiscard]] bool ScrollingNeeded(int axis) const;
  [[nodiscard]] ScrollbarVisibility Visibility(int axis) const noexcept {
    return axis == 0 ? horizontalScrollbarVisibility : verticalScrollbarVisibility;
  }
  void LayOutScrollbars();
  void UpdateScrollbars(Vector2 offset);
  void UpdateScrollbarVisibility();

  struct Bar {
    Handle<Scrollbar> bar;
    uint64_t listener = 0;  // our listener on its onValueChanged, 0 for none
  };
  Bar bars_[2];
  bool updatingBars_ = false;  // the frame step is setting the bars: their notices are not ours
  bool barsStale_ = true;
  Vector2 velocity_;
  bool dragging_ = false;
  bool scrolling_ = false;
  Vector2 pointerStartLocalCursor_;
  Vector2 contentStartPosition_;
  mutable Rect viewBounds_, contentBounds_;
  Rect prevViewBounds_, prevContentBounds_;
  Vector2 prevPosition_;
  bool hasPrev_ = false;
};

}  // namespace engine::ui
