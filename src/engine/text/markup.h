#pragma once
// The text markup: a pure function from source text to styled characters. Tags it knows are
// <b>, <i>, <size=N>, <color=#RRGGBB[AA] or name>, <material=N>, <quad .../> and <a href="...">;
// each closes with </name> (quad is self-closed). A tag it does not know, a close without its
// open and a tag cut off by the end are shown as text; an open tag never closed runs to the end.
// Nesting is a stack per tag name, so any depth parses in one pass without recursion.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/color.h"

namespace engine::text {

// Sizes from markup are clamped to this range (0 would hide text, a huge size would ask the
// rasteriser for glyphs bigger than any screen).
inline constexpr float kMinMarkupSize = 1.0f;
inline constexpr float kMaxMarkupSize = 1000.0f;

struct StyledChar {
  char32_t code = 0;
  uint32_t source = 0;  // index of the code point in the source text
  float size = 0;       // 0: the generator's size; below 0: that fraction of it (from "N%")
  bool bold = false;
  bool italic = false;
  bool hasColor = false;  // false: the generator's colour
  Color32 color;
  int material = 0;  // 0: the text's own material
  int link = -1;     // index into Markup::links, -1 outside any <a>
};

// A placeholder quad: takes room in the line like a character and is drawn by someone else.
struct QuadTag {
  uint32_t source = 0;                        // index of the '<' that opened it
  float size = 0;                             // height; 0: the size in force
  float x = 0, y = 0, width = 1, height = 1;  // UV rectangle; width/height also give the aspect
  int material = 0;
  uint32_t order = 0;  // position among the characters: drawn after chars[0..order)
};

struct Markup {
  std::vector<StyledChar> chars;  // visible text in order (blanks and line feeds included)
  std::vector<QuadTag> quads;
  std::vector<std::string> links;  // href of each <a>, in order of appearance
  uint32_t sourceLength = 0;       // code points in the source
};

// Decodes UTF-8; a bad byte becomes U+FFFD, one per byte.
[[nodiscard]] std::u32string DecodeUtf8(std::string_view text);

// `rich` false: every code point is a character, nothing is a tag.
[[nodiscard]] Markup ParseMarkup(std::string_view text, bool rich = true);

// The text with the tags taken out (what plain shaping would see).
[[nodiscard]] std::u32string StripMarkup(std::string_view text);

}  // namespace engine::text
