/*
 * Finds which graphics of a canvas lie under a screen point and reports them topmost first.
 * Raycast picks the viewing camera, then a Collector walks the canvas's objects, numbers the
 * graphics and keeps those that contain the point and that PassesFilters accepts; the hits are
 * then reversed and turned into results. The masks' own hit tests map points through the same
 * ScreenPointToLocalPoint, so a graphic and the masks above it agree on where a point lands.
 */
#include "engine/ui/raycast.h"

#include <algorithm>
#include <cmath>

#include "engine/camera/camera.h"
#include "engine/camera/rect_transform_utility.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {

const ClassRegistration kGraphicRaycasterClass =
    Describe<GraphicRaycaster>("Engine.GraphicRaycaster")
        .Base("Engine.BaseRaycaster")
        .Field("ignoreReversedGraphics", &GraphicRaycaster::ignoreReversedGraphics);

struct Collector {
  Vector2 point;
  bool ignoreReversed;
  Vector3 viewAxis;  // where the viewer looks: a face pointing back along it is turned away
  Canvas* canvas;
  int depth = 0;
  // Refers to the raycaster's own vector, which must outlive the walk.
  std::vector<std::pair<Graphic*, int>>& hits;  // in walk order, so by rising depth

  void Walk(SceneObject& so, bool root) {
    // An inactive object ends the walk for its whole branch.
    if (!so.IsActiveInHierarchy()) return;
    // The starting object is exempt, because its own canvas and raycaster would otherwise end the
    // walk at once.
    if (!root) {
      // A nested canvas with a raycaster of its own answers for its graphics.
      if (auto* nested = so.GetComponent<Canvas>(); nested && nested->IsEnabled()) {
        if (auto* r = so.GetComponent<GraphicRaycaster>(); r && r->IsEnabled()) return;
      }
    }
    so.ForEachComponent<Graphic>([&](Graphic* g) {
      if (!g->IsActiveAndEnabled()) return;
      // Counted before the target test, so graphics that take no hits still use up a number: of
      // three graphics with the middle one not a target, the others get 0 and 2.
      const int d = depth++;
      if (!g->raycastTarget) return;
      auto* rt = RectTransform::Of(so);
      if (!rt || !ContainsScreenPoint(*rt, point)) return;
      // A graphic turned half around faces (0, 0, -1), and its dot product with the axis (0, 0, 1)
      // is -1, so it is skipped; one seen exactly edge-on gives 0 and passes.
      if (ignoreReversed && Vector3::Dot(so.GetRotation() * Vector3(0, 0, 1), viewAxis) < 0) return;
      // Left for last because it climbs the whole parent chain.
      if (!GraphicRaycaster::PassesFilters(so, point)) return;
      hits.emplace_back(g, d);
    });
    // Children come after their parent's graphics and so get higher numbers, which puts them on
    // top once the list is reversed.
    for (const auto& child : so.Children()) Walk(*child, false);
  }
};

}  // namespace

const Camera* EventCameraFor(const SceneObject& so) {
  const Canvas* outermost = nullptr;  // a nested canvas is seen the way its root canvas is
  // The loop runs to the root without stopping at the first match, so the last enabled canvas it
  // meets is the outermost.
  for (const SceneObject* o = &so; o; o = o->GetParent()) {
    if (auto* canvas = o->GetComponent<Canvas>(); canvas && canvas->IsEnabled()) outermost = canvas;
  }
  if (!outermost) return nullptr;
  switch (outermost->renderMode) {
    case Canvas::RenderMode::ScreenSpaceOverlay: return nullptr;
    case Canvas::RenderMode::ScreenSpaceCamera: return outermost->worldCamera.Get();
    case Canvas::RenderMode::WorldSpace: {
      Camera* cam = outermost->worldCamera.Get();
      return cam ? cam : Camera::Main();
    }
  }
  return nullptr;
}

std::optional<Vector2> ScreenPointToLocalPoint(const RectTransform& rt, Vector2 screenPoint) {
  const SceneObject* so = rt.GetSceneObject();
  if (!so) return std::nullopt;
  // A changed parent rectangle reaches the object's transform only when the layout is written, so
  // mapping without this could use an old position.
  rt.Apply();
  Vector2 local;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(rt, screenPoint, EventCameraFor(*so), local))
    return std::nullopt;
  if (!std::isfinite(local.x) || !std::isfinite(local.y)) return std::nullopt;  // a zero scale
  return local;
}

bool ContainsScreenPoint(const RectTransform& rt, Vector2 screenPoint) {
  auto local = ScreenPointToLocalPoint(rt, screenPoint);
  if (!local) return false;
  // The comparison is made in the rectangle's own space, so it holds for turned rectangles too;
  // points on the edges count as inside.
  const Rect r = rt.GetRect();
  return local->x >= r.XMin() && local->x <= r.XMax() && local->y >= r.YMin() && local->y <= r.YMax();
}

// The climb goes on to the root of the hierarchy, past the canvas, so filters and groups above it
// can refuse a hit as well.
bool GraphicRaycaster::PassesFilters(const SceneObject& so, Vector2 screenPoint) {
  bool groupsCount = true;  // an ignoreParentGroups group stops the groups above it
  for (const SceneObject* o = &so; o; o = o->GetParent()) {
    for (const auto& c : o->Components()) {
      if (c->IsDestroyed()) continue;
      if (auto* group = dynamic_cast<const CanvasGroup*>(c.get())) {
        if (!groupsCount || !group->IsEnabled()) continue;
        // Tested before ignoreParentGroups, so a group that shuts out its parents still has its
        // own say.
        if (!group->blocksRaycasts) return false;
        if (group->ignoreParentGroups) groupsCount = false;
        continue;
      }
      // The filter interface isn't derived from the component type, hence the dynamic_cast.
      // Filters keep counting above a group that ignores its parents.
      auto* filter = dynamic_cast<const ICanvasRaycastFilter*>(c.get());
      if (!filter) continue;
      // A filter that isn't a Behaviour has no enabled state and is always asked.
      if (c->IsBehaviour() && !static_cast<const Behaviour&>(*c).IsEnabled()) continue;
      if (!filter->IsRaycastLocationValid(screenPoint)) return false;
    }
  }
  return true;
}

void GraphicRaycaster::Raycast(const events::PointerEventData& eventData,
                               std::vector<events::RaycastResult>& results) {
  SceneObject* so = GetSceneObject();
  auto* canvas = so ? so->GetComponent<Canvas>() : nullptr;
  if (!canvas || !canvas->IsActiveAndEnabled()) return;
  const Camera* cam = EventCameraFor(*so);
  // A canvas seen through a camera shows only inside that camera's screen area.
  if (cam && !cam->PixelRect().Contains(eventData.position)) return;
  const Vector3 axis = cam && cam->GetSceneObject() ? cam->GetSceneObject()->GetRotation() * Vector3(0, 0, 1)
                                                    : Vector3(0, 0, 1);
  // Emptied at the start, since the vector still holds the hits of the previous call.
  hits_.clear();
  Collector c{eventData.position, ignoreReversedGraphics, axis, canvas, 0, hits_};
  c.Walk(*so, true);
  const Ray ray = RectTransformUtility::ScreenPointToRay(cam, eventData.position);
  // Topmost first: the graphic drawn last.
  std::reverse(c.hits.begin(), c.hits.end());
  // The list may already hold earlier results, so index counts from here: with 3 entries present,
  // the first hit added still gets index 0.
  const size_t first = results.size();
  for (const auto& [g, depth] : c.hits) {
    events::RaycastResult r;
    SceneObject* hit = g->GetSceneObject();
    r.gameObject = Handle<SceneObject>(hit);
    r.module = this;
    r.depth = depth;
    r.sortingOrder = canvas->sortingOrder;
    r.index = static_cast<float>(results.size() - first);
    r.screenPosition = eventData.position;
    if (auto* rt = hit->GetComponent<RectTransform>()) {
      Vector3 w;
      // When the point can't be mapped onto the rectangle's plane, the hit is still reported, with
      // position and distance left at their defaults.
      if (RectTransformUtility::ScreenPointToWorldPointInRectangle(*rt, eventData.position, cam, w)) {
        r.worldPosition = w;
        r.distance = (w - ray.origin).Magnitude();  // from the viewer, whichever way it looks
      }
    }
    // The visible face points along local -z, towards a viewer looking along +z.
    r.worldNormal = hit->GetRotation() * Vector3(0, 0, -1);
    results.push_back(std::move(r));
  }
}

// Only an overlay canvas ranks by its sorting order here; other render modes, or no canvas at all,
// give 0.
int GraphicRaycaster::SortOrderPriority() const {
  SceneObject* so = GetSceneObject();
  auto* canvas = so ? so->GetComponent<Canvas>() : nullptr;
  return canvas && canvas->renderMode == Canvas::RenderMode::ScreenSpaceOverlay ? canvas->sortingOrder : 0;
}

int GraphicRaycaster::RenderOrderPriority() const {
  SceneObject* so = GetSceneObject();
  auto* canvas = so ? so->GetComponent<Canvas>() : nullptr;
  return canvas && canvas->renderMode == Canvas::RenderMode::ScreenSpaceOverlay ? canvas->sortingOrder : 0;
}

}  // namespace engine::ui
