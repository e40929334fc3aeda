#pragma once
// A sprite: a rectangle of a texture (in pixels, origin bottom-left), a pivot as a fraction of that
// rectangle, pixels per unit, and borders in pixels (left, bottom, right, top) that sliced and
// tiled drawing keep unstretched. The sprite keeps its texture alive; when the texture is destroyed
// (its bundle unloaded with all objects) GetTexture() reads as missing.

#include <memory>
#include <string>
#include <string_view>

#include "engine/assets/texture.h"
#include "engine/core/object.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"

namespace engine {

class Sprite : public Object {
 public:
  // Null, with an error logged, when the texture is missing, the rectangle leaves the texture or
  // is empty, pixelsPerUnit is not positive, or the borders are negative or overlap.
  static std::shared_ptr<Sprite> Create(const std::shared_ptr<Texture2D>& texture, engine::Rect rect, Vector2 pivot,
                                        float pixelsPerUnit = 100.0f, Vector4 border = {});

  [[nodiscard]] std::string_view GetTypeName() const override { return "Engine.Sprite"; }
  [[nodiscard]] std::shared_ptr<Texture2D> GetTexture() const;
  [[nodiscard]] const engine::Rect& Rect() const { return rect_; }
  [[nodiscard]] const Vector2& Pivot() const { return pivot_; }
  [[nodiscard]] float PixelsPerUnit() const { return pixelsPerUnit_; }
  // Left, bottom, right, top in pixels; all 0 for a sprite without borders.
  [[nodiscard]] const Vector4& Border() const { return border_; }
  [[nodiscard]] bool HasBorder() const { return border_.x > 0 || border_.y > 0 || border_.z > 0 || border_.w > 0; }
  // Pivot in pixels from the rectangle's bottom-left corner.
  [[nodiscard]] Vector2 PivotPixels() const { return {pivot_.x * rect_.width, pivot_.y * rect_.height}; }
  // Size in world units.
  [[nodiscard]] Vector2 Bounds() const { return {rect_.width / pixelsPerUnit_, rect_.height / pixelsPerUnit_}; }

  Sprite(std::shared_ptr<Texture2D> texture, engine::Rect rect, Vector2 pivot, float pixelsPerUnit,
         Vector4 border = {});

 private:
  std::shared_ptr<Texture2D> texture_;
  engine::Rect rect_;
  Vector2 pivot_;
  float pixelsPerUnit_;
  Vector4 border_;
};

}  // namespace engine
