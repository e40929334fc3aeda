#pragma once
// Conversions between screen pixels and the plane of a layout rectangle, with the camera that
// shows the rectangle's canvas, or none for an overlay canvas. An overlay canvas is laid out
// around the world origin in screen pixels (its root rectangle is centred there), so without a
// camera the screen's centre is the world origin and a screen point is a ray along +z.
//
// The rectangle is given by any component on its scene object (the layout rectangle itself):
// its plane passes through the object's position facing the object's -z axis, and local points
// are in the object's own space (relative to the pivot).

#include "engine/math/ray.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"

namespace engine {

class Camera;
class Component;

class RectTransformUtility {
 public:
  // Where the world origin of overlay canvases is on the screen: its centre.
  [[nodiscard]] static Vector2 OverlayOrigin();
  // The ray through a screen point: the camera's, or the overlay ray when `cam` is null.
  [[nodiscard]] static Ray ScreenPointToRay(const Camera* cam, Vector2 screenPoint);
  // Screen pixels of a world point; with no camera the overlay placement above.
  [[nodiscard]] static Vector2 WorldToScreenPoint(const Camera* cam, Vector3 worldPoint);
  // False (and the origin) when the ray runs parallel to the plane or meets it behind the eye.
  static bool ScreenPointToWorldPointInRectangle(const Component& rect, Vector2 screenPoint, const Camera* cam,
                                                 Vector3& worldPoint);
  static bool ScreenPointToLocalPointInRectangle(const Component& rect, Vector2 screenPoint, const Camera* cam,
                                                 Vector2& localPoint);
  // Whether the screen point falls inside `localRect` (the rectangle in its own space).
  [[nodiscard]] static bool RectangleContainsScreenPoint(const Component& rect, const Rect& localRect,
                                                         Vector2 screenPoint, const Camera* cam);
};

}  // namespace engine
