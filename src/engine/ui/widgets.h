#pragma once
// The first widget forms: a slider's value range and a world-space sprite renderer. Input
// handling and drawing come with the event system and the renderer.

#include <memory>
#include <string>

#include "engine/math/color.h"
#include "engine/scene/behaviour.h"

namespace engine {
class Sprite;
}

namespace engine::ui {

class Slider : public Behaviour {
 public:
  float minValue = 0;
  float maxValue = 1;
  bool wholeNumbers = false;

  [[nodiscard]] float GetValue() const noexcept { return value_; }
  // Clamped to [minValue, maxValue] (rounded with wholeNumbers); NaN keeps the old value.
  void SetValue(float v) noexcept;
  [[nodiscard]] float GetNormalizedValue() const noexcept;
  void SetNormalizedValue(float t) noexcept;

 private:
  float value_ = 0;
};

class SpriteRenderer : public Behaviour {
 public:
  std::shared_ptr<Sprite> sprite;
  Color color{1, 1, 1, 1};
  bool flipX = false;
  bool flipY = false;
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;
};

}  // namespace engine::ui
