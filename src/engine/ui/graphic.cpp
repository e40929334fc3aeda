#include "engine/ui/graphic.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {

const ClassRegistration kGraphicClass =
    Describe<Graphic>("Engine.Graphic").Field("color", &Graphic::color).Field("raycastTarget", &Graphic::raycastTarget);
const ClassRegistration kImageClass =
    Describe<Image>("Engine.Image")
        .Base("Engine.Graphic")
        .Field("sprite", &Image::sprite, FieldKind::Sprite)
        .Field("type", &Image::type)
        .Field("fillMethod", &Image::fillMethod)
        .Field("fillOrigin", &Image::fillOrigin)
        .Field("preserveAspect", &Image::preserveAspect)
        .Field(
            "fillAmount", FieldKind::Number, [](const Image& i) { return Value(double(i.GetFillAmount())); },
            [](Image& i, const Value& v) {
              double d = v.AsNumber();
              if (!std::isfinite(d)) throw ValueError("expected a finite number");
              i.SetFillAmount(static_cast<float>(d));
            });

// The sprite's rectangle as texture coordinates; the whole texture without a sprite.
Vector4 SpriteUV(const Sprite* s) {
  if (!s) return {0, 0, 1, 1};
  auto tex = s->GetTexture();
  if (!tex || tex->Width() <= 0 || tex->Height() <= 0) return {0, 0, 1, 1};
  float w = static_cast<float>(tex->Width()), h = static_cast<float>(tex->Height());
  const Rect& r = s->Rect();
  return {r.x / w, r.y / h, (r.x + r.width) / w, (r.y + r.height) / h};
}

// A quad from (x0, y0)..(x1, y1) with texture coordinates u0 v0 .. u1 v1.
void AddRectQuad(VertexHelper& vh, Vector4 pos, Vector4 uv, Color color) {
  UIVertex q[4];
  const Vector2 p[4] = {{pos.x, pos.y}, {pos.x, pos.w}, {pos.z, pos.w}, {pos.z, pos.y}};
  const Vector2 t[4] = {{uv.x, uv.y}, {uv.x, uv.w}, {uv.z, uv.w}, {uv.z, uv.y}};
  for (int i = 0; i < 4; ++i) {
    q[i].position = {p[i].x, p[i].y, 0};
    q[i].uv0 = t[i];
    q[i].color = color;
  }
  vh.AddQuad(q);
}

}  // namespace

void VertexHelper::AddQuad(const UIVertex (&quad)[4]) {
  auto base = static_cast<uint32_t>(vertices.size());
  for (const auto& v : quad) vertices.push_back(v);
  AddTriangle(base, base + 1, base + 2);
  AddTriangle(base + 2, base + 3, base);
}

RectTransform* Graphic::GetRectTransform() const {
  SceneObject* so = GetSceneObject();
  return so ? so->GetComponent<RectTransform>() : nullptr;
}

void Graphic::Rebuild() {
  mesh_.Clear();
  PopulateMesh(mesh_);
  if (SceneObject* so = GetSceneObject()) {
    for (auto* effect : so->GetComponents<BaseMeshEffect>()) {
      if (effect->IsEnabled()) effect->ModifyMesh(mesh_);
    }
  }
  dirty_ = false;
}

void Graphic::PopulateMesh(VertexHelper& vh) {
  RectTransform* rt = GetRectTransform();
  if (!rt) return;
  Rect r = rt->GetRect();
  AddRectQuad(vh, {r.x, r.y, r.x + r.width, r.y + r.height}, {0, 0, 1, 1}, color);
}

std::shared_ptr<Texture2D> Image::GetMainTexture() const { return sprite ? sprite->GetTexture() : nullptr; }

void Image::SetFillAmount(float amount) noexcept {
  fillAmount_ = std::isnan(amount) ? 0 : std::clamp(amount, 0.0f, 1.0f);
  SetVerticesDirty();
}

void Image::PopulateMesh(VertexHelper& vh) {
  RectTransform* rt = GetRectTransform();
  if (!rt) return;
  Rect r = rt->GetRect();
  Vector4 pos{r.x, r.y, r.x + r.width, r.y + r.height};
  Vector4 uv = SpriteUV(sprite.get());
  if (type == Type::Filled && (fillMethod == FillMethod::Horizontal || fillMethod == FillMethod::Vertical)) {
    if (fillAmount_ <= 0) return;
    bool horizontal = fillMethod == FillMethod::Horizontal;
    float& lo = horizontal ? pos.x : pos.y;
    float& hi = horizontal ? pos.z : pos.w;
    float& ulo = horizontal ? uv.x : uv.y;
    float& uhi = horizontal ? uv.z : uv.w;
    if (fillOrigin == 1) {
      lo = hi - (hi - lo) * fillAmount_;
      ulo = uhi - (uhi - ulo) * fillAmount_;
    } else {
      hi = lo + (hi - lo) * fillAmount_;
      uhi = ulo + (uhi - ulo) * fillAmount_;
    }
  }
  AddRectQuad(vh, pos, uv, color);
}

}  // namespace engine::ui
