#pragma once
// Pointer hits on the UI: screen points mapped onto layout rectangles, the filters that can
// refuse a hit (masks, canvas groups), and the graphic raycaster a canvas carries.
//
// Screen space: pixels from the bottom-left corner, y up; the mapping onto a rectangle's plane is
// RectTransformUtility's (engine/camera): overlay canvases are seen along +z around the screen's
// centre, other canvases through a camera.

#include <optional>
#include <vector>

#include "engine/events/raycaster.h"
#include "engine/math/vector.h"

namespace engine {
class Camera;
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

// The camera a screen point is seen through on `so`'s canvas (the outermost one): none (the
// overlay rays of RectTransformUtility) for an overlay canvas, an object outside any canvas or a
// camera canvas without its camera; the canvas's camera, else the main camera, for a world one.
[[nodiscard]] const Camera* EventCameraFor(const SceneObject& so);
// Shorthands over RectTransformUtility with that camera; the rectangle's layout is applied first.
[[nodiscard]] std::optional<Vector2> ScreenPointToLocalPoint(const RectTransform& rt, Vector2 screenPoint);
[[nodiscard]] bool ContainsScreenPoint(const RectTransform& rt, Vector2 screenPoint);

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

 private:
  std::vector<std::pair<Graphic*, int>> hits_;  // kept from call to call
};

}  // namespace engine::ui
