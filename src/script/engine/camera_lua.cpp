// Engine.Camera, Engine.Ray, Engine.RectTransformUtility and Engine.SortingLayer:
//
//   local cam = Engine.Camera.main
//   local p = cam:WorldToScreenPoint(Engine.Vector3(0, 1, 0))
//   local ok, local_ = Engine.RectTransformUtility.ScreenPointToLocalPointInRectangle(rt, p, cam)
//
// A nil camera in the rectangle conversions means an overlay canvas. Engine.Camera.ClearFlags is
// an enumeration; `rect` is the viewport in screen fractions.

#include "engine/camera/camera.h"
#include "engine/camera/rect_transform_utility.h"
#include "engine/camera/sorting_layer.h"
#include "engine/ui/rect_transform.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/value_types.h"

namespace script::engine_lua {
namespace {

using engine::Camera;
using engine::Ray;
using engine::RectTransform;
using engine::RectTransformUtility;
using engine::Vector2;
using engine::Vector3;

// Setting direction normalises it, so a script that writes (0, 0, 5) reads back (0, 0, 1), while
// origin is stored as given. Both getters return copies, so changing a component of the returned
// vector leaves the ray as it was. Ray is not handed to Prepare, so its members run without the
// per-state check.
void BindRay() {
  Bind<Ray>("Engine.Ray")
      .Constructor<>()
      .Constructor<Vector3, Vector3>()
      .Property(
          "origin", [](const Ray& r) { return r.origin; }, [](Ray& r, Vector3 v) { r.origin = v; })
      .Property(
          "direction", [](const Ray& r) { return r.direction; },
          [](Ray& r, Vector3 v) { r.direction = v.Normalized(); })
      .Method("GetPoint", &Ray::GetPoint);
}

// clearFlags crosses to Lua as an int, and a number outside 1 to 4 is stored as 2: 0 and 9 both
// become 2, while 3 stays 3. pixelRect, pixelWidth and pixelHeight are given a getter and no
// setter. The two ray methods take a Vector3 and drop its z through XY().
void BindCamera() {
  Enum<Camera::ClearFlags>("Engine.Camera.ClearFlags")
      .Value("Skybox", Camera::ClearFlags::Skybox)
      .Value("SolidColor", Camera::ClearFlags::SolidColor)
      .Value("Depth", Camera::ClearFlags::Depth)
      .Value("Nothing", Camera::ClearFlags::Nothing);
  // The builder is a named variable, unlike the chained temporaries of the other binders, because
  // its ClassInfo is needed once the chain has ended.
  Bind<Camera> b("Engine.Camera");
  b.Extends<engine::Behaviour>()
      .Field("orthographic", &Camera::orthographic)
      .Field("orthographicSize", &Camera::orthographicSize)
      .Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane)
      .Field("depth", &Camera::depth)
      .Field("rect", &Camera::rect)
      .Field("backgroundColor", &Camera::backgroundColor)
      .Property(
          "clearFlags", [](const Camera& c) { return static_cast<int>(c.clearFlags); },
          [](Camera& c, int f) { c.clearFlags = static_cast<Camera::ClearFlags>(f < 1 || f > 4 ? 2 : f); })
      .Property("aspect", &Camera::GetAspect, &Camera::SetAspect)
      .Method("ResetAspect", &Camera::ResetAspect)
      .Property("pixelRect", &Camera::PixelRect)
      .Property("pixelWidth", &Camera::PixelWidth)
      .Property("pixelHeight", &Camera::PixelHeight)
      .StaticProperty("main", [] { return Camera::Main(); })
      .StaticProperty("allCameras", [] { return Camera::AllCameras(); })
      .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
      .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint)
      .Method("WorldToViewportPoint", &Camera::WorldToViewportPoint)
      .Method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint)
      .Method("ScreenToViewportPoint", &Camera::ScreenToViewportPoint)
      .Method("ViewportToScreenPoint", &Camera::ViewportToScreenPoint)
      .Method("ScreenPointToRay", [](const Camera& c, Vector3 p) { return c.ScreenPointToRay(p.XY()); })
      .Method("ViewportPointToRay", [](const Camera& c, Vector3 p) { return c.ViewportPointToRay(p.XY()); });
  // Must follow the last member: Prepare wraps what the ClassInfo holds at this moment, and a
  // member added afterwards would run without first making sure of the state's data.
  Prepare(b.Info());
}

// The cameras are taken as pointers so that a script can leave them nil. In the two conversions
// into a rectangle the last parameter is a non-const reference that the script does not pass: it
// comes back as a second result after the bool.
void BindRectTransformUtility() {
  using U = RectTransformUtility;
  Bind<U>("Engine.RectTransformUtility")
      .Static("ScreenPointToRay", [](const Camera* cam, Vector2 p) { return U::ScreenPointToRay(cam, p); })
      .Static("WorldToScreenPoint", [](const Camera* cam, Vector3 p) { return U::WorldToScreenPoint(cam, p); })
      .Static("ScreenPointToWorldPointInRectangle",
              [](const RectTransform& rect, Vector2 p, const Camera* cam, Vector3& world) {
                return U::ScreenPointToWorldPointInRectangle(rect, p, cam, world);
              })
      .Static("ScreenPointToLocalPointInRectangle",
              [](const RectTransform& rect, Vector2 p, const Camera* cam, Vector2& local) {
                return U::ScreenPointToLocalPointInRectangle(rect, p, cam, local);
              })
      .Static("RectangleContainsScreenPoint", [](const RectTransform& rect, Vector2 p, const Camera* cam) {
        // The area tested is the transform's own rectangle, read afresh on each call, so a script
        // cannot supply a different one.
        return U::RectangleContainsScreenPoint(rect, rect.GetRect(), p, cam);
      });
}

void BindSortingLayer() {
  using engine::SortingLayer;
  Bind<SortingLayer>("Engine.SortingLayer")
      .Static("SetLayers", [](std::vector<std::string> names) { SortingLayer::SetLayers(names); })
      .StaticProperty("layers", [] { return SortingLayer::Layers(); })
      .Static("GetLayerValueFromName", [](const std::string& name) { return SortingLayer::GetLayerValueFromName(name); });
}

// A binder added to this file has no effect until it is called from this lambda.
const Registrar kCameraBindings([] {
  BindSortingLayer();
  BindRay();
  BindCamera();
  BindRectTransformUtility();
});

}  // namespace
}  // namespace script::engine_lua
