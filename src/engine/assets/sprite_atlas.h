#pragma once
// A named set of sprites, looked up by sprite name.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/sprite.h"

namespace engine {

class SpriteAtlas : public Object {
 public:
  using Object::Object;
  [[nodiscard]] std::string_view GetTypeName() const override { return "Engine.SpriteAtlas"; }

  void Add(std::shared_ptr<Sprite> sprite) { sprites_.push_back(std::move(sprite)); }
  [[nodiscard]] int SpriteCount() const { return static_cast<int>(sprites_.size()); }
  // The first sprite of that name, or null.
  [[nodiscard]] std::shared_ptr<Sprite> GetSprite(std::string_view name) const {
    for (const auto& s : sprites_) {
      if (IsAlive(s.get()) && s->GetName() == name) return s;
    }
    return nullptr;
  }
  [[nodiscard]] const std::vector<std::shared_ptr<Sprite>>& GetSprites() const { return sprites_; }

 private:
  std::vector<std::shared_ptr<Sprite>> sprites_;
};

}  // namespace engine
