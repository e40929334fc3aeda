#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

#include "engine/camera/camera.h"
#include "engine/core/scratch.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/text/glyph_atlas.h"
#include "engine/ui/field_checks.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/masks.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {

const ClassRegistration kCanvasClass = Describe<Canvas>("Engine.Canvas")
                                           .Field("renderMode", &Canvas::renderMode)
                                           .Field("sortingOrder", &Canvas::sortingOrder)
                                           .Field("pixelPerfect", &Canvas::pixelPerfect)
                                           .Field("worldCamera", &Canvas::worldCamera)
                                           .Field(
                                               "planeDistance", FieldKind::Number,
                                               [](const Canvas& c) { return Value(double(c.planeDistance)); },
                                               [](Canvas& c, const Value& v) { c.planeDistance = fields::Number(v); });
const ClassRegistration kCanvasScalerClass = Describe<CanvasScaler>("Engine.CanvasScaler")
                                                 .Field("referenceResolution", &CanvasScaler::referenceResolution)
                                                 .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
const ClassRegistration kCanvasGroupClass = Describe<CanvasGroup>("Engine.CanvasGroup")
                                                .Field("alpha", &CanvasGroup::alpha)
                                                .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
                                                .Field("interactable", &CanvasGroup::interactable)
                                                .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);

int gCanvases = 0;

// The canvas update of every frame, registered before any renderer attaches its drawing to the
// same phase, so the frame is laid out and built before it is drawn.
const uint64_t kCanvasService = Engine::AddFrameService(
    "UI canvases",
    [] {
      if (gCanvases > 0) Canvas::ForceUpdateCanvases();
    },
    Engine::ServicePhase::AfterGui);

// What a component is to the canvas walk: its walk tag (every class the walk reads gives one,
// subclasses through their base), Other for classes that give none.
using Kind = WalkKind;
Kind KindOf(const Component& c) {
  const uint8_t tag = c.WalkTag();
  return tag ? static_cast<Kind>(tag) : Kind::Other;
}

// Graphics in hierarchy order: the alpha and the clip walk down with the tree. One pass over
// the components of each object, switching on their walk tags: this runs for every object of
// every canvas every frame.
void RebuildBelow(SceneObject& so, const Rect& parentRect, float parentAlpha, const std::optional<Rect>& clip,
                  bool hidden, bool root) {
  if (!so.IsActiveInHierarchy()) return;
  float alpha = parentAlpha;
  bool masks = false, maskHides = false, effects = false;
  Graphic* graphics[4];  // more than four graphics on one object are listed again in `many`
  size_t count = 0;
  RectTransform* rt = nullptr;
  for (const auto& c : so.Components()) {
    const Kind kind = KindOf(*c);
    if (kind >= Kind::Effect) {  // nothing the walk reads; a mesh effect is looked up by the rebuild
      effects |= kind == Kind::Effect;
      continue;
    }
    if (c->IsDestroyed()) continue;
    if (kind == Kind::Rect) {
      if (!rt) rt = static_cast<RectTransform*>(c.get());
      continue;
    }
    // Every kind but Rect is a behaviour (no virtual call to ask).
    if (!static_cast<const Behaviour&>(*c).IsEnabled()) continue;
    switch (kind) {
      case Kind::Graphic:
        if (count < std::size(graphics)) graphics[count] = static_cast<Graphic*>(c.get());
        ++count;
        break;
      case Kind::Group: {
        auto* group = static_cast<const CanvasGroup*>(c.get());
        alpha = group->ignoreParentGroups ? group->ClampedAlpha() : alpha * group->ClampedAlpha();
        break;
      }
      case Kind::Mask:
        masks = true;
        maskHides |= !static_cast<const Mask*>(c.get())->showMaskGraphic;
        break;
      case Kind::RectMask: masks = true; break;
      case Kind::Canvas:
        if (!root) return;  // a nested canvas updates itself
        break;
      default: break;
    }
  }
  // Positions follow the parent rectangles (a resize moves what is anchored), then the graphics.
  const std::optional<Rect> own = rt ? std::optional<Rect>(rt->ApplyIn(parentRect)) : std::nullopt;
  std::vector<Graphic*> many;
  if (count > std::size(graphics)) {
    for (const auto& c : so.Components()) {
      if (KindOf(*c) == Kind::Graphic && !c->IsDestroyed() && static_cast<const Behaviour&>(*c).IsEnabled()) {
        many.push_back(static_cast<Graphic*>(c.get()));
      }
    }
  }
  Graphic* const* list = many.empty() ? graphics : many.data();
  for (size_t i = 0; i < count; ++i) {
    Graphic* g = list[i];
    if (g->NeedsRebuild(alpha, own)) g->RebuildWith(alpha, own, effects);
    Graphic::ClipState state{clip, hidden || maskHides};
    if (clip && !state.culled) {
      if (clip->width <= 0 || clip->height <= 0) {
        state.culled = true;
      } else if (rt) {
        auto k = rt->GetWorldCorners();
        float x0 = std::min({k[0].x, k[1].x, k[2].x, k[3].x}), x1 = std::max({k[0].x, k[1].x, k[2].x, k[3].x});
        float y0 = std::min({k[0].y, k[1].y, k[2].y, k[3].y}), y1 = std::max({k[0].y, k[1].y, k[2].y, k[3].y});
        state.culled = x1 < clip->x || x0 > clip->x + clip->width || y1 < clip->y || y0 > clip->y + clip->height;
      }
    }
    g->SetClip(state);
  }
  const auto& children = so.Children();
  if (children.empty()) return;
  std::optional<Rect> masked;
  if (masks) masked = ClipForChildren(so, clip);
  const std::optional<Rect>& below = masks ? masked : clip;
  const Rect& childParent = own ? *own : parentRect;
  for (const auto& child : children) RebuildBelow(*child, childParent, alpha, below, hidden, false);
}

void CollectCanvases(SceneObject& so, std::vector<Canvas*>& out) {
  if (!so.IsActiveInHierarchy()) return;
  for (const auto& c : so.Components()) {  // by walk tag: this visits every object every frame
    if (c->WalkTag() == static_cast<uint8_t>(WalkKind::Canvas) && !c->IsDestroyed() &&
        static_cast<const Canvas&>(*c).IsEnabled()) {
      out.push_back(static_cast<Canvas*>(c.get()));
    }
  }
  for (const auto& child : so.Children()) CollectCanvases(*child, out);
}

}  // namespace

Canvas::Canvas() {
  SetWalkTag(static_cast<uint8_t>(WalkKind::Canvas));
  ++gCanvases;
}
CanvasGroup::CanvasGroup() { SetWalkTag(static_cast<uint8_t>(WalkKind::Group)); }
Canvas::~Canvas() { --gCanvases; }
int Canvas::LiveCount() noexcept { return gCanvases; }

float CanvasScaler::ScaleFor(Vector2 screen) const {
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1;
  float match = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  float w = std::log2(screen.x / referenceResolution.x);
  float h = std::log2(screen.y / referenceResolution.y);
  return std::exp2(w + (h - w) * match);
}

void Canvas::UpdateCanvas() {
  SceneObject* so = GetSceneObject();
  if (!so) return;
  // A canvas inside another canvas keeps the rectangle its parent's layout gives it.
  const bool nested = so->GetParent() && so->GetParent()->GetComponentInParent<Canvas>();
  if (renderMode != RenderMode::WorldSpace && !nested) PlaceRoot(*so);
  LayoutRebuilder::RebuildMarked(*so);
  RectTransform* rt = RectTransform::Of(*so);
  RebuildBelow(*so, rt ? rt->GetParentRect() : Rect(0, 0, 0, 0),
               so->GetParent() ? CanvasGroup::AlphaAt(*so->GetParent()) : 1.0f, ClipRectAbove(*so), false, true);
}

void Canvas::PlaceRoot(SceneObject& so) {
  const Camera* cam = renderMode == RenderMode::ScreenSpaceCamera ? worldCamera.Get() : nullptr;
  const Vector2 screen = cam ? cam->PixelRect().Size()
                             : Vector2(static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height()));
  if (auto* scaler = so.GetComponent<CanvasScaler>(); scaler && scaler->IsEnabled()) {
    scaleFactor = scaler->ScaleFor(screen);
  }
  if (!(scaleFactor > 0) || !std::isfinite(scaleFactor)) scaleFactor = 1;
  RectTransform* rt = RectTransform::Of(so);
  if (!rt) return;
  const Vector2 size = screen / scaleFactor;
  rt->SetRootSize(size);
  rt->SetAnchorMin({0.5f, 0.5f});
  rt->SetAnchorMax({0.5f, 0.5f});
  rt->SetSizeDelta(size);
  if (!cam) {
    rt->SetAnchoredPosition({0, 0});
    so.SetLocalScale({scaleFactor, scaleFactor, scaleFactor});
    if (onCameraPlane_) {  // back from a camera's plane: face the screen again
      so.SetLocalRotation(Quaternion::Identity());
      Vector3 p = so.GetLocalPosition();
      so.SetLocalPosition({p.x, p.y, 0});
      onCameraPlane_ = false;
    }
    return;
  }
  // On the camera's plane: one canvas unit is scaleFactor pixels of the camera's screen area.
  const Camera::ViewPlane plane = cam->PlaneAt(std::isfinite(planeDistance) ? planeDistance : 100.0f);
  const float k = plane.unitsPerPixel * scaleFactor;
  SceneObject* parent = so.GetParent();
  Vector3 scale(k, k, k);
  if (parent) {
    const Vector3 ps = parent->GetWorldScale();
    scale = {ps.x != 0 ? k / ps.x : 0, ps.y != 0 ? k / ps.y : 0, ps.z != 0 ? k / ps.z : 0};
  }
  so.SetRotation(plane.rotation);
  so.SetLocalScale(scale);
  so.SetPosition(plane.centre);
  // The layout rectangle takes the move as its anchored position, so it stays where it is put.
  rt->Apply();
  onCameraPlane_ = true;
}

float CanvasGroup::AlphaAt(const SceneObject& so) {
  float alpha = 1;
  for (const SceneObject* p = &so; p; p = p->GetParent()) {
    bool stop = false;
    for (auto* g : p->GetComponents<CanvasGroup>()) {
      if (!g->IsEnabled()) continue;
      alpha *= g->ClampedAlpha();
      stop |= g->ignoreParentGroups;
    }
    if (stop) break;
  }
  return alpha;
}

void Canvas::SortByOrder(std::vector<Canvas*>& canvases) {
  // Insertion sort: a handful of canvases, and no temporary buffer as a stable sort takes.
  for (size_t i = 1; i < canvases.size(); ++i) {
    Canvas* c = canvases[i];
    size_t j = i;
    for (; j > 0 && canvases[j - 1]->sortingOrder > c->sortingOrder; --j) canvases[j] = canvases[j - 1];
    canvases[j] = c;
  }
}

void Canvas::ForceUpdateCanvases() {
  // Runs every frame: the lists are kept from frame to frame.
  static Scratch<SceneObject*> rootScratch;
  static Scratch<Canvas*> canvasScratch;
  auto roots = rootScratch.Take();
  auto list = canvasScratch.Take();
  std::vector<Canvas*>& canvases = *list;
  Engine::Current().RootObjects(*roots);
  for (SceneObject* root : *roots) CollectCanvases(*root, canvases);
  SortByOrder(canvases);
  // A glyph atlas that grew during the pass left the texts built before it stale: one more
  // pass rebuilds just those.
  const uint32_t atlas = text::GlyphAtlas::Shared().generation();
  for (auto* c : canvases) c->UpdateCanvas();
  if (text::GlyphAtlas::Shared().generation() != atlas) {
    for (auto* c : canvases) c->UpdateCanvas();
  }
}

Rect Canvas::PixelAdjustRect(const Rect& local) const {
  Rect r(local.x * scaleFactor, local.y * scaleFactor, local.width * scaleFactor, local.height * scaleFactor);
  if (!pixelPerfect || renderMode == RenderMode::WorldSpace) return r;
  float x0 = std::round(r.x), y0 = std::round(r.y);
  return Rect::MinMax(x0, y0, std::round(r.x + r.width), std::round(r.y + r.height));
}

}  // namespace engine::ui
