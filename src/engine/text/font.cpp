/*
 * Opens font bytes with FreeType and HarfBuzz, then answers glyph lookups and draws glyphs as
 * coverage bitmaps. FromFile reads a path and passes the bytes to FromBytes, which builds the
 * Font; Open and OpenBytes fall back on the default font when that fails. Both libraries read the
 * same buffer in place, so bytes_ must live as long as the face. Metrics and extents are in font
 * units, while RenderGlyph works in pixels and changes the face's current size and glyph slot.
 */
#include "engine/text/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/core/files.h"
#include "engine/core/log.h"

namespace engine::text {

namespace {

// Fonts larger than this are refused rather than read whole into memory.
constexpr size_t kMaxFontFileSize = 64u << 20;

std::mutex gLibraryMutex;  // FT_New_Memory_Face / FT_Done_Face share the library

// Started once, on first use. A failed start is remembered too, so later calls get nullptr without
// another try.
FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) {
      Log::Error("Font: FreeType did not start");
      return static_cast<FT_Library>(nullptr);
    }
    return l;
  }();
  return lib;
}

}  // namespace

// hb_ is still null when FromBytes gives up on a face without outlines. bytes_ is a member, so it
// is let go only after this body has released both of its readers.
Font::~Font() {
  if (hb_) hb_font_destroy(hb_);
  if (face_) {
    std::lock_guard lock(gLibraryMutex);
    FT_Done_Face(face_);
  }
}

std::shared_ptr<Font> Font::FromBytes(Bytes bytes, std::string name) {
  auto data = std::make_shared<Bytes>(std::move(bytes));
  FT_Library lib = Library();
  if (!lib) return nullptr;
  FT_Face face = nullptr;
  {
    std::lock_guard lock(gLibraryMutex);
    if (data->empty() || FT_New_Memory_Face(lib, data->data(), static_cast<FT_Long>(data->size()), 0, &face) != 0) {
      Log::Error("Font: \"" + Printable(name) + "\" is not a font it can open");
      return nullptr;
    }
  }
  // From here the Font owns the face, so an early return closes it through the destructor. That
  // takes gLibraryMutex again, which is why the lock above ends with its block.
  std::shared_ptr<Font> font(new Font());
  font->face_ = face;
  font->bytes_ = data;
  font->name_ = std::move(name);
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    Log::Error("Font: \"" + Printable(font->name_) + "\" has no outlines");
    return nullptr;
  }
  font->upem_ = face->units_per_EM;
  font->ascender_ = face->ascender;
  font->descender_ = face->descender;
  font->lineHeight_ = face->height;
  font->glyphCount_ = static_cast<int>(face->num_glyphs);
  // The blob refers to the same bytes without a copy. The destroy calls below drop only this
  // function's references; the face keeps the blob and the font keeps the face.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data->data()), static_cast<unsigned>(data->size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* hface = hb_face_create(blob, 0);
  hb_blob_destroy(blob);
  font->hb_ = hb_font_create(hface);
  hb_face_destroy(hface);
  hb_ot_font_set_funcs(font->hb_);
  // With the scale equal to the em, HarfBuzz answers in font units: half an em in a 2048-unit font
  // reads as 1024.
  hb_font_set_scale(font->hb_, static_cast<int>(font->upem_), static_cast<int>(font->upem_));
  font->extents_.resize(static_cast<size_t>(font->glyphCount_) + 1);
  font->known_.resize(static_cast<size_t>(font->glyphCount_) + 1);
  return font;
}

std::shared_ptr<Font> Font::FromFile(const std::string& path) {
  std::optional<Bytes> bytes;
  try {
    bytes = ReadFileIfExists(path, kMaxFontFileSize);
  } catch (const std::exception& e) {
    Log::Error("Font: cannot read \"" + Printable(path) + "\": " + e.what());
    return nullptr;
  }
  if (!bytes) {
    Log::Error("Font: no file \"" + Printable(path) + "\"");
    return nullptr;
  }
  return FromBytes(std::move(*bytes), path);
}

std::shared_ptr<Font> Font::Open(const std::string& path) {
  if (auto f = FromFile(path)) return f;
  Log::Warning("Font: using the default font instead of \"" + Printable(path) + "\"");
  return Default();
}

std::shared_ptr<Font> Font::OpenBytes(Bytes bytes, std::string name) {
  std::string shown = name;
  if (auto f = FromBytes(std::move(bytes), std::move(name))) return f;
  Log::Warning("Font: using the default font instead of \"" + Printable(shown) + "\"");
  return Default();
}

std::shared_ptr<Font> Font::Default() {
  // A failed open is kept as well, so later calls return nullptr without reading the file again.
  static std::shared_ptr<Font> font = FromFile(kDefaultFontPath);
  return font;
}

std::shared_ptr<Font> Font::Fallback() {
  static std::shared_ptr<Font> font = FromFile(kFallbackFontPath);
  return font;
}

std::string Font::familyName() const { return face_ && face_->family_name ? face_->family_name : ""; }

uint32_t Font::GlyphIndex(char32_t code) const {
  hb_codepoint_t g = 0;
  return hb_font_get_nominal_glyph(hb_, code, &g) ? g : 0;
}

// Asked of HarfBuzz once per glyph, then cached. A glyph without extents is marked known too and
// stays all zero.
const GlyphExtents& Font::Extents(uint32_t glyph) const {
  static const GlyphExtents kNone;
  if (glyph >= extents_.size()) return kNone;
  if (!known_[glyph]) {
    hb_glyph_extents_t e{};
    if (hb_font_get_glyph_extents(hb_, glyph, &e)) {
      extents_[glyph] = {static_cast<float>(e.x_bearing), static_cast<float>(e.y_bearing), static_cast<float>(e.width),
                         static_cast<float>(e.height)};
    }
    known_[glyph] = 1;
  }
  return extents_[glyph];
}

bool Font::RenderGlyph(uint32_t glyph, int pixelSize, GlyphBitmap& out, bool bold) const {
  out = {};
  if (!face_ || pixelSize < 1 || pixelSize > 1000) return false;
  if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;
  // Unhinted, so the picture matches the outline's extents the layout used.
  if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_HINTING) != 0) return false;
  const FT_GlyphSlot slot = face_->glyph;
  if (bold && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // Every edge moves out by half the strength, as the layout's bold boxes expect.
    const auto strength = static_cast<FT_Pos>(std::lround(2 * BoldOffset(static_cast<float>(pixelSize)) * 64));
    // FreeType counts in 1/64 pixel: at 48 pixels BoldOffset is 1, so the strength is 2 * 1 * 64 =
    // 128, or two pixels.
    FT_Outline_Embolden(&slot->outline, strength);
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& b = slot->bitmap;
  // A bitmap with no pixels still counts as success, with `out` left at zero size.
  if (b.pixel_mode != FT_PIXEL_MODE_GRAY) return b.width == 0 || b.rows == 0;
  out.width = static_cast<int>(b.width);
  out.height = static_cast<int>(b.rows);
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.coverage.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    // FreeType may pad its rows, so the source steps by pitch while coverage is packed at `width`
    // bytes a row.
    const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
    std::copy(row, row + out.width, out.coverage.begin() + static_cast<ptrdiff_t>(y) * out.width);
  }
  return true;
}

}  // namespace engine::text
