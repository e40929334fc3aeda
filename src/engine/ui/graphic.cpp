#include "engine/ui/graphic.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/field_checks.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {

const ClassRegistration kGraphicClass =
    Describe<Graphic>("Engine.Graphic").Field("color", &Graphic::color).Field("raycastTarget", &Graphic::raycastTarget);
const ClassRegistration kRawImageClass =
    Describe<RawImage>("Engine.RawImage")
        .Base("Engine.Graphic")
        .Field("texture", &RawImage::texture, FieldKind::Texture)
        .Field(
            "uvRect", FieldKind::Vector4,
            [](const RawImage& i) {
              const Rect& r = i.GetUVRect();
              return Value(Vector4(r.x, r.y, r.width, r.height));
            },
            [](RawImage& i, const Value& v) {
              Vector4 r = fields::FiniteVector(v);
              i.SetUVRect(Rect(r.x, r.y, r.z, r.w));
            });
const ClassRegistration kImageClass =
    Describe<Image>("Engine.Image")
        .Base("Engine.Graphic")
        .Field("sprite", &Image::sprite, FieldKind::Sprite)
        .Field(
            "type", FieldKind::Integer, [](const Image& i) { return Value(int64_t(i.type)); },
            [](Image& i, const Value& v) { i.type = fields::Enum<Image::Type>(v, 3); })
        .Field(
            "fillMethod", FieldKind::Integer, [](const Image& i) { return Value(int64_t(i.fillMethod)); },
            [](Image& i, const Value& v) { i.fillMethod = fields::Enum<Image::FillMethod>(v, 4); })
        .Field(
            "fillOrigin", FieldKind::Integer, [](const Image& i) { return Value(int64_t(i.fillOrigin)); },
            [](Image& i, const Value& v) { i.fillOrigin = fields::Enum<int>(v, 3); })
        .Field("preserveAspect", &Image::preserveAspect)
        .Field("fillClockwise", &Image::fillClockwise)
        .Field("fillCenter", &Image::fillCenter)
        .Field(
            "fillAmount", FieldKind::Number, [](const Image& i) { return Value(double(i.GetFillAmount())); },
            [](Image& i, const Value& v) {
              i.SetFillAmount(fields::Number(v));
            });

}  // namespace

void VertexHelper::AddRect(Vector4 pos, Vector4 uv, Color color) {
  UIVertex q[4];
  const Vector2 p[4] = {{pos.x, pos.y}, {pos.x, pos.w}, {pos.z, pos.w}, {pos.z, pos.y}};
  const Vector2 t[4] = {{uv.x, uv.y}, {uv.x, uv.w}, {uv.z, uv.w}, {uv.z, uv.y}};
  for (int i = 0; i < 4; ++i) {
    q[i].position = {p[i].x, p[i].y, 0};
    q[i].uv0 = t[i];
    q[i].color = color;
  }
  AddQuad(q);
}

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
  SceneObject* so = GetSceneObject();
  RebuildWith(so ? CanvasGroup::AlphaAt(*so) : 1.0f);
}

void Graphic::RebuildWith(float groupAlpha) {
  mesh_.Clear();
  RectTransform* rt = GetRectTransform();
  builtRect_ = rt ? rt->GetRect() : Rect(0, 0, 0, 0);
  PopulateMesh(mesh_);
  if (SceneObject* so = GetSceneObject()) {
    for (const auto& c : so->Components()) {
      auto* effect = dynamic_cast<BaseMeshEffect*>(c.get());
      if (effect && !effect->IsDestroyed() && effect->IsEnabled()) effect->ModifyMesh(mesh_);
    }
  }
  if (groupAlpha != 1) {
    for (auto& v : mesh_.vertices) v.color.a *= groupAlpha;
  }
  builtAlpha_ = groupAlpha;
  dirty_ = false;
}

bool Graphic::NeedsRebuild(float groupAlpha) const {
  if (dirty_ || groupAlpha != builtAlpha_ || MeshStale()) return true;
  RectTransform* rt = GetRectTransform();
  return (rt ? rt->GetRect() : Rect(0, 0, 0, 0)) != builtRect_;
}

void Graphic::PopulateMesh(VertexHelper& vh) {
  RectTransform* rt = GetRectTransform();
  if (!rt) return;
  Rect r = rt->GetRect();
  vh.AddRect({r.x, r.y, r.x + r.width, r.y + r.height}, {0, 0, 1, 1}, color);
}

std::shared_ptr<Texture2D> Image::GetMainTexture() const { return sprite ? sprite->GetTexture() : nullptr; }

void Image::SetFillAmount(float amount) noexcept {
  fillAmount_ = std::isnan(amount) ? 0 : std::clamp(amount, 0.0f, 1.0f);
  SetVerticesDirty();
}

}  // namespace engine::ui
