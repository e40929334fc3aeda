#include "engine/text/glyph_atlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/text/font.h"
#include "support/log_recorder.h"

namespace engine::text {
namespace {

// A glyph drawn by FreeType directly, with its outline box in pixels from the pen.
struct FtGlyph {
  int width = 0, rows = 0, left = 0, top = 0;
  std::vector<uint8_t> coverage;  // top row first
  float bx0 = 0, by0 = 0;         // the box's lower left
};

FtGlyph DrawWithFreeType(char32_t code, int px, bool bold) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  FT_Init_FreeType(&lib);
  FT_New_Face(lib, kDefaultFontPath, 0, &face);
  FtGlyph g;
  const FT_UInt index = FT_Get_Char_Index(face, code);
  FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE);
  const float k = static_cast<float>(px) / static_cast<float>(face->units_per_EM);
  const float grow = bold ? static_cast<float>(px) / 48 : 0.0f;
  g.bx0 = static_cast<float>(face->glyph->metrics.horiBearingX) * k - grow;
  g.by0 = static_cast<float>(face->glyph->metrics.horiBearingY - face->glyph->metrics.height) * k - grow;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
  FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING);
  if (bold) FT_Outline_Embolden(&face->glyph->outline, std::lround(2 * grow * 64));
  FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
  const FT_Bitmap& b = face->glyph->bitmap;
  g.width = static_cast<int>(b.width);
  g.rows = static_cast<int>(b.rows);
  g.left = face->glyph->bitmap_left;
  g.top = face->glyph->bitmap_top;
  for (int y = 0; y < g.rows; ++y) {
    for (int x = 0; x < g.width; ++x) g.coverage.push_back(b.buffer[y * b.pitch + x]);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return g;
}

// Every pixel of FreeType's picture, found through the UVs of the glyph box, holds its coverage
// as alpha on white.
void ExpectPictureUnderUVs(GlyphAtlas& atlas, char32_t code, int px, bool bold) {
  auto font = Font::Default();
  ASSERT_TRUE(font);
  const Vector4 uv = atlas.GlyphUV(*font, font->GlyphIndex(code), static_cast<float>(px), bold);
  const FtGlyph ft = DrawWithFreeType(code, px, bold);
  ASSERT_GT(ft.width, 0);
  auto texture = atlas.Texture();
  ASSERT_EQ(texture->Width(), atlas.side());
  const auto side = static_cast<float>(atlas.side());
  int mismatches = 0;
  for (int row = 0; row < ft.rows; ++row) {
    for (int col = 0; col < ft.width; ++col) {
      // The pixel's centre, from the pen, then from the box's corner, then in the texture.
      const float x = uv.x * side + (static_cast<float>(ft.left + col) + 0.5f - ft.bx0);
      const float y = uv.y * side + (static_cast<float>(ft.top - row) - 0.5f - ft.by0);
      const Color32 c = texture->GetPixel(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
      const uint8_t want = ft.coverage[static_cast<size_t>(row * ft.width + col)];
      if (c.a != want || c.r != 255 || c.g != 255 || c.b != 255) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0) << "glyph " << static_cast<uint32_t>(code) << " at " << px << (bold ? " bold" : "");
}

TEST(GlyphAtlas, PixelsUnderAGlyphsUVsAreFreeTypesPicture) {
  GlyphAtlas atlas(256);
  struct Case {
    char32_t code;
    int px;
    bool bold;
  };
  const Case cases[] = {{U'A', 32, false}, {U'g', 17, false}, {U'W', 40, true}, {U'A', 32, true}, {U'.', 9, false}};
  for (const Case& c : cases) ExpectPictureUnderUVs(atlas, c.code, c.px, c.bold);
  // Bold is a picture of its own, and a wider one.
  auto font = Font::Default();
  const Vector4 plain = atlas.GlyphUV(*font, font->GlyphIndex(U'A'), 32);
  const Vector4 bold = atlas.GlyphUV(*font, font->GlyphIndex(U'A'), 32, true);
  EXPECT_NE(plain.x, bold.x);
  EXPECT_GT(bold.z - bold.x, plain.z - plain.x);
}

TEST(GlyphAtlas, GrowsKeepingEveryGlyphAndReportsIt) {
  GlyphAtlas atlas(64, 256);
  const uint32_t before = atlas.generation();
  ExpectPictureUnderUVs(atlas, U'A', 30, false);
  // Far more than 64x64 holds: the texture doubles, old glyphs move with it.
  for (char32_t c = U'B'; c <= U'Q'; ++c) (void)atlas.GlyphUV(*Font::Default(), Font::Default()->GlyphIndex(c), 30);
  EXPECT_GT(atlas.side(), 64);
  EXPECT_NE(atlas.generation(), before);
  ExpectPictureUnderUVs(atlas, U'A', 30, false);
  ExpectPictureUnderUVs(atlas, U'Q', 30, false);
  // The empty corner stays empty at the new side.
  const Vector4 e = GlyphAtlas::EmptyUV();
  EXPECT_EQ(atlas.Texture()->GetPixelBilinear(e.x, e.y).a, 0.0f);
}

TEST(GlyphAtlas, BeyondTheLargestSideGlyphsShowEmptyLoggedOnce) {
  test_support::LogRecorder log(test_support::LogRecorder::kQuiet);
  GlyphAtlas atlas(64, 128);
  auto font = Font::Default();
  const Vector4 e = GlyphAtlas::EmptyUV();
  const Vector4 huge = atlas.GlyphUV(*font, font->GlyphIndex(U'M'), 400);
  EXPECT_EQ(huge.x, e.x);
  EXPECT_EQ(huge.z, e.z);
  (void)atlas.GlyphUV(*font, font->GlyphIndex(U'W'), 400);
  EXPECT_EQ(log.Count("glyph atlas is full", LogType::Warning), 1u);
  // Small glyphs still fit after a refusal.
  ExpectPictureUnderUVs(atlas, U'x', 12, false);
  // Sizes that are not a size draw nothing.
  for (float size : {0.0f, -3.0f, NAN, INFINITY}) EXPECT_EQ(atlas.GlyphUV(*font, font->GlyphIndex(U'x'), size).x, e.x);
}

}  // namespace
}  // namespace engine::text
