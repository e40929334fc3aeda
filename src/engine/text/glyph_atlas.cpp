/*
 * Draws glyphs into a pixel buffer in memory and works out their UVs from where they lie. GlyphUV
 * looks up the font, glyph, pixel size and bold flag; on a miss Place renders the glyph, Reserve
 * finds a spot, calling Grow when there is none, and the coverage goes into alpha. This only marks
 * the buffer dirty, and Texture uploads it, so ask for the UVs first and the texture after.
 */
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

void FillWhite(std::vector<uint8_t>& pixels) {
  // The coverage goes into alpha only, so vertex colours tint the glyphs.
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;
}
}  // namespace

GlyphAtlas& GlyphAtlas::Shared() {
  static GlyphAtlas atlas;
  return atlas;
}

// The side is raised to at least 8 so that the empty corner fits, and the largest side is never
// below it. The first shelf starts to the right of that corner, at 4 + 1 = 5.
GlyphAtlas::GlyphAtlas(int side, int maxSide)
    : side_(std::max(side, 2 * kEmpty)), maxSide_(std::max(maxSide, side_)), shelfX_(kEmpty + kPad) {
  texture_ = std::make_shared<Texture2D>(side_, side_);
  texture_->SetName("glyph atlas");
  texture_->wrapMode = TextureWrapMode::Clamp;
  pixels_.assign(static_cast<size_t>(side_) * static_cast<size_t>(side_) * 4, 0);
  FillWhite(pixels_);
}

Vector4 GlyphAtlas::EmptyUV() {
  // Inside the empty corner at every side up to the largest (pixel 2 there), so it stays
  // right when the texture grows.
  constexpr float e = (kEmpty / 2.0f) / kMaxSide;
  return {e, e, e, e};
}

void GlyphAtlas::Grow() {
  const int side = side_ * 2;
  std::vector<uint8_t> pixels(static_cast<size_t>(side) * static_cast<size_t>(side) * 4, 0);
  FillWhite(pixels);
  // The stride doubles, so rows are copied one at a time. Glyphs keep their pixel places, but UVs
  // divide by the side: pixel 512 goes from 0.5 to 0.25 when 1024 becomes 2048.
  const auto oldRow = static_cast<size_t>(side_) * 4;
  for (int y = 0; y < side_; ++y) {
    std::copy_n(pixels_.begin() + static_cast<ptrdiff_t>(y * oldRow), oldRow,
                pixels.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * static_cast<size_t>(side) * 4));
  }
  pixels_ = std::move(pixels);
  side_ = side;
  ++generation_;
  dirty_ = true;
}

// In a new atlas a picture 20 wide and 30 high lands at x = 6, y = 1, moving shelfX_ from 5 to 27
// and shelfHeight_ to 31; the next shelf would then start at 32.
bool GlyphAtlas::Reserve(int width, int height, int& x, int& y) {
  for (;;) {
    if (width + 2 * kPad <= side_ && height + 2 * kPad <= side_) {
      if (shelfX_ + width + kPad > side_) {  // next shelf
        // The shelf is left only when the next one has room for the picture. Otherwise it stays
        // current, so that Grow can extend it to the right.
        if (shelfY_ + shelfHeight_ + kPad + height + kPad <= side_) {
          shelfY_ += shelfHeight_ + kPad;
          shelfX_ = 0;
          shelfHeight_ = 0;
        }
      }
      if (shelfX_ + width + kPad <= side_ && shelfY_ + height + kPad <= side_) break;
    }
    if (side_ * 2 > maxSide_) return false;
    Grow();  // the current shelf runs on into the new width
  }
  x = shelfX_ + kPad;
  y = shelfY_ + kPad;
  shelfX_ += width + 2 * kPad;
  shelfHeight_ = std::max(shelfHeight_, height + kPad);
  return true;
}

GlyphAtlas::Placed GlyphAtlas::Place(const Font& font, uint32_t glyph, int pixelSize, bool bold) {
  Placed p;
  GlyphBitmap bm;
  // `p` goes back with ok false, and GlyphUV caches that as well, so a glyph that cannot be drawn
  // or does not fit is not tried again.
  if (!font.RenderGlyph(glyph, pixelSize, bm, bold) || bm.width == 0 || bm.height == 0) return p;
  if (!Reserve(bm.width, bm.height, p.x, p.y)) {
    if (!fullLogged_) Log::Warning("glyph atlas is full; further glyphs show empty");
    fullLogged_ = true;
    return p;
  }
  p.width = bm.width;
  p.height = bm.height;
  p.left = bm.left;
  p.top = bm.top;
  // Read after Reserve, which may have grown the texture and changed the stride.
  const auto side = static_cast<size_t>(side_);
  for (int row = 0; row < bm.height; ++row) {
    // Bitmap rows run top first; the texture's bottom first.
    const auto ty = static_cast<size_t>(p.y + bm.height - 1 - row);
    for (int col = 0; col < bm.width; ++col) {
      pixels_[(ty * side + static_cast<size_t>(p.x + col)) * 4 + 3] =
          bm.coverage[static_cast<size_t>(row) * static_cast<size_t>(bm.width) + static_cast<size_t>(col)];
    }
  }
  p.ok = true;
  dirty_ = true;
  return p;
}

Vector4 GlyphAtlas::GlyphUV(const Font& font, uint32_t glyph, float size, bool bold) {
  if (!(size > 0) || !std::isfinite(size)) return EmptyUV();
  const int px = std::clamp(static_cast<int>(std::lround(size)), 1, 1000);
  auto key = std::make_tuple(&font, glyph, px, bold);
  auto it = glyphs_.find(key);
  if (it == glyphs_.end()) it = glyphs_.emplace(key, Place(font, glyph, px, bold)).first;
  const Placed& p = it->second;
  if (!p.ok) return EmptyUV();
  // The glyph box in pixels at the drawn size, relative to the pen on the baseline.
  const GlyphExtents& e = font.Extents(glyph);
  // A bearing of 200 units at 48 pixels in a 2048-unit em is 4.6875 pixels. With the picture at x
  // = 6 and left = 4, the box starts at pixel 6.6875, keeping the fraction that the whole-pixel
  // `left` drops.
  const float k = static_cast<float>(px) / font.unitsPerEm();
  const float g = bold ? BoldOffset(static_cast<float>(px)) : 0.0f;
  const float bx0 = e.xBearing * k - g, bx1 = e.xBearing * k + e.width * k + g;
  // The extents' height is negative for a glyph with y up, so by0 is the lower edge.
  const float by1 = e.yBearing * k + g, by0 = e.yBearing * k + e.height * k - g;
  // The picture covers x from left, y from top - height to top.
  const float pictureBottom = static_cast<float>(p.top - p.height);
  const auto side = static_cast<float>(side_);
  return {(static_cast<float>(p.x) + bx0 - static_cast<float>(p.left)) / side,
          (static_cast<float>(p.y) + by0 - pictureBottom) / side,
          (static_cast<float>(p.x) + bx1 - static_cast<float>(p.left)) / side,
          (static_cast<float>(p.y) + by1 - pictureBottom) / side};
}

std::shared_ptr<Texture2D> GlyphAtlas::Texture() {
  if (dirty_) {
    texture_->SetImage(Image{side_, side_, Bytes(pixels_.begin(), pixels_.end())});
    texture_->Apply();
    dirty_ = false;
  }
  return texture_;
}

}  // namespace engine::text
