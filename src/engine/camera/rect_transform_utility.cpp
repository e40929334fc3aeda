/*
 * Turns screen points into points on a layout rectangle by casting a ray at the rectangle's plane,
 * and turns world points back into pixels. The rectangle tests build on one another: ray, world
 * hit, local point, containment. With a camera the projection is the camera's; without one, a
 * shift by half the screen size replaces it in both directions.
 */
#include "engine/camera/rect_transform_utility.h"

#include "engine/camera/camera.h"
#include "engine/scene/component.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"

namespace engine {

namespace {
// How far behind the screen an overlay ray starts, so points of a canvas moved towards the
// viewer are still in front of it.
constexpr float kOverlayStart = 100;
}  // namespace

Vector2 RectTransformUtility::OverlayOrigin() {
  return {static_cast<float>(Screen::Width()) / 2, static_cast<float>(Screen::Height()) / 2};
}

Ray RectTransformUtility::ScreenPointToRay(const Camera* cam, Vector2 screenPoint) {
  if (cam) return cam->ScreenPointToRay(screenPoint);
  Vector2 p = screenPoint - OverlayOrigin();
  // On an 800x600 screen the point (500, 300) gives a ray from (100, 0, -100), which meets a plane
  // at z = 0 after 100 units.
  return Ray({p.x, p.y, -kOverlayStart}, {0, 0, 1});
}

Vector2 RectTransformUtility::WorldToScreenPoint(const Camera* cam, Vector3 worldPoint) {
  if (cam) return cam->WorldToScreenPoint(worldPoint).XY();
  return worldPoint.XY() + OverlayOrigin();
}

bool RectTransformUtility::ScreenPointToWorldPointInRectangle(const Component& rect, Vector2 screenPoint,
                                                              const Camera* cam, Vector3& worldPoint) {
  worldPoint = {};
  const SceneObject* so = rect.GetSceneObject();
  if (!so) return false;
  Ray ray = ScreenPointToRay(cam, screenPoint);
  Plane plane(so->GetRotation() * Vector3(0, 0, -1), so->GetPosition());
  float enter = 0;
  if (!plane.Raycast(ray, enter)) return false;
  worldPoint = ray.GetPoint(enter);
  return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const Component& rect, Vector2 screenPoint,
                                                              const Camera* cam, Vector2& localPoint) {
  localPoint = {};
  Vector3 world;
  if (!ScreenPointToWorldPointInRectangle(rect, screenPoint, cam, world)) return false;
  // The object cannot be null here: the world conversion has already returned false for a
  // component without one.
  localPoint = rect.GetSceneObject()->InverseTransformPoint(world).XY();
  return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(const Component& rect, const Rect& localRect,
                                                        Vector2 screenPoint, const Camera* cam) {
  Vector2 local;
  // A miss leaves `local` at (0, 0), which may well lie inside `localRect`, so the result of the
  // conversion has to be tested first.
  return ScreenPointToLocalPointInRectangle(rect, screenPoint, cam, local) && localRect.Contains(local);
}

}  // namespace engine
