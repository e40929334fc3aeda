#pragma once
// A font face: FreeType opens and checks it and gives its metrics, HarfBuzz shapes with it.
// Shaping runs in font units; the generator scales by size, so one shaping serves every size.
// Used from the main thread (the glyph-extent cache is not locked).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/bytes.h"

struct hb_font_t;
struct FT_FaceRec_;

namespace engine::text {

inline constexpr const char* kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kFallbackFontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// How far bold moves each edge of a glyph outwards at a size, in pixels (layout units).
[[nodiscard]] constexpr float BoldOffset(float size) noexcept { return size / 48; }

struct GlyphExtents {                                       // font units, y up
  float xBearing = 0, yBearing = 0, width = 0, height = 0;  // height < 0 below the bearing
};

// A glyph drawn as coverage: rows top first; `left` and `top` place its top-left corner from
// the pen position on the baseline, in pixels (y up).
struct GlyphBitmap {
  int width = 0, height = 0;
  int left = 0, top = 0;
  std::vector<uint8_t> coverage;
};

class Font {
 public:
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // nullptr (with a log line) when the bytes are not a font.
  [[nodiscard]] static std::shared_ptr<Font> FromBytes(Bytes bytes, std::string name);
  [[nodiscard]] static std::shared_ptr<Font> FromFile(const std::string& path);
  // As FromFile / FromBytes, but a font that does not open gives the default font, logged.
  [[nodiscard]] static std::shared_ptr<Font> Open(const std::string& path);
  [[nodiscard]] static std::shared_ptr<Font> OpenBytes(Bytes bytes, std::string name);

  // Shared, opened once; nullptr only when the system font package is missing (logged).
  [[nodiscard]] static std::shared_ptr<Font> Default();
  // The CJK face tried for glyphs the requested font lacks.
  [[nodiscard]] static std::shared_ptr<Font> Fallback();

  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] std::string familyName() const;
  [[nodiscard]] float unitsPerEm() const noexcept { return upem_; }
  [[nodiscard]] float ascender() const noexcept { return ascender_; }    // font units, > 0
  [[nodiscard]] float descender() const noexcept { return descender_; }  // font units, < 0
  [[nodiscard]] float lineHeight() const noexcept { return lineHeight_; }
  [[nodiscard]] int glyphCount() const noexcept { return glyphCount_; }

  // 0 when the face has no glyph for `code`.
  [[nodiscard]] uint32_t GlyphIndex(char32_t code) const;
  [[nodiscard]] bool HasCharacter(char32_t code) const { return GlyphIndex(code) != 0; }
  [[nodiscard]] const GlyphExtents& Extents(uint32_t glyph) const;
  // Draws a glyph at a pixel size (1..1000); false when it cannot (an empty glyph is true).
  // Bold thickens the outline: every edge moves out by BoldOffset(pixelSize).
  bool RenderGlyph(uint32_t glyph, int pixelSize, GlyphBitmap& out, bool bold = false) const;

  [[nodiscard]] hb_font_t* hb() const noexcept { return hb_; }

 private:
  Font() = default;

  std::string name_;
  std::shared_ptr<Bytes> bytes_;  // FreeType and HarfBuzz read from it for the face's life
  FT_FaceRec_* face_ = nullptr;
  hb_font_t* hb_ = nullptr;
  float upem_ = 1000, ascender_ = 0, descender_ = 0, lineHeight_ = 0;
  int glyphCount_ = 0;
  mutable std::vector<GlyphExtents> extents_;
  mutable std::vector<uint8_t> known_;
};

}  // namespace engine::text
