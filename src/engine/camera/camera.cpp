/*
 * Registers the camera's fields for scene data, tracks enabled cameras and converts points between
 * world, viewport and screen. Enabling adds a camera to a shared list, and disabling or destroying
 * removes it; AllCameras and Main filter that list again by the current state of each camera and
 * its object. Conversions pass through viewport space, which runs from 0 to 1 across the camera's
 * pixel rectangle, with z as the distance ahead of the camera. Camera space looks along negative z
 * while scene objects face positive z, so CameraToWorldMatrix flips the sign between them.
 */
#include "engine/camera/camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/log.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"

namespace engine {
namespace {

// Enabled cameras in the order they were enabled; AllCameras sorts a copy by depth.
std::vector<Camera*>& Enabled() {
  // Built on first use, so it does not depend on the order in which globals are initialised. The
  // pointers do not own the cameras.
  static std::vector<Camera*> cameras;
  return cameras;
}
uint64_t nextOrder = 0;

// Divisors smaller than this count as zero.
constexpr float kTiny = 1e-7f;

float Finite(double v, const char* what) {
  if (!std::isfinite(v)) throw ValueError(std::string("\"") + what + "\" must be a finite number");
  return static_cast<float>(v);
}

// The number setters go through Finite, which throws before the assignment, so a refused value
// leaves the field unchanged.
const ClassRegistration kCameraClass =
    Describe<Camera>("Engine.Camera")
        .Field("orthographic", &Camera::orthographic)
        .Field(
            "orthographicSize", FieldKind::Number, [](const Camera& c) { return Value(double(c.orthographicSize)); },
            [](Camera& c, const Value& v) { c.orthographicSize = Finite(v.AsNumber(), "orthographicSize"); })
        .Field(
            "fieldOfView", FieldKind::Number, [](const Camera& c) { return Value(double(c.fieldOfView)); },
            [](Camera& c, const Value& v) { c.fieldOfView = Finite(v.AsNumber(), "fieldOfView"); })
        .Field(
            "nearClipPlane", FieldKind::Number, [](const Camera& c) { return Value(double(c.nearClipPlane)); },
            [](Camera& c, const Value& v) { c.nearClipPlane = Finite(v.AsNumber(), "nearClipPlane"); })
        .Field(
            "farClipPlane", FieldKind::Number, [](const Camera& c) { return Value(double(c.farClipPlane)); },
            [](Camera& c, const Value& v) { c.farClipPlane = Finite(v.AsNumber(), "farClipPlane"); })
        .Field(
            "depth", FieldKind::Number, [](const Camera& c) { return Value(double(c.depth)); },
            [](Camera& c, const Value& v) { c.depth = Finite(v.AsNumber(), "depth"); })
        .Field(
            "rect", FieldKind::Vector4,
            [](const Camera& c) { return ValueTraits<Vector4>::To({c.rect.x, c.rect.y, c.rect.width, c.rect.height}); },
            [](Camera& c, const Value& v) {
              Vector4 r = ValueTraits<Vector4>::From(v);
              // All four numbers are tested before any is stored, so the old rectangle survives a
              // bad one.
              for (float f : {r.x, r.y, r.z, r.w}) Finite(f, "rect");
              c.rect = {r.x, r.y, r.z, r.w};
            })
        .Field(
            "clearFlags", FieldKind::Integer, [](const Camera& c) { return Value(double(int(c.clearFlags))); },
            [](Camera& c, const Value& v) {
              double f = v.AsNumber();
              // The negated range also refuses NaN, and the floor test refuses fractions such as
              // 2.5, so the cast below gets a whole number from 1 to 4.
              if (!(f >= 1 && f <= 4) || f != std::floor(f)) throw ValueError("\"clearFlags\" must be 1, 2, 3 or 4");
              c.clearFlags = static_cast<Camera::ClearFlags>(static_cast<int>(f));
            })
        .Field("backgroundColor", &Camera::backgroundColor);

}  // namespace

Camera::~Camera() {
  // Repeats the removal of OnDisable, so that no dangling pointer stays in the list if that was
  // not called.
  auto& list = Enabled();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void Camera::OnEnable() {
  auto& list = Enabled();
  // Enabling twice keeps the first place. Disabling and enabling again gives a new number, which
  // puts the camera behind others of equal depth.
  if (std::find(list.begin(), list.end(), this) == list.end()) {
    enabledOrder_ = nextOrder++;
    list.push_back(this);
  }
}

void Camera::OnDisable() {
  auto& list = Enabled();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

namespace {
// Being in the list is not enough: the camera must also sit on an object that is active together
// with its parents.
bool Listed(const Camera& c) {
  return !c.IsDestroyed() && c.IsEnabled() && c.GetSceneObject() && c.GetSceneObject()->IsActiveInHierarchy();
}
}  // namespace

std::vector<Camera*> Camera::AllCameras() {
  std::vector<Camera*> out;
  AllCameras(out);
  return out;
}

void Camera::AllCameras(std::vector<Camera*>& out) {
  out.clear();
  for (Camera* c : Enabled()) {
    if (Listed(*c)) out.push_back(c);
  }
  // Equal depths in the order they were enabled (no temporary buffer, unlike a stable sort).
  std::sort(out.begin(), out.end(), [](const Camera* a, const Camera* b) {
    // Order numbers are unique, so ties are always decided. Depths 0, 1, 0, enabled in that order,
    // come out as first, third, second.
    return a->depth != b->depth ? a->depth < b->depth : a->enabledOrder_ < b->enabledOrder_;
  });
}

Camera* Camera::Main() {
  // The first tagged one in depth order: the lowest depth, the earliest enabled among equals.
  Camera* main = nullptr;
  for (Camera* c : Enabled()) {
    // The list is in enabling order, so the strict comparison is what keeps the earlier camera on
    // equal depth.
    if (Listed(*c) && c->GetSceneObject()->CompareTag("MainCamera") && (!main || c->depth < main->depth)) main = c;
  }
  return main;
}

// Clamps the edges, not the size: a rectangle running from 0.5 to 1.5 on a screen 800 wide covers
// pixels 400 to 800.
Rect Camera::PixelRect() const {
  float sw = static_cast<float>(Screen::Width()), sh = static_cast<float>(Screen::Height());
  float x0 = std::clamp(rect.XMin(), 0.0f, 1.0f), x1 = std::clamp(rect.XMax(), 0.0f, 1.0f);
  float y0 = std::clamp(rect.YMin(), 0.0f, 1.0f), y1 = std::clamp(rect.YMax(), 0.0f, 1.0f);
  return Rect::MinMax(x0 * sw, y0 * sh, x1 * sw, y1 * sh);
}

int Camera::PixelWidth() const { return static_cast<int>(std::lround(PixelRect().width)); }
int Camera::PixelHeight() const { return static_cast<int>(std::lround(PixelRect().height)); }

float Camera::GetAspect() const {
  // Zero means no fixed aspect, so the ratio follows the pixel rectangle; a rectangle without
  // height gives 1.
  if (aspect_ > 0) return aspect_;
  Rect r = PixelRect();
  return r.height > 0 ? r.width / r.height : 1.0f;
}

void Camera::SetAspect(float aspect) {
  // A refused value also clears an aspect set earlier.
  if (!(aspect > 0) || !std::isfinite(aspect)) {
    Log::Warning("Camera.aspect must be a positive number; following the screen");
    aspect_ = 0;
    return;
  }
  aspect_ = aspect;
}

Matrix4x4 Camera::CameraToWorldMatrix() const {
  const SceneObject* so = GetSceneObject();
  Matrix4x4 pose = so ? Matrix4x4::TRS(so->GetPosition(), so->GetRotation(), {1, 1, 1}) : Matrix4x4::Identity();
  // The flip stands on the right, so it acts first: camera-space (0, 0, -5) becomes 5 units ahead
  // of the object. The pose uses unit scale, which keeps the object's own scale out of the view.
  return pose * Matrix4x4::Scale({1, 1, -1});
}

Matrix4x4 Camera::WorldToCameraMatrix() const { return CameraToWorldMatrix().Inverse(); }

Matrix4x4 Camera::ProjectionMatrix() const {
  Matrix4x4 p;
  float n = nearClipPlane, f = farClipPlane, a = GetAspect();
  // Equal clip planes would otherwise divide by zero.
  float depthSpan = std::fabs(f - n) < kTiny ? kTiny : f - n;
  if (orthographic) {
    float h = orthographicSize, w = orthographicSize * a;
    p.At(0, 0) = std::fabs(w) < kTiny ? 0 : 1 / w;
    p.At(1, 1) = std::fabs(h) < kTiny ? 0 : 1 / h;
    // Maps the near plane to -1 and the far plane to 1. With near 1 and far 3 the terms are -1 and
    // -2, so z = -1 gives -1 and z = -3 gives 1.
    p.At(2, 2) = -2 / depthSpan;
    p.At(2, 3) = -(f + n) / depthSpan;
    return p;
  }
  // Dividing by 360 takes half the vertical angle and converts it to radians: 90 degrees gives a
  // tangent of 1.
  float t = std::tan(fieldOfView * std::numbers::pi_v<float> / 360);
  float cot = std::fabs(t) < kTiny ? 0 : 1 / t;
  p.At(0, 0) = a > 0 ? cot / a : 0;
  p.At(1, 1) = cot;
  p.At(2, 2) = -(f + n) / depthSpan;
  p.At(2, 3) = -2 * f * n / depthSpan;
  // Makes w equal to -z, the distance ahead, so the divide by w shrinks far points. (3, 3) must be
  // 0 for that.
  p.At(3, 2) = -1;
  p.At(3, 3) = 0;
  return p;
}

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
  Vector3 c = WorldToCameraMatrix().MultiplyPoint3x4(world);
  // Negative for points behind the camera. In perspective the half sizes then turn negative too
  // and mirror x and y, so callers need z to tell such points apart.
  float distance = -c.z;
  float halfH = orthographic ? orthographicSize : distance * std::tan(fieldOfView * std::numbers::pi_v<float> / 360);
  float halfW = halfH * GetAspect();
  // A point in the camera plane of a perspective camera has no place on the screen.
  float x = std::fabs(halfW) < kTiny ? 0 : c.x / halfW;
  float y = std::fabs(halfH) < kTiny ? 0 : c.y / halfH;
  return {(x + 1) / 2, (y + 1) / 2, distance};
}

// Undoes the viewport step of WorldToViewportPoint, with z read as distance. With orthographicSize
// 5, viewport y of 1 gives 5 and 0.5 gives 0.
Vector3 Camera::ViewportToCamera(Vector3 viewport) const {
  float distance = viewport.z;
  float halfH = orthographic ? orthographicSize : distance * std::tan(fieldOfView * std::numbers::pi_v<float> / 360);
  float halfW = halfH * GetAspect();
  return {(viewport.x * 2 - 1) * halfW, (viewport.y * 2 - 1) * halfH, -distance};
}

Vector3 Camera::ViewportToWorldPoint(Vector3 viewport) const {
  return CameraToWorldMatrix().MultiplyPoint3x4(ViewportToCamera(viewport));
}

Vector3 Camera::ScreenToViewportPoint(Vector3 screen) const {
  Rect r = PixelRect();
  // A rectangle without area yields 0 instead of dividing by zero. With x from 400 and width 400,
  // screen x 600 becomes 0.5.
  return {r.width > 0 ? (screen.x - r.x) / r.width : 0, r.height > 0 ? (screen.y - r.y) / r.height : 0, screen.z};
}

Vector3 Camera::ViewportToScreenPoint(Vector3 viewport) const {
  Rect r = PixelRect();
  return {r.x + viewport.x * r.width, r.y + viewport.y * r.height, viewport.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const { return ViewportToScreenPoint(WorldToViewportPoint(world)); }

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const { return ViewportToWorldPoint(ScreenToViewportPoint(screen)); }

Ray Camera::ViewportPointToRay(Vector2 viewport) const {
  Matrix4x4 toWorld = CameraToWorldMatrix();
  Vector3 nearPoint = toWorld.MultiplyPoint3x4(ViewportToCamera({viewport.x, viewport.y, nearClipPlane}));
  // Orthographic rays are parallel, all along the camera's forward direction.
  if (orthographic) return Ray(nearPoint, toWorld.MultiplyVector({0, 0, -1}));
  // Perspective rays spread out from the eye, so the direction runs from there through the point
  // on the near plane.
  return Ray(nearPoint, nearPoint - toWorld.GetPosition());
}

Camera::ViewPlane Camera::PlaneAt(float distance) const {
  ViewPlane plane;
  const SceneObject* so = GetSceneObject();
  plane.rotation = so ? so->GetRotation() : Quaternion::Identity();
  const Vector3 eye = so ? so->GetPosition() : Vector3();
  // Uses the object's own axes, where forward is positive z, so no flip is needed here.
  plane.centre = eye + plane.rotation * Vector3(0, 0, distance);
  const float halfH = orthographic ? orthographicSize : distance * std::tan(fieldOfView * std::numbers::pi_v<float> / 360);
  const float pixels = PixelRect().height;
  // The full view height over the pixel height: half height 5 on 500 pixels gives 0.02 units.
  // Without a usable height the result is 0.
  plane.unitsPerPixel = pixels > 0 && std::isfinite(halfH) ? 2 * halfH / pixels : 0;
  return plane;
}

Ray Camera::ScreenPointToRay(Vector2 screen) const {
  // The depth is a dummy, since ViewportPointToRay puts in the near plane itself.
  Vector3 v = ScreenToViewportPoint({screen.x, screen.y, 0});
  return ViewportPointToRay({v.x, v.y});
}

}  // namespace engine
