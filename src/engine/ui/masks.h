#pragma once
// Masks: components that clip the graphics below them. A RectMask2D clips to its rectangle less
// its padding; a Mask clips to its own graphic's rectangle (the renderer clips rather than
// stencils, so a mask graphic of any shape clips as its rectangle) and, with showMaskGraphic off,
// its own graphic is not drawn. The canvas update records on every graphic the clip its masks
// give it (Graphic::Clip()). Pointer hits outside a mask's area are refused for everything below
// it, as they are not drawn.

#include <optional>

#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "engine/scene/behaviour.h"
#include "engine/ui/raycast.h"

namespace engine {
class SceneObject;
}

namespace engine::ui {

class RectMask2D : public Behaviour, public ICanvasRaycastFilter {
 public:
  Vector4 padding;  // left, bottom, right, top, inwards from the rectangle

  [[nodiscard]] bool IsRaycastLocationValid(Vector2 screenPoint) const override;
  // The clip rectangle in world space (x, y; the bounds of the padded rectangle's corners).
  [[nodiscard]] std::optional<Rect> WorldClipRect() const;
};

class Mask : public Behaviour, public ICanvasRaycastFilter {
 public:
  bool showMaskGraphic = true;

  [[nodiscard]] bool IsRaycastLocationValid(Vector2 screenPoint) const override;
  [[nodiscard]] std::optional<Rect> WorldClipRect() const;
};

// What clips the graphics of `so`: the intersection of the clip rectangles of the enabled masks
// on the object's parents (world x, y), none when no mask is above. A mask does not clip the
// graphic on its own object.
[[nodiscard]] std::optional<Rect> ClipRectAbove(const SceneObject& so);
// The clip for the children of `so` given the clip of `so` itself.
[[nodiscard]] std::optional<Rect> ClipForChildren(const SceneObject& so, const std::optional<Rect>& clip);

}  // namespace engine::ui
