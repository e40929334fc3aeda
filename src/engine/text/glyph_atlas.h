#pragma once
// One texture holding every glyph drawn so far, white with the glyph's coverage as alpha, so a
// text mesh is one textured stream whatever fonts, sizes and styles it mixes.
//
// Glyphs are drawn by FreeType at the whole pixel size nearest the layout size and packed in
// shelves (rows of the height of their tallest glyph) with a pixel of space around each. UVs
// for a glyph are those of the layout's glyph box (the outline's extents), mapped onto where
// the picture lies, so box and picture line up even when hinting or rounding moved the picture.
// A corner of the texture stays empty for quads that show nothing (placeholders).
//
// When a glyph does not fit, the texture doubles its side (up to the largest side), keeping
// every glyph at its pixel place; `generation()` then changes, and meshes built before hold
// stale UVs and must be built again. Past the largest side new glyphs show empty (logged once).
// Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/math/vector.h"

namespace engine {
class Texture2D;
}

namespace engine::text {

class Font;

class GlyphAtlas {
 public:
  static constexpr int kSide = 1024;
  static constexpr int kMaxSide = 4096;

  explicit GlyphAtlas(int side = kSide, int maxSide = kMaxSide);

  // The atlas every text element draws with.
  [[nodiscard]] static GlyphAtlas& Shared();

  // UVs (u0, v0, u1, v1) of the glyph box at `size` (layout units are pixels; bold boxes are
  // the thickened ones); the empty corner for a glyph that cannot be drawn.
  [[nodiscard]] Vector4 GlyphUV(const Font& font, uint32_t glyph, float size, bool bold = false);
  // UVs of the empty corner (the same at every side).
  [[nodiscard]] static Vector4 EmptyUV();
  // The texture, with every glyph asked for so far.
  [[nodiscard]] std::shared_ptr<Texture2D> Texture();
  [[nodiscard]] int side() const noexcept { return side_; }
  // Changes whenever existing UVs change (the texture grew).
  [[nodiscard]] uint32_t generation() const noexcept { return generation_; }

 private:
  struct Placed {
    int x = 0, y = 0;  // bottom-left of the picture in the texture
    int width = 0, height = 0;
    int left = 0, top = 0;  // as GlyphBitmap
    bool ok = false;
  };
  Placed Place(const Font& font, uint32_t glyph, int pixelSize, bool bold);
  // A free spot for a picture, growing the texture when needed; false when there is none.
  bool Reserve(int width, int height, int& x, int& y);
  void Grow();

  std::map<std::tuple<const Font*, uint32_t, int, bool>, Placed> glyphs_;
  std::shared_ptr<Texture2D> texture_;
  std::vector<uint8_t> pixels_;  // RGBA, bottom row first
  int side_;
  int maxSide_;
  uint32_t generation_ = 0;
  bool dirty_ = true;
  int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
  bool fullLogged_ = false;
};

}  // namespace engine::text
