#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/scene/class_registry.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {

const ClassRegistration kCanvasClass = Describe<Canvas>("Engine.Canvas")
                                           .Field("renderMode", &Canvas::renderMode)
                                           .Field("sortingOrder", &Canvas::sortingOrder)
                                           .Field("pixelPerfect", &Canvas::pixelPerfect);
const ClassRegistration kCanvasScalerClass = Describe<CanvasScaler>("Engine.CanvasScaler")
                                                 .Field("referenceResolution", &CanvasScaler::referenceResolution)
                                                 .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
const ClassRegistration kCanvasGroupClass = Describe<CanvasGroup>("Engine.CanvasGroup")
                                                .Field("alpha", &CanvasGroup::alpha)
                                                .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
                                                .Field("interactable", &CanvasGroup::interactable)
                                                .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);

void RebuildBelow(SceneObject& so) {
  if (!so.IsActiveInHierarchy()) return;
  for (auto* g : so.GetComponents<Graphic>()) {
    if (g->IsEnabled() && g->IsDirty()) g->Rebuild();
  }
  for (const auto& child : so.Children()) RebuildBelow(*child);
}

void CollectCanvases(SceneObject& so, std::vector<Canvas*>& out) {
  if (!so.IsActiveInHierarchy()) return;
  for (auto* c : so.GetComponents<Canvas>()) {
    if (c->IsEnabled()) out.push_back(c);
  }
  for (const auto& child : so.Children()) CollectCanvases(*child, out);
}

}  // namespace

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
  if (renderMode != RenderMode::WorldSpace) {
    Vector2 screen(static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height()));
    if (auto* scaler = so->GetComponent<CanvasScaler>(); scaler && scaler->IsEnabled()) {
      scaleFactor = scaler->ScaleFor(screen);
    }
    if (!(scaleFactor > 0) || !std::isfinite(scaleFactor)) scaleFactor = 1;
    if (auto* rt = so->GetComponent<RectTransform>()) {
      Vector2 size = screen / scaleFactor;
      rt->SetRootSize(size);
      rt->SetAnchorMin({0.5f, 0.5f});
      rt->SetAnchorMax({0.5f, 0.5f});
      rt->SetSizeDelta(size);
      rt->SetAnchoredPosition({0, 0});
      so->SetLocalScale({scaleFactor, scaleFactor, scaleFactor});
    }
  }
  RebuildBelow(*so);
}

void Canvas::ForceUpdateCanvases() {
  std::vector<Canvas*> canvases;
  for (const auto& root : Engine::Current().RootObjects()) CollectCanvases(*root, canvases);
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  for (auto* c : canvases) c->UpdateCanvas();
}

Rect Canvas::PixelAdjustRect(const Rect& local) const {
  Rect r(local.x * scaleFactor, local.y * scaleFactor, local.width * scaleFactor, local.height * scaleFactor);
  if (!pixelPerfect || renderMode == RenderMode::WorldSpace) return r;
  float x0 = std::round(r.x), y0 = std::round(r.y);
  return Rect::MinMax(x0, y0, std::round(r.x + r.width), std::round(r.y + r.height));
}

}  // namespace engine::ui
