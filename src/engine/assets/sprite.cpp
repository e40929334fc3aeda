#include "engine/assets/sprite.h"

#include <cmath>

#include "engine/core/log.h"

namespace engine {

Sprite::Sprite(std::shared_ptr<Texture2D> texture, engine::Rect rect, Vector2 pivot, float pixelsPerUnit)
    : texture_(std::move(texture)), rect_(rect), pivot_(pivot), pixelsPerUnit_(pixelsPerUnit) {
  if (texture_) SetName(texture_->GetName());
}

std::shared_ptr<Sprite> Sprite::Create(const std::shared_ptr<Texture2D>& texture, engine::Rect rect, Vector2 pivot,
                                       float pixelsPerUnit) {
  if (!IsAlive(texture.get())) {
    Log::Error("Sprite.Create: no texture");
    return nullptr;
  }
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
  if (!(pixelsPerUnit > 0) || !std::isfinite(pixelsPerUnit)) {
    Log::Error("Sprite.Create: pixels per unit must be positive");
    return nullptr;
  }
  return std::make_shared<Sprite>(texture, rect, pivot, pixelsPerUnit);
}

std::shared_ptr<Texture2D> Sprite::GetTexture() const { return IsAlive(texture_.get()) ? texture_ : nullptr; }

}  // namespace engine
