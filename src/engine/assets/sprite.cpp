/*
 * Validates the inputs of a sprite and builds it. Create tests the texture, the rectangle, the
 * pixels per unit and the borders in that order; the first failure logs an error and returns null.
 * The constructor does no checks of its own, so code that calls it directly must pass values that
 * Create would accept.
 */
#include "engine/assets/sprite.h"

#include <cmath>

#include "engine/core/log.h"

namespace engine {

Sprite::Sprite(std::shared_ptr<Texture2D> texture, engine::Rect rect, Vector2 pivot, float pixelsPerUnit,
               Vector4 border)
    : texture_(std::move(texture)), rect_(rect), pivot_(pivot), pixelsPerUnit_(pixelsPerUnit), border_(border) {
  // The name is taken once, here; a later rename of the texture does not reach the sprite.
  if (texture_) SetName(texture_->GetName());
}

std::shared_ptr<Sprite> Sprite::Create(const std::shared_ptr<Texture2D>& texture, engine::Rect rect, Vector2 pivot,
                                       float pixelsPerUnit, Vector4 border) {
  if (!IsAlive(texture.get())) {
    Log::Error("Sprite.Create: no texture");
    return nullptr;
  }
  // Comparisons with NaN are false, so a NaN width would slip through the range tests below. The
  // pivot need only be finite and may lie outside 0..1.
  const bool finite = std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) &&
                      std::isfinite(rect.height) && std::isfinite(pivot.x) && std::isfinite(pivot.y);
  if (!finite || rect.width <= 0 || rect.height <= 0 || rect.x < 0 || rect.y < 0 ||
      rect.x + rect.width > static_cast<float>(texture->Width()) ||
      rect.y + rect.height > static_cast<float>(texture->Height())) {
    Log::Error("Sprite.Create: rectangle (" + std::to_string(rect.x) + ", " + std::to_string(rect.y) + ", " +
               std::to_string(rect.width) + ", " + std::to_string(rect.height) + ") is not inside texture '" +
               texture->GetName() + "' of " + std::to_string(texture->Width()) + "x" +
               std::to_string(texture->Height()));
    return nullptr;
  }
  // Written as a negation so that NaN fails too.
  if (!(pixelsPerUnit > 0) || !std::isfinite(pixelsPerUnit)) {
    Log::Error("Sprite.Create: pixels per unit must be positive");
    return nullptr;
  }
  // Opposite borders may meet but not cross: in a rectangle 10 pixels wide, left 4 with right 6
  // passes, left 4 with right 7 does not.
  const bool borderOk = std::isfinite(border.x) && std::isfinite(border.y) && std::isfinite(border.z) &&
                        std::isfinite(border.w) && border.x >= 0 && border.y >= 0 && border.z >= 0 &&
                        border.w >= 0 && border.x + border.z <= rect.width && border.y + border.w <= rect.height;
  if (!borderOk) {
    Log::Error("Sprite.Create: borders (" + std::to_string(border.x) + ", " + std::to_string(border.y) + ", " +
               std::to_string(border.z) + ", " + std::to_string(border.w) + ") do not fit a " +
               std::to_string(rect.width) + "x" + std::to_string(rect.height) + " sprite");
    return nullptr;
  }
  return std::make_shared<Sprite>(texture, rect, pivot, pixelsPerUnit, border);
}

std::shared_ptr<Texture2D> Sprite::GetTexture() const { return IsAlive(texture_.get()) ? texture_ : nullptr; }

}  // namespace engine
