#pragma once
// Cameras: the view of the world a frame is drawn from, and the conversions between world
// points, screen pixels (origin bottom-left, y up) and viewport fractions of the camera's own
// screen area.
//
// A camera looks along its object's forward axis (+z) with its up axis up. Camera space has the
// camera at the origin looking down -z (the usual projection convention), so the view matrix is
// the inverse of the object's rotation and position followed by a z flip. The screen area is
// `rect` (fractions of the screen, clamped to 0..1) times the screen size; the aspect follows
// that area unless it was set. Perspective cameras spread `fieldOfView` degrees vertically;
// orthographic ones see `orthographicSize` world units from the centre to the top edge.
//
// Enabled cameras on active objects are listed in depth order (lower draws first; equal depths
// keep the order they were enabled in). The main camera is the first of them whose object is
// tagged "MainCamera". Main thread only.

#include <vector>

#include "engine/math/color.h"
#include "engine/math/matrix4x4.h"
#include "engine/math/quaternion.h"
#include "engine/math/ray.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "engine/scene/behaviour.h"

namespace engine {

class Camera : public Behaviour {
 public:
  enum class ClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

  bool orthographic = false;
  float orthographicSize = 5;
  float fieldOfView = 60;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  float depth = 0;
  Rect rect{0, 0, 1, 1};  // viewport on the screen, fractions
  ClearFlags clearFlags = ClearFlags::SolidColor;
  Color backgroundColor{0.19f, 0.3f, 0.47f, 0};

  ~Camera() override;

  // ---- the camera list
  [[nodiscard]] static Camera* Main();
  // Enabled cameras of active objects, lowest depth first.
  [[nodiscard]] static std::vector<Camera*> AllCameras();
  // The same into `out` (cleared first), for callers that keep a list from frame to frame.
  static void AllCameras(std::vector<Camera*>& out);

  // ---- screen area and projection
  // `rect` clamped to the screen, in pixels.
  [[nodiscard]] Rect PixelRect() const;
  [[nodiscard]] int PixelWidth() const;
  [[nodiscard]] int PixelHeight() const;
  // Width over height of the screen area, unless SetAspect fixed it.
  [[nodiscard]] float GetAspect() const;
  void SetAspect(float aspect);
  void ResetAspect() noexcept { aspect_ = 0; }

  [[nodiscard]] Matrix4x4 WorldToCameraMatrix() const;
  [[nodiscard]] Matrix4x4 CameraToWorldMatrix() const;
  [[nodiscard]] Matrix4x4 ProjectionMatrix() const;

  // ---- conversions; z of a screen or viewport point is the distance in front of the camera
  [[nodiscard]] Vector3 WorldToScreenPoint(Vector3 world) const;
  [[nodiscard]] Vector3 ScreenToWorldPoint(Vector3 screen) const;
  [[nodiscard]] Vector3 WorldToViewportPoint(Vector3 world) const;
  [[nodiscard]] Vector3 ViewportToWorldPoint(Vector3 viewport) const;
  [[nodiscard]] Vector3 ScreenToViewportPoint(Vector3 screen) const;
  [[nodiscard]] Vector3 ViewportToScreenPoint(Vector3 viewport) const;
  // From the near plane through the screen point: away from the eye (perspective) or along
  // the view axis (orthographic).
  [[nodiscard]] Ray ScreenPointToRay(Vector2 screen) const;
  [[nodiscard]] Ray ViewportPointToRay(Vector2 viewport) const;

  // The plane `distance` in front of the camera that its screen area fills: its centre (on the
  // view axis), the camera's rotation (x right, y up on the screen), and how many world units
  // one pixel of the screen area spans there. Camera canvases are placed on it.
  struct ViewPlane {
    Vector3 centre;
    Quaternion rotation;
    float unitsPerPixel = 0;
  };
  [[nodiscard]] ViewPlane PlaneAt(float distance) const;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  // Camera space (looking down -z) of a viewport point at distance z.
  [[nodiscard]] Vector3 ViewportToCamera(Vector3 viewport) const;

  float aspect_ = 0;  // 0: follow the screen area
  uint64_t enabledOrder_ = 0;
};

}  // namespace engine
