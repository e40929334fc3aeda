#pragma once
// Lays text out in a rectangle: markup, font fallback, wrap, alignment, overflow and best fit.
// Output: four vertices per visible character in text order (none for blanks, line feeds and
// tags), then four per placeholder quad; per source character its advance, position and quad.
// Coordinates are y up; the rectangle's (x, y) is its lower left corner.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/color.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "engine/text/font.h"
#include "engine/text/markup.h"

namespace engine::text {

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };
enum class TextAnchor {
  UpperLeft = 0,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};
enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };

struct TextSettings {
  std::shared_ptr<Font> font;  // nullptr: the default font
  float fontSize = 14;
  FontStyle fontStyle = FontStyle::Normal;
  float lineSpacing = 1;
  bool richText = true;
  TextAnchor alignment = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Overflow;
  bool resizeTextForBestFit = false;
  int resizeTextMinSize = 10;
  int resizeTextMaxSize = 40;
  Color color{1, 1, 1, 1};
  Rect rect{0, 0, 100, 100};
  // A tab advances the pen to the next stop; stops are this many space widths apart (the
  // space of the tab's own font and size), counted from the start of its line. 0 or less:
  // tabs take no room; not finite: 4.
  float tabSize = 4;
};

struct TextVertex {
  Vector3 position;
  Color32 color;
  Vector2 uv;  // 0..1 over the glyph box (over the UV rectangle for a placeholder)
};

struct QuadInfo {
  uint32_t source = 0;  // source character (the '<' of a placeholder)
  uint32_t glyph = 0;   // 0 for a placeholder or a box
  const Font* font = nullptr;
  float size = 0;
  int material = 0;
  int link = -1;
  bool placeholder = false;
  bool bold = false;  // drawn thickened; its box is BoldOffset(size) larger on every side
};

struct CharInfo {
  Vector2 cursorPos;  // pen position at the baseline's line top
  float advance = 0;  // 0 for tags
  int line = -1;      // -1: a tag, or a line cut off
  int quad = -1;      // the quad it made, -1: none
  int link = -1;      // the link it belongs to (an index of links()), -1: none
};

struct LineInfo {
  uint32_t startChar = 0;  // source index of its first character
  float height = 0;
  float topY = 0;
  float width = 0;
};

class TextGenerator {
 public:
  // Lays `text` out; true when anything was laid out (an empty text is true with no vertices).
  bool Populate(std::string_view text, const TextSettings& settings);

  [[nodiscard]] const std::vector<TextVertex>& vertices() const noexcept { return vertices_; }
  [[nodiscard]] const std::vector<QuadInfo>& quads() const noexcept { return quads_; }
  [[nodiscard]] const std::vector<CharInfo>& characters() const noexcept { return chars_; }
  [[nodiscard]] const std::vector<LineInfo>& lines() const noexcept { return lines_; }
  [[nodiscard]] const std::vector<std::string>& links() const noexcept { return links_; }
  [[nodiscard]] int lineCount() const noexcept { return static_cast<int>(lines_.size()); }
  [[nodiscard]] int characterCountVisible() const noexcept { return visibleChars_; }
  [[nodiscard]] float fontSizeUsedForBestFit() const noexcept { return usedSize_; }
  // The quad a source character made, -1 for none.
  [[nodiscard]] int QuadOf(uint32_t sourceIndex) const;
  // The link (an index of links()) whose characters cover a point of the layout's space, -1 for
  // none; LinkHrefAt gives its href, nullptr for none.
  [[nodiscard]] int LinkAt(Vector2 point) const;
  [[nodiscard]] const std::string* LinkHrefAt(Vector2 point) const;

  // Width of the widest line unwrapped; height of the text wrapped at the rectangle's width.
  [[nodiscard]] float GetPreferredWidth(std::string_view text, const TextSettings& settings);
  [[nodiscard]] float GetPreferredHeight(std::string_view text, const TextSettings& settings);

 private:
  std::vector<TextVertex> vertices_;
  std::vector<QuadInfo> quads_;
  std::vector<CharInfo> chars_;
  std::vector<LineInfo> lines_;
  std::vector<std::string> links_;
  int visibleChars_ = 0;
  float usedSize_ = 0;
};

}  // namespace engine::text
