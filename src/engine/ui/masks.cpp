#include "engine/ui/masks.h"

#include <algorithm>

#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {

const ClassRegistration kRectMask2DClass =
    Describe<RectMask2D>("Engine.RectMask2D").Field("padding", &RectMask2D::padding);
const ClassRegistration kMaskClass = Describe<Mask>("Engine.Mask").Field("showMaskGraphic", &Mask::showMaskGraphic);

std::optional<Rect> WorldBounds(const Behaviour& b, Vector4 inset) {
  SceneObject* so = b.GetSceneObject();
  RectTransform* rt = so ? RectTransform::Of(*so) : nullptr;
  if (!rt) return std::nullopt;
  Rect r = rt->GetRect();
  float x0 = r.x + inset.x, y0 = r.y + inset.y;
  float x1 = std::max(x0, r.x + r.width - inset.z), y1 = std::max(y0, r.y + r.height - inset.w);
  Matrix4x4 m = so->LocalToWorldMatrix();
  const Vector3 c[4] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    Vector3 w = m.MultiplyPoint3x4(c[i]);
    if (i == 0 || w.x < minX) minX = w.x;
    if (i == 0 || w.y < minY) minY = w.y;
    if (i == 0 || w.x > maxX) maxX = w.x;
    if (i == 0 || w.y > maxY) maxY = w.y;
  }
  return Rect::MinMax(minX, minY, maxX, maxY);
}

std::optional<Rect> Intersect(const std::optional<Rect>& a, const std::optional<Rect>& b) {
  if (!a) return b;
  if (!b) return a;
  float x0 = std::max(a->x, b->x), y0 = std::max(a->y, b->y);
  float x1 = std::min(a->x + a->width, b->x + b->width), y1 = std::min(a->y + a->height, b->y + b->height);
  return Rect::MinMax(x0, y0, std::max(x0, x1), std::max(y0, y1));
}

bool Inside(const Behaviour& b, Vector2 screenPoint, Vector4 inset) {
  SceneObject* so = b.GetSceneObject();
  RectTransform* rt = so ? RectTransform::Of(*so) : nullptr;
  if (!rt) return true;
  auto local = ScreenPointToLocalPoint(*rt, screenPoint);
  if (!local) return false;
  Rect r = rt->GetRect();
  return local->x >= r.x + inset.x && local->x <= r.x + r.width - inset.z && local->y >= r.y + inset.y &&
         local->y <= r.y + r.height - inset.w;
}

}  // namespace

bool RectMask2D::IsRaycastLocationValid(Vector2 screenPoint) const { return Inside(*this, screenPoint, padding); }

bool Mask::IsRaycastLocationValid(Vector2 screenPoint) const { return Inside(*this, screenPoint, {}); }

std::optional<Rect> RectMask2D::WorldClipRect() const { return WorldBounds(*this, padding); }

std::optional<Rect> Mask::WorldClipRect() const { return WorldBounds(*this, {}); }

std::optional<Rect> ClipForChildren(const SceneObject& so, const std::optional<Rect>& clip) {
  std::optional<Rect> out = clip;
  for (auto* m : so.GetComponents<RectMask2D>()) {
    if (m->IsEnabled()) out = Intersect(out, m->WorldClipRect());
  }
  for (auto* m : so.GetComponents<Mask>()) {
    if (m->IsEnabled()) out = Intersect(out, m->WorldClipRect());
  }
  return out;
}

std::optional<Rect> ClipRectAbove(const SceneObject& so) {
  std::vector<const SceneObject*> chain;
  for (const SceneObject* p = so.GetParent(); p; p = p->GetParent()) chain.push_back(p);
  std::optional<Rect> clip;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) clip = ClipForChildren(**it, clip);
  return clip;
}

}  // namespace engine::ui
