#pragma once
// Graphics: components that turn their layout rectangle into a vertex stream. Rebuild() makes
// the stream (PopulateMesh of the graphic, then every enabled mesh effect on the object in
// component order), and the renderer only reads Mesh().

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "engine/scene/behaviour.h"
#include "engine/ui/walk_tag.h"

namespace engine {

class Material;
class Sprite;
class RectTransform;
class Texture2D;

// The UI's own namespace: engine::Image is the decoded pixel buffer of the asset layer.
namespace ui {

struct UIVertex {
  Vector3 position;
  Color color{1, 1, 1, 1};
  Vector2 uv0, uv1, uv2, uv3;
  Vector3 normal{0, 0, -1};
  Vector4 tangent{1, 0, 0, -1};
};

// Vertices and triangles (three indices each) under construction.
class VertexHelper {
 public:
  void Clear() {
    vertices.clear();
    indices.clear();
  }
  void AddVert(const UIVertex& v) { vertices.push_back(v); }
  void AddTriangle(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
  // Four corners in order 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right.
  void AddQuad(const UIVertex (&quad)[4]);
  // A quad over `pos` (x0, y0, x1, y1) with texture coordinates `uv` (u0, v0, u1, v1). Inline,
  // each vertex written whole once: this is the inner loop of every image rebuild.
  void AddRect(Vector4 pos, Vector4 uv, Color color) {
    const auto base = static_cast<uint32_t>(vertices.size());
    vertices.push_back(Corner(pos.x, pos.y, uv.x, uv.y, color));
    vertices.push_back(Corner(pos.x, pos.w, uv.x, uv.w, color));
    vertices.push_back(Corner(pos.z, pos.w, uv.z, uv.w, color));
    vertices.push_back(Corner(pos.z, pos.y, uv.z, uv.y, color));
    for (uint32_t i : {0u, 1u, 2u, 2u, 3u, 0u}) indices.push_back(base + i);
  }
  // Makes the stream one quad, as Clear() then AddRect(). `inPlace`: the stream is such a quad
  // already (made by this call), so only what AddRect sets apart from the vertex defaults is
  // written again, where it is.
  void SetRect(Vector4 pos, Vector4 uv, Color color, bool inPlace) {
    if (!inPlace || vertices.size() != 4 || indices.size() != 6) {
      NewRect(pos, uv, color);
      return;
    }
    UIVertex* v = vertices.data();
    SetCorner(v[0], pos.x, pos.y, uv.x, uv.y, color);
    SetCorner(v[1], pos.x, pos.w, uv.x, uv.w, color);
    SetCorner(v[2], pos.z, pos.w, uv.z, uv.w, color);
    SetCorner(v[3], pos.z, pos.y, uv.z, uv.y, color);
  }
  [[nodiscard]] size_t VertexCount() const noexcept { return vertices.size(); }

  std::vector<UIVertex> vertices;
  std::vector<uint32_t> indices;

 private:
  void NewRect(Vector4 pos, Vector4 uv, Color color);
  static void SetCorner(UIVertex& out, float x, float y, float u, float v, Color color) {
    out.position = {x, y, 0};
    out.color = color;
    out.uv0 = {u, v};
  }
  static UIVertex Corner(float x, float y, float u, float v, Color color) {
    UIVertex out;
    out.position = {x, y, 0};
    out.color = color;
    out.uv0 = {u, v};
    return out;
  }
};

class Graphic : public Behaviour {
 public:
  Graphic() { SetWalkTag(static_cast<uint8_t>(WalkKind::Graphic)); }

  Color color{1, 1, 1, 1};
  bool raycastTarget = true;
  // How the renderer draws the stream: a built-in shader by name; none is the default shader.
  std::shared_ptr<Material> material;
  // The texture the first UV set samples; none draws the vertex colours alone.
  [[nodiscard]] virtual std::shared_ptr<Texture2D> GetMainTexture() const { return nullptr; }

  // Builds the vertex stream now: the graphic's vertices, the mesh effects, then the alpha of the
  // canvas groups above folded into the vertex colours.
  void Rebuild();
  // True when the next canvas update must rebuild: marked dirty, or the rectangle (none without
  // a layout rectangle) or the group alpha changed since the last build.
  [[nodiscard]] bool NeedsRebuild(float groupAlpha, const std::optional<Rect>& rect) const {
    return dirty_ || groupAlpha != builtAlpha_ || rect.has_value() != hasRect_ || (rect && *rect != builtRect_) ||
           MeshStale();
  }
  // Rebuild with the group alpha and the rectangle already known (the canvas update walks them
  // down the tree). `scanEffects` false: the caller knows the object has no mesh effect.
  void RebuildWith(float groupAlpha, const std::optional<Rect>& rect, bool scanEffects = true) {
    hasRect_ = rect.has_value();
    builtRect_ = rect.value_or(Rect(0, 0, 0, 0));
    builtAlpha_ = groupAlpha;
    dirty_ = false;
    if (scanEffects || !PopulateQuad()) RebuildStream(scanEffects);
  }

  // Recorded by the canvas update for the renderer: the world clip rectangle of the masks above
  // (none: unclipped), and whether nothing of it shows (clipped away, or the graphic of a mask
  // that hides it).
  struct ClipState {
    std::optional<Rect> rect;
    bool culled = false;
  };
  [[nodiscard]] const ClipState& Clip() const noexcept { return clip_; }
  void SetClip(const ClipState& clip) { clip_ = clip; }
  // Rebuilds the stream at the next canvas update and marks the layout the graphic takes part in
  // (its preferred size may have changed).
  void SetVerticesDirty() noexcept {
    dirty_ = true;
    MarkLayoutDirty();
    OnVerticesDirty();
  }
  [[nodiscard]] bool IsDirty() const noexcept { return dirty_; }
  // A colour multiplied into the built vertices after the mesh effects, apart from `color` (the
  // state tint a selectable gives its target graphic), so the element's own colour is kept.
  [[nodiscard]] Color GetTint() const noexcept { return tint_; }
  void SetTint(Color tint) noexcept {
    if (tint == tint_) return;
    tint_ = tint;
    dirty_ = true;  // a colour: the layout stays
    OnVerticesDirty();
  }
  // Whether the mesh effects on the object rewrite this graphic's stream (an overlay a widget
  // adds to its own object, its caret say, opts out).
  [[nodiscard]] bool TakesMeshEffects() const noexcept { return takesEffects_; }
  [[nodiscard]] const VertexHelper& Mesh() const noexcept { return mesh_; }
  [[nodiscard]] RectTransform* GetRectTransform() const;
  // What a layout group gives this element along an axis (0 horizontal, 1 vertical) when no
  // layout element says otherwise.
  virtual float PreferredSize(int /*axis*/) { return 0; }

 protected:
  virtual void OnVerticesDirty() noexcept {}
  // True when the last build used something that has changed since (a glyph atlas that grew).
  [[nodiscard]] virtual bool MeshStale() const noexcept { return false; }
  // The rectangle this build lays out in (PopulateMesh reads it rather than asking again).
  [[nodiscard]] bool HasBuildRect() const noexcept { return hasRect_; }
  [[nodiscard]] const Rect& BuildRect() const noexcept { return builtRect_; }
  // The graphic's own vertices; the default is one quad over the rectangle.
  virtual void PopulateMesh(VertexHelper& vh);
  // For a rebuild with no mesh effect: when PopulateMesh would make exactly one quad, makes it
  // through SetQuad() and returns true, so the four vertices are written in place (images after
  // a resize). The default returns false; a class that overrides PopulateMesh of one that
  // answers here overrides this too.
  virtual bool PopulateQuad() { return false; }
  void SetTakesMeshEffects(bool on) noexcept { takesEffects_ = on; }
  // Rebuilds the stream at the next canvas update without touching the layout: for changes
  // that only move what is drawn.
  void SetMeshDirty() noexcept { dirty_ = true; }
  // The stream as one quad over `pos` (x0, y0, x1, y1) with texture coordinates `uv`, in the
  // graphic's colour with its tint and the build's group alpha (the steps a full build ends with).
  void SetQuad(Vector4 pos, Vector4 uv) {
    Color c = color;
    if (tint_ != Color(1, 1, 1, 1)) c = c * tint_;
    if (builtAlpha_ != 1) c.a *= builtAlpha_;
    mesh_.SetRect(pos, uv, c, builtQuad_);
    builtQuad_ = true;
  }

 private:
  void MarkLayoutDirty() noexcept;
  // The whole build after the rectangle and alpha are recorded: PopulateMesh, the mesh effects
  // (when `scanEffects`), the tint and the group alpha.
  void RebuildStream(bool scanEffects);

  VertexHelper mesh_;
  Rect builtRect_;
  bool hasRect_ = false;
  ClipState clip_;
  float builtAlpha_ = 1;
  Color tint_{1, 1, 1, 1};
  bool dirty_ = true;
  bool builtQuad_ = false;  // the stream is the one quad SetQuad() made
  bool takesEffects_ = true;
};

// Rewrites the vertex stream of the graphic on the same object.
class BaseMeshEffect : public Behaviour {
 public:
  BaseMeshEffect() { SetWalkTag(static_cast<uint8_t>(WalkKind::Effect)); }
  virtual void ModifyMesh(VertexHelper& vh) = 0;
  // Coming and going rebuild the graphics on the object (a subclass that overrides these calls
  // them too).
  void OnEnable() override;
  void OnDisable() override;
  // Marks the graphics on the object dirty (a subclass calls it when its settings change).
  void SetGraphicsDirty();
};

// A sprite drawn into the rectangle: simple (with preserveAspect: the sprite's aspect, placed by
// the pivot), sliced (the sprite's borders kept, the middle stretched), tiled (the middle repeated
// at the sprite's size, borders kept) or filled (along an axis, or radially around a corner, an
// edge's middle or the centre) by fillAmount. Sprite pixels are UI units at 100 pixels per unit.
class Image : public Graphic {
 public:
  enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
  enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };

  std::shared_ptr<Sprite> sprite;
  // Drawn instead of `sprite` while set (a selectable's sprite swap), leaving `sprite` as it is.
  std::shared_ptr<Sprite> overrideSprite;
  [[nodiscard]] const std::shared_ptr<Sprite>& ActiveSprite() const noexcept { return overrideSprite ? overrideSprite : sprite; }
  bool fillClockwise = true;  // radial fills
  bool fillCenter = true;     // sliced and tiled: draw the middle
  // The sprite's size in UI units (0 without a sprite); what layout groups prefer.
  float PreferredSize(int axis) override;
  // Sizes the rectangle to the sprite.
  void SetNativeSize();
  Type type = Type::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  int fillOrigin = 0;  // horizontal: 0 left, 1 right; vertical: 0 bottom, 1 top
  bool preserveAspect = false;

  [[nodiscard]] std::shared_ptr<Texture2D> GetMainTexture() const override;
  [[nodiscard]] float GetFillAmount() const noexcept { return fillAmount_; }
  // Clamped to [0, 1]; NaN counts as 0.
  void SetFillAmount(float amount) noexcept;

 protected:
  void PopulateMesh(VertexHelper& vh) override;
  bool PopulateQuad() override;

 private:
  float fillAmount_ = 1;
};

// A texture drawn into the rectangle through `uvRect` (texture coordinates; outside 0..1 the
// texture's wrap mode applies).
class RawImage : public Graphic {
 public:
  std::shared_ptr<Texture2D> texture;

  [[nodiscard]] std::shared_ptr<Texture2D> GetMainTexture() const override;
  [[nodiscard]] const Rect& GetUVRect() const noexcept { return uvRect_; }
  // A rectangle with a non-finite number keeps the old one.
  void SetUVRect(const Rect& r);
  // The texture's size times the UV rectangle's (0 without a texture).
  float PreferredSize(int axis) override;

 protected:
  void PopulateMesh(VertexHelper& vh) override;
  bool PopulateQuad() override;

 private:
  Rect uvRect_{0, 0, 1, 1};
};

}  // namespace ui
}  // namespace engine
