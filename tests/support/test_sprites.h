#pragma once
// Sprites the UI and renderer tests draw and hit-test against.

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"

namespace test_support {

// A 64 x 64 white sprite, alpha `inside` within a centred circle of `radius` (a share of the side)
// and `outside` beyond it; hard edged, so coverage at a point is known exactly.
inline std::shared_ptr<engine::Sprite> DiscSprite(float radius = 0.45f, std::uint8_t inside = 255,
                                                  std::uint8_t outside = 0) {
  constexpr int n = 64;
  auto t = std::make_shared<engine::Texture2D>(n, n);
  std::vector<engine::Color32> px;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const float dx = (static_cast<float>(x) + 0.5f) / n - 0.5f, dy = (static_cast<float>(y) + 0.5f) / n - 0.5f;
      px.emplace_back(255, 255, 255, std::sqrt(dx * dx + dy * dy) <= radius ? inside : outside);
    }
  }
  t->SetPixels32(px);
  t->Apply();
  return engine::Sprite::Create(t, engine::Rect(0, 0, n, n), {0.5f, 0.5f});
}

}  // namespace test_support
