#pragma once
// Masks: components that clip the graphics below them. A RectMask2D clips to its rectangle less
// its padding, with an alpha falloff over `softness` inwards from each edge; a Mask clips to the
// shape of the graphic on its object: its mesh and the alpha of its texture (a sprite with
// transparent parts, a radial fill), not its colour, so a graphic of colour alpha 0 still masks.
// With showMaskGraphic off the mask's own graphic is not drawn. Masks nest (what shows is inside
// all of them) and may be turned any way.
//
// The canvas update records on every graphic the rectangle its masks give it (Graphic::Clip(),
// the bounds of the masks' corners in world x, y) and culls what lies wholly outside. The
// renderer clips to that rectangle and does the rest: cuts triangles at a turned or soft
// rectangle's edges, and composites the children of a mask whose graphic is not an opaque
// rectangle through its shape. Pointer hits are refused for everything below a mask where its
// shape leaves nothing (outside the rectangle, or where the mask's graphic has no alpha).

#include <cstdint>
#include <optional>

#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "engine/scene/behaviour.h"
#include "engine/ui/raycast.h"

namespace engine {
class SceneObject;
class Texture2D;
}

namespace engine::ui {

class Graphic;

// Mask and RectMask2D components alive; the renderer does no mask work while there are none.
[[nodiscard]] int LiveMaskCount() noexcept;

class RectMask2D : public Behaviour, public ICanvasRaycastFilter {
 public:
  RectMask2D();
  ~RectMask2D() override;

  Vector4 padding;  // left, bottom, right, top, inwards from the rectangle

  // The width of the alpha falloff inside the padded rectangle's edges (x: left and right, y:
  // bottom and top), in the rectangle's units; 0 is a hard edge.
  [[nodiscard]] Vector2 GetSoftness() const noexcept { return softness_; }
  // Negative numbers count as 0; a number that is not finite keeps the old value.
  void SetSoftness(Vector2 softness) noexcept;

  [[nodiscard]] bool IsRaycastLocationValid(Vector2 screenPoint) const override;
  // The clip rectangle in world space (x, y; the bounds of the padded rectangle's corners).
  [[nodiscard]] std::optional<Rect> WorldClipRect() const;
  // The padded rectangle in the object's own space.
  [[nodiscard]] std::optional<Rect> LocalClipRect() const;

 private:
  Vector2 softness_;
};

class Mask : public Behaviour, public ICanvasRaycastFilter {
 public:
  Mask();
  ~Mask() override;

  bool showMaskGraphic = true;

  [[nodiscard]] bool IsRaycastLocationValid(Vector2 screenPoint) const override;
  [[nodiscard]] std::optional<Rect> WorldClipRect() const;

  // The graphic whose shape masks: the first enabled graphic on the object. Without one the
  // mask clips to its rectangle.
  [[nodiscard]] const Graphic* MaskGraphic() const;
  // True when the shape is the whole rectangle: the graphic's mesh covers its rectangle exactly
  // and its texture (if any) is opaque everywhere. Such a mask clips without compositing.
  [[nodiscard]] bool IsRectangular() const;
  // The shape's alpha (0..1) at a point in the object's own space: the texture alpha where the
  // graphic's mesh covers the point, 0 elsewhere; 1 inside the rectangle without a graphic.
  [[nodiscard]] float CoverageAt(Vector2 local) const;

 private:
  // Whether the texture last asked about was opaque, by its instance and upload count.
  mutable struct {
    int64_t texture = 0;
    uint64_t updates = 0;
    bool opaque = false;
  } opacity_;
};

// A texture's alpha (0..1) at texture coordinates (u, v), v = 0 at the bottom row: the nearest
// pixel, wrapped by the texture's wrap mode as the renderer samples it. 1 for a texture without
// pixels to read, 0 at a coordinate that is not finite.
[[nodiscard]] float SampleAlpha(const Texture2D& texture, float u, float v);

// What clips the graphics of `so`: the intersection of the clip rectangles of the enabled masks
// on the object's parents (world x, y), none when no mask is above. A mask does not clip the
// graphic on its own object.
[[nodiscard]] std::optional<Rect> ClipRectAbove(const SceneObject& so);
// The clip for the children of `so` given the clip of `so` itself.
[[nodiscard]] std::optional<Rect> ClipForChildren(const SceneObject& so, const std::optional<Rect>& clip);

}  // namespace engine::ui
