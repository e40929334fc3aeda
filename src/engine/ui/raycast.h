#pragma once
// Pointer hits on the UI: screen points mapped onto layout rectangles, the filters that can
// refuse a hit (masks, canvas groups), and the graphic raycaster a canvas carries.
//
// Screen space: pixels from the bottom-left corner, y up. An overlay canvas lies in the plane
// z = 0 with its centre at the screen's centre, so a screen point (x, y) is the world point
// (x - width / 2, y - height / 2) seen straight along z; a rectangle turned out of that plane is
// hit where that line meets its plane.

#include <optional>
#include <vector>

#include "engine/events/raycaster.h"
#include "engine/math/vector.h"

namespace engine {
class RectTransform;
}

namespace engine::ui {

class Canvas;
class Graphic;

// A component that may refuse pointer hits on its object and everything below it (a mask
// outside its area, a shape that is not a rectangle).
class ICanvasRaycastFilter {
 public:
  virtual ~ICanvasRaycastFilter() = default;
  [[nodiscard]] virtual bool IsRaycastLocationValid(Vector2 screenPoint) const = 0;
};

struct RectTransformUtility {
  // The world point on the rectangle's plane under the screen point; none when the plane is
  // seen edge on.
  [[nodiscard]] static std::optional<Vector3> ScreenPointToWorldPointInRectangle(const RectTransform& rt,
                                                                                 Vector2 screenPoint);
  // The same point in the rectangle's local space (relative to its pivot).
  [[nodiscard]] static std::optional<Vector2> ScreenPointToLocalPointInRectangle(const RectTransform& rt,
                                                                                 Vector2 screenPoint);
  [[nodiscard]] static bool RectangleContainsScreenPoint(const RectTransform& rt, Vector2 screenPoint);
  // The screen point of a world point (the inverse of the mapping above, ignoring depth).
  [[nodiscard]] static Vector2 WorldToScreenPoint(Vector3 world);
};

// Finds the graphics of its canvas under a point: enabled, ray-cast targets, active, containing
// the point, and accepted by every filter and canvas group from the graphic up to the canvas.
// Hits come topmost first (drawn last); the canvas's sort order ranks it among raycasters.
class GraphicRaycaster : public events::BaseRaycaster {
 public:
  bool ignoreReversedGraphics = true;  // skip graphics turned away from the viewer

  void Raycast(const events::PointerEventData& eventData, std::vector<events::RaycastResult>& results) override;
  [[nodiscard]] int SortOrderPriority() const override;
  [[nodiscard]] int RenderOrderPriority() const override;

  // Whether a hit on `so` at the point passes the filters and groups from `so` up.
  [[nodiscard]] static bool PassesFilters(const SceneObject& so, Vector2 screenPoint);
};

}  // namespace engine::ui
