/*
 * Turns a text and its settings into positioned vertices, with tables that lead from each source
 * character to its line, quad and link. Populate drives it: Shape parses the markup and gives
 * every item its glyph and its advance in font units, Break cuts the items into lines at one font
 * size, and Populate then aligns the lines and writes the quads. Shaping does not depend on the
 * size, so best fit shapes once and breaks many times. The preferred size calls run Populate too
 * and replace the stored result, which the link lookups read.
 */
#include "engine/text/text_generator.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/log.h"

namespace engine::text {

namespace {

constexpr float kItalicSlant = 0.2f;  // x shift per unit of height above the baseline

// A blank makes no vertices, allows a line break after it and adds nothing to the line's width
// when it ends the line. Line feeds count as blank too, but Break handles them first.
bool IsBlank(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || c == 0x3000 || c == 0x200B ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0xFEFF;
}

// Scripts written without spaces between words may break between any two characters.
bool BreaksAnywhere(char32_t c) {
  // The ranges hold the CJK blocks, Hangul syllables, compatibility ideographs, half and full
  // width forms and the supplementary ideographs. The break they allow is the one after the
  // character.
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// std::clamp lets NaN through, because its comparisons are all false, so values from outside pass
// through here as well.
float Finite(float v, float otherwise) { return std::isfinite(v) ? v : otherwise; }

// Holds nothing that depends on the final font size, so Break can run on the same Shaped again and
// again.
struct Shaped {
  struct Item {
    uint32_t source = 0;
    char32_t code = 0;
    const Font* font = nullptr;
    uint32_t glyph = 0;
    // Tells "no glyph was assigned" from glyph 0, which is the font's missing glyph. It stays
    // false for quads, line feeds and the later characters of a ligature.
    bool hasGlyph = false;
    float advance = 0;  // font units of `font`
    float size = 0;     // as the markup gave it
    bool bold = false, italic = false, blank = false, newline = false, breakAfter = false;
    Color32 color;
    bool hasColor = false;
    int material = 0;
    int link = -1;
    int quadTag = -1;  // index into Markup::quads for a placeholder
  };
  Markup markup;
  std::vector<Item> items;
};

}  // namespace

using Item = Shaped::Item;

// An index past the source gives -1, the same as a character without a quad, such as a tag, a
// blank or one on a cut line.
int TextGenerator::QuadOf(uint32_t sourceIndex) const {
  return sourceIndex < chars_.size() ? chars_[sourceIndex].quad : -1;
}

namespace {

struct Layout {
  struct Line {
    // Items [begin, end), including the trailing blanks and the line feed that ends the line,
    // although neither counts in width.
    size_t begin = 0, end = 0;
    float width = 0, height = 0, ascent = 0;
  };
  std::vector<Line> lines;
  std::vector<float> advance, size;  // per item, at the laid-out size
  float width = 0, height = 0;
};

}  // namespace

namespace {
// Absolute markup sizes scale with best fit: with a setting of 14, <size=28> laid out at base 7
// gives 28 * 7 / 14 = 14. Negative sizes are fractions of base, so -0.5 at base 20 gives 10.
float ItemSize(const Item& it, float base, float settingSize) {
  if (it.size > 0) return std::clamp(it.size * base / settingSize, kMinMarkupSize, kMaxMarkupSize);
  if (it.size < 0) return std::clamp(-it.size * base, kMinMarkupSize, kMaxMarkupSize);
  return base;
}

float ItemAdvance(const Item& it, float size, const Markup& m) {
  if (it.quadTag >= 0) {
    const QuadTag& q = m.quads[static_cast<size_t>(it.quadTag)];
    float aspect = q.height > 0 ? q.width / q.height : 1.0f;
    // An infinite aspect is clamped to 100 and NaN passes through the clamp to become 1. A quad 2
    // wide and 1 high at size 20 advances the pen by 40.
    return size * Finite(std::clamp(aspect, 0.0f, 100.0f), 1.0f);
  }
  return it.advance * size / it.font->unitsPerEm();
}

// The advance of a tab at pen position `x` of its line: to the next stop past x. `space` is
// the width of a space at the tab's size. A pen a rounding error short of a stop counts as on it.
float TabAdvance(float x, float space, float tabSize) {
  const float stop = space * tabSize;
  // Written as !(stop > 0) so that NaN is caught together with zero and negative stops.
  if (!(stop > 0) || !std::isfinite(stop)) return 0;
  // With a space of 5 and a tab size of 4 the stops lie 20 apart: a pen at 7 advances 13, and a
  // pen already at 20 goes on to 40.
  const float next = (std::floor(x / stop + 1e-4f) + 1) * stop;
  return std::isfinite(next) ? next - x : 0;
}

// Greedy line breaking in one pass. x is the pen on the current line and lastBreak the index after
// the last place where the line may be cut; a word that does not fit moves whole to the next line,
// and is split only when its line has no earlier break.
Layout Break(const Shaped& sh, const Font& primary, float base, float settingSize, float wrapWidth, float lineSpacing,
             float tabSize) {
  Layout out;
  const auto& items = sh.items;
  out.advance.resize(items.size());
  out.size.resize(items.size());
  std::vector<float>& adv = out.advance;
  std::vector<float>& size = out.size;
  for (size_t i = 0; i < items.size(); ++i) {
    size[i] = ItemSize(items[i], base, settingSize);
    if (items[i].quadTag >= 0 && sh.markup.quads[static_cast<size_t>(items[i].quadTag)].size > 0) {
      size[i] = std::clamp(sh.markup.quads[static_cast<size_t>(items[i].quadTag)].size * base / settingSize,
                           kMinMarkupSize, kMaxMarkupSize);
    }
    adv[i] = ItemAdvance(items[i], size[i], sh.markup);
  }
  // Tabs were shaped as spaces: that advance is the space width their stops are measured in.
  std::vector<float> space;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].code != '\t' || items[i].quadTag >= 0) continue;
    // Allocated at the first tab only, so an empty vector means there are none and step can skip
    // the lookup.
    if (space.empty()) space.assign(items.size(), 0);
    space[i] = adv[i];
  }
  // The pen moves over item k from x: a tab's advance depends on where it starts.
  auto step = [&](size_t k, float x) {
    // Overwrites the shaped advance, which is why the original width is kept in space. finish sums
    // adv, so a tab has to be stepped over before its line is finished.
    if (!space.empty() && space[k] > 0) adv[k] = TabAdvance(x, space[k], tabSize);
    return x + adv[k];
  };
  // Closes the line [b, e). Its height and ascent come from the largest item size and the primary
  // font's metrics, even where the fallback font supplied the glyphs.
  auto finish = [&](size_t b, size_t e) {
    Layout::Line line{b, e, 0, 0, 0};
    float maxSize = 0, w = 0;
    for (size_t i = b; i < e; ++i) {
      maxSize = std::max(maxSize, size[i]);
      if (items[i].newline) continue;
      w += adv[i];
      // Blanks between words still count, since w already holds them when the next visible item is
      // reached: with items 10 wide, "a b " measures 30, not 40.
      if (!items[i].blank) line.width = w;  // trailing blanks take no width
    }
    // Sizes are at least 1, so 0 means an empty range: the last line of a text that ends in a line
    // feed. It gets the height of the base size.
    if (maxSize == 0) maxSize = base;
    line.height = maxSize * primary.lineHeight() / primary.unitsPerEm();
    line.ascent = maxSize * primary.ascender() / primary.unitsPerEm();
    out.lines.push_back(line);
  };
  size_t lineStart = 0, lastBreak = 0;
  float x = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    if (it.newline) {
      // The line feed belongs to the line it ends, so an empty line in the middle of a text still
      // has an item to take its height from.
      finish(lineStart, i + 1);
      lineStart = lastBreak = i + 1;
      x = 0;
      continue;
    }
    // Blanks are never tested against the wrap width. They may hang over the right edge, and the
    // next visible item is the one that wraps.
    if (it.blank) {
      x = step(i, x);
      lastBreak = i + 1;
      continue;
    }
    // Requiring i > lineStart leaves at least one item on each line, so an item wider than the
    // rectangle overflows it instead of producing empty lines without end.
    if (x + adv[i] > wrapWidth && i > lineStart) {
      size_t cut = lastBreak > lineStart ? lastBreak : i;
      finish(lineStart, cut);
      lineStart = lastBreak = cut;
      x = 0;
      // Items between the break and i move to the new line, so the pen is measured again from its
      // start.
      for (size_t k = cut; k < i; ++k) x = step(k, x);
    }
    x += adv[i];
    if (it.breakAfter) lastBreak = i + 1;
  }
  // A final line feed opens one more, empty line: "a\n" has two lines. An empty text has none.
  if (lineStart < items.size() || (!items.empty() && items.back().newline)) finish(lineStart, items.size());
  for (size_t l = 0; l < out.lines.size(); ++l) {
    out.width = std::max(out.width, out.lines[l].width);
    // Spacing applies between lines and not below the last: two lines of height 10 at spacing 1.5
    // make 25.
    out.height += l + 1 < out.lines.size() ? out.lines[l].height * lineSpacing : out.lines[l].height;
  }
  return out;
}

void ShapeRuns(std::vector<Item>& items, hb_buffer_t* buf, std::vector<uint32_t>& codes, const Font* only);

// Merges characters and quads into one item list in reading order, then shapes it. All items start
// on the primary font, and those it cannot show move to the fallback font.
std::unique_ptr<Shaped> Shape(std::string_view text, const TextSettings& s, const Font& primary) {
  auto sh = std::make_unique<Shaped>();
  sh->markup = ParseMarkup(text, s.richText);
  const Markup& m = sh->markup;
  const Font* fallback = Font::Fallback().get();
  bool styleBold = s.fontStyle == FontStyle::Bold || s.fontStyle == FontStyle::BoldAndItalic;
  bool styleItalic = s.fontStyle == FontStyle::Italic || s.fontStyle == FontStyle::BoldAndItalic;
  auto& items = sh->items;
  items.reserve(m.chars.size() + m.quads.size());
  size_t q = 0;
  auto pushQuads = [&](size_t upTo) {
    // A quad goes before the character whose index equals its order. q is kept between calls, so
    // each quad is placed once, and the call after the loop adds those that follow the last
    // character.
    for (; q < m.quads.size() && m.quads[q].order <= upTo; ++q) {
      Item it;
      it.source = m.quads[q].source;
      it.quadTag = static_cast<int>(q);
      it.size = m.quads[q].size;
      it.material = m.quads[q].material;
      it.font = &primary;
      items.push_back(it);
    }
  };
  for (size_t i = 0; i < m.chars.size(); ++i) {
    pushQuads(i);
    const StyledChar& c = m.chars[i];
    Item it;
    it.source = c.source;
    it.code = c.code;
    it.size = c.size;
    it.bold = c.bold || styleBold;
    it.italic = c.italic || styleItalic;
    it.color = c.color;
    it.hasColor = c.hasColor;
    it.material = c.material;
    it.link = c.link;
    it.newline = c.code == '\n';
    it.blank = IsBlank(c.code);
    it.breakAfter = BreaksAnywhere(c.code);
    it.font = &primary;
    items.push_back(it);
  }
  pushQuads(std::numeric_limits<size_t>::max());

  // Shape each run of characters that share a font, in font units: first all with the requested
  // font, then again with the fallback font the characters it has no glyph for.
  hb_buffer_t* buf = hb_buffer_create();
  std::vector<uint32_t> codes;
  ShapeRuns(items, buf, codes, nullptr);
  if (fallback && fallback != &primary) {
    bool any = false;
    for (Item& it : items) {
      // Glyph 0 marks a character the font lacks. It moves only if the fallback font has it;
      // otherwise it keeps the primary font's missing glyph.
      if (it.hasGlyph && it.glyph == 0 && !it.blank && fallback->HasCharacter(it.code)) {
        it.font = fallback;
        // ShapeRuns adds to advance and keeps the first glyph it meets, so both must be reset or
        // the width of the missing glyph would stay in the sum.
        it.hasGlyph = false;
        it.advance = 0;
        any = true;
      }
    }
    if (any) ShapeRuns(items, buf, codes, fallback);
  }
  hb_buffer_destroy(buf);
  return sh;
}

// Shapes the runs of `only` (every run when nullptr).
void ShapeRuns(std::vector<Item>& items, hb_buffer_t* buf, std::vector<uint32_t>& codes, const Font* only) {
  for (size_t b = 0; b < items.size();) {
    // Quads and line feeds are not shaped and split the runs. In the fallback pass, items of other
    // fonts are skipped, as shaping them again would double their advances.
    if (items[b].quadTag >= 0 || items[b].newline || (only && items[b].font != only)) {
      ++b;
      continue;
    }
    size_t e = b;
    codes.clear();
    // Only the font splits a run, not size, colour or style: advances are in font units, so each
    // item can be scaled later by its own size.
    while (e < items.size() && items[e].quadTag < 0 && !items[e].newline && items[e].font == items[b].font) {
      codes.push_back(items[e].code == '\t' ? ' ' : items[e].code);
      ++e;
    }
    hb_buffer_clear_contents(buf);
    // HarfBuzz numbers clusters by position in codes, which has one entry per item, so a cluster
    // value added to b finds the item again.
    hb_buffer_add_utf32(buf, codes.data(), static_cast<int>(codes.size()), 0, static_cast<int>(codes.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(items[b].font->hb(), buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    for (unsigned g = 0; g < n; ++g) {
      size_t at = b + std::min<size_t>(info[g].cluster, codes.size() - 1);
      Item& it = items[at];
      // Glyphs that share a cluster add up their advances on one item, and only the first is kept
      // for drawing. In an "fi" ligature the f item holds the glyph and the whole advance, while
      // the i item keeps no glyph and advance 0.
      it.advance += static_cast<float>(pos[g].x_advance);
      if (!it.hasGlyph) {
        it.glyph = info[g].codepoint;
        it.hasGlyph = true;
      }
    }
    b = e;
  }
}

}  // namespace

// Old results are cleared before the font check, so a failed call leaves empty tables rather than
// the previous layout.
bool TextGenerator::Populate(std::string_view text, const TextSettings& s) {
  vertices_.clear();
  quads_.clear();
  chars_.clear();
  lines_.clear();
  links_.clear();
  visibleChars_ = 0;
  // Holds the font for this call only. The quads store plain Font pointers, so the font must be
  // kept alive elsewhere for as long as they are used.
  std::shared_ptr<Font> fontRef = s.font ? s.font : Font::Default();
  if (!fontRef) {
    Log::Error("TextGenerator: no font to lay text out with");
    return false;
  }
  const Font& font = *fontRef;
  auto sh = Shape(text, s, font);
  links_ = sh->markup.links;
  // One default entry per source code point. Those no laid-out item touches, such as tags and cut
  // lines, keep line and quad at -1.
  chars_.resize(sh->markup.sourceLength);

  // At least 1, which also keeps the division by settingSize in Break valid.
  const float settingSize = std::clamp(Finite(s.fontSize, 14.0f), kMinMarkupSize, kMaxMarkupSize);
  const float spacing = std::clamp(Finite(s.lineSpacing, 1.0f), -100.0f, 100.0f);
  const Rect r{Finite(s.rect.x, 0), Finite(s.rect.y, 0), std::max(0.0f, Finite(s.rect.width, 0)),
               std::max(0.0f, Finite(s.rect.height, 0))};
  const float tabSize = Finite(s.tabSize, 4.0f);
  const bool wrap = s.horizontalOverflow == HorizontalWrapMode::Wrap;
  const float wrapWidth = wrap ? r.width : std::numeric_limits<float>::infinity();

  float size = settingSize;
  Layout lay;
  if (s.resizeTextForBestFit) {
    int lo = std::clamp(s.resizeTextMinSize, 1, static_cast<int>(kMaxMarkupSize));
    int hi = std::clamp(s.resizeTextMaxSize, lo, static_cast<int>(kMaxMarkupSize));
    // Width matters only without wrapping, since wrapped lines are already broken to the
    // rectangle's width.
    auto fits = [&](const Layout& l) { return l.height <= r.height && (wrap || l.width <= r.width); };
    // The largest size that fits; the smallest when none does.
    lay = Break(*sh, font, static_cast<float>(lo), settingSize, wrapWidth, spacing, tabSize);
    size = static_cast<float>(lo);
    while (lo < hi) {
      // Rounds up so that lo = mid always moves on: with lo 10 and hi 11, mid is 11, where
      // rounding down would give 10 and loop forever. From 10 to 40 the first try is 25, and if
      // that fits the next is 33.
      int mid = lo + (hi - lo + 1) / 2;
      Layout l = Break(*sh, font, static_cast<float>(mid), settingSize, wrapWidth, spacing, tabSize);
      if (fits(l)) {
        lo = mid;
        lay = std::move(l);
        size = static_cast<float>(mid);
      } else {
        hi = mid - 1;
      }
    }
  } else {
    lay = Break(*sh, font, size, settingSize, wrapWidth, spacing, tabSize);
  }
  usedSize_ = size;

  // Lines that do not fit the rectangle's height are cut when truncating.
  size_t kept = lay.lines.size();
  if (s.verticalOverflow == VerticalWrapMode::Truncate) {
    float y = 0;
    for (size_t l = 0; l < lay.lines.size(); ++l) {
      // With a height of 25 and lines of 10 at spacing 1, the third line would end at 30, so two
      // are kept. The small tolerance stops a rounding error from cutting a line that just fits.
      if (y + lay.lines[l].height > r.height + 1e-3f) {
        kept = l;
        break;
      }
      y += lay.lines[l].height * spacing;
    }
  }
  float total = 0;
  for (size_t l = 0; l < kept; ++l) total += l + 1 < kept ? lay.lines[l].height * spacing : lay.lines[l].height;

  // Relies on TextAnchor listing three columns per row: MiddleRight is 5, so column 2 and row 1.
  int anchor = static_cast<int>(s.alignment);
  int col = anchor % 3, row = anchor / 3;
  // y points up, so lines are placed downwards from top. In a rectangle at y 0 of height 100,
  // lines totalling 40 start at 100, 70 or 40 for upper, middle and lower.
  float top = r.y + r.height - (row == 0 ? 0 : row == 1 ? (r.height - total) / 2 : r.height - total);

  const Color32 base = Color32::FromColor(s.color);
  std::vector<size_t> placeholders;
  vertices_.reserve(sh->items.size() * 4);
  quads_.reserve(sh->items.size());
  float lineTop = top;
  for (size_t l = 0; l < kept; ++l) {
    const Layout::Line& line = lay.lines[l];
    float x = r.x + (col == 0 ? 0 : col == 1 ? (r.width - line.width) / 2 : r.width - line.width);
    float baseline = lineTop - line.ascent;
    // The empty line after a final line feed has no item, so it starts at the end of the source.
    uint32_t first = line.begin < sh->items.size() ? sh->items[line.begin].source : sh->markup.sourceLength;
    lines_.push_back({first, line.height, lineTop, line.width});
    for (size_t i = line.begin; i < line.end; ++i) {
      const Item& it = sh->items[i];
      const float isz = lay.size[i];
      const float adv = it.newline ? 0 : lay.advance[i];
      CharInfo& ci = chars_[it.source];
      ci.cursorPos = {x, lineTop};
      ci.advance = adv;
      ci.line = static_cast<int>(l);
      ci.link = it.link;
      if (it.quadTag >= 0) {
        placeholders.push_back(i);
        // the quad index is settled once all characters are out
        ci.quad = -2;
        // Holds the baseline for the placeholder pass below, which puts the line top back.
        ci.cursorPos = {x, baseline};
      } else if (!it.blank && it.hasGlyph) {
        const GlyphExtents& e = it.font->Extents(it.glyph);
        float k = isz / it.font->unitsPerEm();
        // A glyph without an outline makes no quad but still advances the pen.
        if (e.width != 0 && e.height != 0) {
          // k turns font units into layout units: at size 20 with 1000 units per em it is 0.02, so
          // a bearing of 50 and a width of 500 at pen 10 give a box from 11 to 21.
          float x0 = x + e.xBearing * k, x1 = x0 + e.width * k;
          float y1 = baseline + e.yBearing * k, y0 = y1 + e.height * k;
          if (it.bold) {  // the thickened outline's box
            const float g = BoldOffset(isz);
            x0 -= g, x1 += g, y0 -= g, y1 += g;
          }
          float slant = it.italic ? kItalicSlant : 0.0f;
          Color32 c = it.hasColor ? it.color : base;
          // The text colour's alpha fades marked up colours too: a tag alpha of 255 under a text
          // alpha of 128 gives 128.
          if (it.hasColor) c.a = static_cast<uint8_t>(c.a * base.a / 255);
          ci.quad = static_cast<int>(quads_.size());
          // The slant shifts each corner by its height over the baseline: a corner 10 above moves
          // right by 2, one 5 below moves left by 1.
          vertices_.push_back({{x0 + (y1 - baseline) * slant, y1, 0}, c, {0, 1}});
          vertices_.push_back({{x1 + (y1 - baseline) * slant, y1, 0}, c, {1, 1}});
          vertices_.push_back({{x1 + (y0 - baseline) * slant, y0, 0}, c, {1, 0}});
          vertices_.push_back({{x0 + (y0 - baseline) * slant, y0, 0}, c, {0, 0}});
          // One quad for every four vertices, pushed together, so quad n owns vertices 4n to 4n +
          // 3.
          quads_.push_back({it.source, it.glyph, it.font, isz, it.material, it.link, false, it.bold});
          ++visibleChars_;
        }
      }
      x += adv;
    }
    lineTop -= line.height * spacing;
  }
  // Runs after all glyphs so that placeholder quads come last in both vectors. Only items of kept
  // lines were collected, so ci.line is a valid index into lines_.
  for (size_t i : placeholders) {
    const Item& it = sh->items[i];
    const QuadTag& q = sh->markup.quads[static_cast<size_t>(it.quadTag)];
    CharInfo& ci = chars_[it.source];
    float x0 = ci.cursorPos.x, x1 = x0 + ci.advance, y0 = ci.cursorPos.y;
    float h = ci.advance;
    // Undoes the aspect in the advance: a quad 2 wide and 1 high at size 20 advanced 40, so its
    // height is 20 again. It stands on the baseline.
    if (q.width > 0 && q.height > 0) h = ci.advance * q.height / q.width;
    float y1 = y0 + h;
    ci.quad = static_cast<int>(quads_.size());
    ci.cursorPos.y = lines_[static_cast<size_t>(ci.line)].topY;
    vertices_.push_back({{x0, y1, 0}, base, {q.x, q.y + q.height}});
    vertices_.push_back({{x1, y1, 0}, base, {q.x + q.width, q.y + q.height}});
    vertices_.push_back({{x1, y0, 0}, base, {q.x + q.width, q.y}});
    vertices_.push_back({{x0, y0, 0}, base, {q.x, q.y}});
    quads_.push_back({it.source, 0, nullptr, h, q.material, -1, true});
  }
  return true;
}

// Lets lines run free and takes the widest, without trailing blanks. With no font Populate leaves
// lines_ empty and the result is 0.
float TextGenerator::GetPreferredWidth(std::string_view text, const TextSettings& settings) {
  TextSettings s = settings;
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  s.resizeTextForBestFit = false;
  Populate(text, s);
  float w = 0;
  for (const LineInfo& l : lines_) w = std::max(w, l.width);
  return w;
}

float TextGenerator::GetPreferredHeight(std::string_view text, const TextSettings& settings) {
  TextSettings s = settings;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  s.resizeTextForBestFit = false;
  Populate(text, s);
  if (lines_.empty()) return 0;
  // The distance between the first and last line tops already includes the spacing: tops at 100
  // and 85 with a last height of 10 give 25.
  return lines_.front().topY - lines_.back().topY + lines_.back().height;
}

int TextGenerator::LinkAt(Vector2 point) const {
  // Each character's cell: from its pen position over its advance, the height of its line, so
  // the blanks and the gaps between a link's letters are part of the link.
  for (const CharInfo& c : chars_) {
    if (c.link < 0 || c.line < 0 || static_cast<size_t>(c.line) >= lines_.size()) continue;
    const LineInfo& line = lines_[static_cast<size_t>(c.line)];
    // An advance can be negative, so the ends are put in order first.
    const float x0 = std::min(c.cursorPos.x, c.cursorPos.x + c.advance);
    const float x1 = std::max(c.cursorPos.x, c.cursorPos.x + c.advance);
    // The left and top edges belong to the cell and the right and bottom do not, so a point on the
    // border of two neighbours matches only one.
    if (point.x >= x0 && point.x < x1 && point.y <= line.topY && point.y > line.topY - line.height) return c.link;
  }
  return -1;
}

// The pointer goes into links_, so the next Populate or preferred size call makes it invalid.
const std::string* TextGenerator::LinkHrefAt(Vector2 point) const {
  const int link = LinkAt(point);
  return link >= 0 && static_cast<size_t>(link) < links_.size() ? &links_[static_cast<size_t>(link)] : nullptr;
}

}  // namespace engine::text
