/*
 * Turns a graphic's rectangle, colour and mesh effects into the vertex stream the renderer reads,
 * and registers the graphic classes with their scene fields. Setters and effects mark a graphic
 * dirty; a later rebuild records rectangle and group alpha, then fills the mesh, runs the effects
 * and multiplies in tint and alpha, in that order. Rebuild() looks up the rectangle and alpha
 * itself, while RebuildWith() is handed them and may skip RebuildStream() for a single quad
 * written in place.
 */
#include "engine/ui/graphic.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/field_checks.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {

const ClassRegistration kGraphicClass =
    Describe<Graphic>("Engine.Graphic").Field("color", &Graphic::color).Field("raycastTarget", &Graphic::raycastTarget);
const ClassRegistration kRawImageClass = Describe<RawImage>("Engine.RawImage")
                                             .Base("Engine.Graphic")
                                             .Field("texture", &RawImage::texture, FieldKind::Texture)
                                             .Field(
                                                 "uvRect", FieldKind::Vector4,
                                                 [](const RawImage& i) {
                                                   const Rect& r = i.GetUVRect();
                                                   return Value(Vector4(r.x, r.y, r.width, r.height));
                                                 },
                                                 [](RawImage& i, const Value& v) {
                                                   // Throws on a non-finite number, so a bad scene
                                                   // value is reported; SetUVRect() alone would
                                                   // silently keep the old rectangle.
                                                   Vector4 r = fields::FiniteVector(v);
                                                   i.SetUVRect(Rect(r.x, r.y, r.z, r.w));
                                                 });
// The limits given to Enum() are the last enumerators, 3 for Type and 4 for FillMethod, and must
// follow those enums when they grow. Most setters here write the field without marking the graphic
// dirty; a new graphic starts dirty, so its first build sees them.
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
            [](Image& i, const Value& v) { i.SetFillAmount(fields::Number(v)); });

}  // namespace

void VertexHelper::AddQuad(const UIVertex (&quad)[4]) {
  // Taken before the corners are added, so indices stay right in a stream that already has
  // vertices: with 4 present, the triangles are 4, 5, 6 and 6, 7, 4.
  auto base = static_cast<uint32_t>(vertices.size());
  for (const auto& v : quad) vertices.push_back(v);
  AddTriangle(base, base + 1, base + 2);
  AddTriangle(base + 2, base + 3, base);
}

void VertexHelper::NewRect(Vector4 pos, Vector4 uv, Color color) {
  Clear();
  AddRect(pos, uv, color);
}

RectTransform* Graphic::GetRectTransform() const {
  SceneObject* so = GetSceneObject();
  return so ? RectTransform::Of(*so) : nullptr;
}

void BaseMeshEffect::OnEnable() { SetGraphicsDirty(); }
void BaseMeshEffect::OnDisable() { SetGraphicsDirty(); }

void BaseMeshEffect::SetGraphicsDirty() {
  SceneObject* so = GetSceneObject();
  if (!so) return;
  for (const auto& c : so->Components()) {
    // The walk tag stands in for a dynamic cast, so the static_cast below relies on Graphic alone
    // setting that tag.
    if (c->WalkTag() == static_cast<uint8_t>(WalkKind::Graphic) && !c->IsDestroyed()) {
      static_cast<Graphic*>(c.get())->SetVerticesDirty();
    }
  }
}

void Graphic::MarkLayoutDirty() noexcept {
  // With no layout controller alive there is nothing to mark, which spares the rectangle lookup on
  // each change.
  if (LayoutController::LiveCount() == 0) return;
  if (RectTransform* rt = GetRectTransform()) LayoutRebuilder::MarkLayoutForRebuild(*rt);
}

void Graphic::Rebuild() {
  SceneObject* so = GetSceneObject();
  RectTransform* rt = GetRectTransform();
  // Leaves scanEffects at true, so this path takes the full build and not the in-place quad.
  // Without an object the alpha is 1 and there is no rectangle.
  RebuildWith(so ? CanvasGroup::AlphaAt(*so) : 1.0f, rt ? std::optional<Rect>(rt->GetRect()) : std::nullopt);
}

void Graphic::RebuildStream(bool scanEffects) {
  // Effects may change vertex fields that the in-place quad does not rewrite, such as normals or
  // further UV sets, so the next SetQuad() has to start from fresh vertices.
  builtQuad_ = false;
  mesh_.Clear();
  PopulateMesh(mesh_);
  if (SceneObject* so = scanEffects && takesEffects_ ? GetSceneObject() : nullptr) {
    for (const auto& c : so->Components()) {
      if (c->WalkTag() != static_cast<uint8_t>(WalkKind::Effect)) continue;
      auto* effect = static_cast<BaseMeshEffect*>(c.get());
      // Each effect gets the mesh as the one before it left it, so component order affects the
      // result.
      if (!effect->IsDestroyed() && effect->IsEnabled()) effect->ModifyMesh(mesh_);
    }
  }
  // Applied after the effects, so vertices they added are tinted and faded too.
  if (tint_ != Color(1, 1, 1, 1)) {
    for (auto& v : mesh_.vertices) v.color = v.color * tint_;
  }
  if (builtAlpha_ != 1) {
    // Scales alpha alone: a vertex at 0.8 under groups totalling 0.5 ends at 0.4.
    for (auto& v : mesh_.vertices) v.color.a *= builtAlpha_;
  }
}

void Graphic::PopulateMesh(VertexHelper& vh) {
  // Without a rectangle the stream stays empty. A rectangle at (10, 20) sized 100 by 50 gives the
  // corners 10, 20, 110, 70.
  if (!HasBuildRect()) return;
  const Rect& r = BuildRect();
  vh.AddRect({r.x, r.y, r.x + r.width, r.y + r.height}, {0, 0, 1, 1}, color);
}

std::shared_ptr<Texture2D> Image::GetMainTexture() const {
  const std::shared_ptr<Sprite>& shown = ActiveSprite();
  return shown ? shown->GetTexture() : nullptr;
}

void Image::SetFillAmount(float amount) noexcept {
  // NaN is tested first because std::clamp would pass it through, its comparisons all being false.
  fillAmount_ = std::isnan(amount) ? 0 : std::clamp(amount, 0.0f, 1.0f);
  SetVerticesDirty();
}

}  // namespace engine::ui
