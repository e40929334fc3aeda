#pragma once
// A sprite: a rectangle of a texture (in pixels, origin bottom-left), a pivot as a fraction of that
// rectangle, and pixels per unit. The sprite keeps its texture alive; when the texture is destroyed
// (its bundle unloaded with all objects) GetTexture() reads as missing.

#include <memory>
#include <string>
#include <string_view>

#include "engine/assets/texture.h"
#include "engine/core/object.h"

namespace engine {

struct SpriteRect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const SpriteRect&, const SpriteRect&) = default;
};

struct SpritePoint {
  float x = 0, y = 0;
  friend bool operator==(const SpritePoint&, const SpritePoint&) = default;
};

class Sprite : public Object {
 public:
  // Null, with an error logged, when the texture is missing, the rectangle leaves the texture or
  // is empty, or pixelsPerUnit is not positive.
  static std::shared_ptr<Sprite> Create(const std::shared_ptr<Texture2D>& texture, SpriteRect rect, SpritePoint pivot,
                                        float pixelsPerUnit = 100.0f);

  [[nodiscard]] std::string_view GetTypeName() const override { return "Engine.Sprite"; }
  [[nodiscard]] std::shared_ptr<Texture2D> GetTexture() const;
  [[nodiscard]] const SpriteRect& Rect() const { return rect_; }
  [[nodiscard]] const SpritePoint& Pivot() const { return pivot_; }
  [[nodiscard]] float PixelsPerUnit() const { return pixelsPerUnit_; }
  // Pivot in pixels from the rectangle's bottom-left corner.
  [[nodiscard]] SpritePoint PivotPixels() const { return {pivot_.x * rect_.width, pivot_.y * rect_.height}; }
  // Size in world units.
  [[nodiscard]] SpritePoint Bounds() const { return {rect_.width / pixelsPerUnit_, rect_.height / pixelsPerUnit_}; }

  Sprite(std::shared_ptr<Texture2D> texture, SpriteRect rect, SpritePoint pivot, float pixelsPerUnit);

 private:
  std::shared_ptr<Texture2D> texture_;
  SpriteRect rect_;
  SpritePoint pivot_;
  float pixelsPerUnit_;
};

}  // namespace engine
