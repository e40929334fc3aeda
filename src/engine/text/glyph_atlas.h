#pragma once
// One texture holding every glyph drawn so far, white with the glyph's coverage as alpha, so a
// text mesh is one textured stream whatever fonts and sizes it mixes.
//
// Glyphs are drawn by FreeType at the whole pixel size nearest the layout size and packed in
// shelves (rows of the height of their tallest glyph) with a pixel of space around each. UVs
// for a glyph are those of the layout's glyph box (the outline's extents), mapped onto where
// the picture lies, so box and picture line up even when hinting or rounding moved the picture.
// A corner of the texture stays empty for quads that show nothing (placeholders). When the
// texture is full, new glyphs show as empty (logged once). Main thread only.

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

  [[nodiscard]] static GlyphAtlas& Shared();

  // UVs (u0, v0, u1, v1) of the glyph box at `size` (layout units are pixels); the empty
  // corner for a glyph that cannot be drawn.
  [[nodiscard]] Vector4 GlyphUV(const Font& font, uint32_t glyph, float size);
  // UVs of the empty corner.
  [[nodiscard]] static Vector4 EmptyUV();
  // The texture, with every glyph asked for so far.
  [[nodiscard]] std::shared_ptr<Texture2D> Texture();

 private:
  GlyphAtlas();
  struct Placed {
    int x = 0, y = 0;  // bottom-left of the picture in the texture
    int width = 0, height = 0;
    int left = 0, top = 0;  // as GlyphBitmap
    int pixelSize = 0;
    bool ok = false;
  };
  Placed Place(const Font& font, uint32_t glyph, int pixelSize);

  std::map<std::tuple<const Font*, uint32_t, int>, Placed> glyphs_;
  std::shared_ptr<Texture2D> texture_;
  std::vector<uint8_t> pixels_;  // RGBA, bottom row first
  bool dirty_ = true;
  int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
  bool fullLogged_ = false;
};

}  // namespace engine::text
