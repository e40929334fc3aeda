#include "engine/text/glyph_atlas.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/core/log.h"
#include "engine/text/font.h"

namespace engine::text {
namespace {
constexpr int kEmpty = 4;  // the empty corner's side
constexpr int kPad = 1;
}  // namespace

GlyphAtlas& GlyphAtlas::Shared() {
  static GlyphAtlas atlas;
  return atlas;
}

GlyphAtlas::GlyphAtlas()
    : texture_(std::make_shared<Texture2D>(kSide, kSide)),
      pixels_(static_cast<size_t>(kSide) * kSide * 4, 0),
      shelfX_(kEmpty + kPad) {
  texture_->SetName("glyph atlas");
  texture_->wrapMode = TextureWrapMode::Clamp;
  // White everywhere: the coverage goes into alpha only.
  for (size_t i = 0; i < pixels_.size(); i += 4) pixels_[i] = pixels_[i + 1] = pixels_[i + 2] = 255;
}

Vector4 GlyphAtlas::EmptyUV() {
  constexpr float e = (kEmpty / 2.0f) / kSide;
  return {e, e, e, e};
}

GlyphAtlas::Placed GlyphAtlas::Place(const Font& font, uint32_t glyph, int pixelSize) {
  Placed p;
  p.pixelSize = pixelSize;
  GlyphBitmap bm;
  if (!font.RenderGlyph(glyph, pixelSize, bm) || bm.width == 0 || bm.height == 0) return p;
  if (bm.width + 2 * kPad > kSide || bm.height + 2 * kPad > kSide) return p;
  if (shelfX_ + bm.width + kPad > kSide) {  // next shelf
    shelfY_ += shelfHeight_ + kPad;
    shelfX_ = 0;
    shelfHeight_ = 0;
  }
  if (shelfY_ + bm.height + kPad > kSide) {
    if (!fullLogged_) Log::Warning("glyph atlas is full; further glyphs show empty");
    fullLogged_ = true;
    return p;
  }
  p.x = shelfX_ + kPad;
  p.y = shelfY_ + kPad;
  shelfX_ += bm.width + 2 * kPad;
  shelfHeight_ = std::max(shelfHeight_, bm.height + kPad);
  p.width = bm.width;
  p.height = bm.height;
  p.left = bm.left;
  p.top = bm.top;
  for (int row = 0; row < bm.height; ++row) {
    // Bitmap rows run top first; the texture's bottom first.
    const int ty = p.y + bm.height - 1 - row;
    for (int col = 0; col < bm.width; ++col) {
      pixels_[(static_cast<size_t>(ty) * kSide + static_cast<size_t>(p.x + col)) * 4 + 3] =
          bm.coverage[static_cast<size_t>(row) * static_cast<size_t>(bm.width) + static_cast<size_t>(col)];
    }
  }
  p.ok = true;
  dirty_ = true;
  return p;
}

Vector4 GlyphAtlas::GlyphUV(const Font& font, uint32_t glyph, float size) {
  if (!(size > 0) || !std::isfinite(size)) return EmptyUV();
  const int px = std::clamp(static_cast<int>(std::lround(size)), 1, 1000);
  auto key = std::make_tuple(&font, glyph, px);
  auto it = glyphs_.find(key);
  if (it == glyphs_.end()) it = glyphs_.emplace(key, Place(font, glyph, px)).first;
  const Placed& p = it->second;
  if (!p.ok) return EmptyUV();
  // The glyph box in pixels at the drawn size, relative to the pen on the baseline.
  const GlyphExtents& e = font.Extents(glyph);
  const float k = static_cast<float>(px) / font.unitsPerEm();
  const float bx0 = e.xBearing * k, bx1 = bx0 + e.width * k;
  const float by1 = e.yBearing * k, by0 = by1 + e.height * k;
  // The picture covers x from left, y from top - height to top.
  const float pictureBottom = static_cast<float>(p.top - p.height);
  const auto side = static_cast<float>(kSide);
  return {(static_cast<float>(p.x) + bx0 - static_cast<float>(p.left)) / side,
          (static_cast<float>(p.y) + by0 - pictureBottom) / side,
          (static_cast<float>(p.x) + bx1 - static_cast<float>(p.left)) / side,
          (static_cast<float>(p.y) + by1 - pictureBottom) / side};
}

std::shared_ptr<Texture2D> GlyphAtlas::Texture() {
  if (dirty_) {
    texture_->SetImage(Image{kSide, kSide, Bytes(pixels_.begin(), pixels_.end())});
    texture_->Apply();
    dirty_ = false;
  }
  return texture_;
}

}  // namespace engine::text
