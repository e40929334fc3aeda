/*
 * Lays out short strings with TextGenerator and checks the resulting lines, characters, quads and
 * vertices. Most expectations are worked out from font metrics or from the rectangle, so a layout
 * change shows up as a number that no longer agrees. Populate comes first in each test, because
 * the accessors describe the text and settings it was last given. Positions in the source, tags
 * included, are what tie a character to its quad and its link.
 */
#include "engine/text/text_generator.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/core/files.h"
#include "engine/core/log.h"

namespace engine::text {
namespace {

// Metrics read straight from FreeType, independent of the generator.
struct FtMetrics {
  // These stay in font units; multiplying by pixel size / upem turns them into pixels.
  float upem = 0, height = 0, ascender = 0;
  // FT_LOAD_NO_SCALE keeps the advance in font units, so no rounding to a pixel size gets into the
  // expected values. Each call overwrites the face's single glyph slot, so the number is copied
  // out at once.
  float Advance(char32_t c) const {
    FT_Load_Char(face, c, FT_LOAD_NO_SCALE);
    return static_cast<float>(face->glyph->metrics.horiAdvance);
  }
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  FtMetrics() {
    FT_Init_FreeType(&lib);
    FT_New_Face(lib, kDefaultFontPath, 0, &face);
    upem = face->units_per_EM;
    height = face->height;
    ascender = face->ascender;
  }
  // The face goes first because closing the library also destroys the faces that belong to it.
  ~FtMetrics() {
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
};

// The default rectangle is wide and tall enough for the short texts here, so wrapping or cutting
// happens where a test passes a smaller one.
TextSettings Settings(float size = 20, Rect rect = {0, 0, 1000, 1000}) {
  TextSettings s;
  s.fontSize = size;
  s.rect = rect;
  return s;
}

TEST(TextGenerator, FourVerticesPerVisibleCharacterInTextOrder) {
  TextGenerator g;
  const std::string text = "ab c\nd<b>e</b><quad size=10/>f";
  ASSERT_TRUE(g.Populate(text, Settings()));
  // a b c d e f, then the placeholder
  ASSERT_EQ(g.quads().size(), 7u);
  EXPECT_EQ(g.vertices().size(), 28u);
  EXPECT_EQ(g.characterCountVisible(), 6);
  // The bound i + 2 leaves out the last quad. The placeholder is stored after the letters although
  // its tag, at 14, comes before "f" at 29, so source order holds among the letters alone.
  for (size_t i = 0; i + 2 < g.quads().size(); ++i) EXPECT_LT(g.quads()[i].source, g.quads()[i + 1].source);
  EXPECT_TRUE(g.quads().back().placeholder);
  // the source map: blanks, line feeds and tags make nothing
  const int expected[] = {0, 1, -1, 2, -1, 3, -1, -1, -1, 4, -1, -1, -1, -1, 6};
  for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(g.QuadOf(i), expected[i]) << i;
  EXPECT_EQ(g.QuadOf(14 + 15), 5);  // 'f' after the 15-character quad tag
  EXPECT_EQ(g.lineCount(), 2);
}

TEST(TextGenerator, AdvancesAndLineHeightFollowTheFontMetrics) {
  FtMetrics ft;
  TextGenerator g;
  ASSERT_TRUE(g.Populate("Hi\nx", Settings(32)));
  // Pixels per font unit at size 32.
  const float k = 32 / ft.upem;
  EXPECT_NEAR(g.characters()[0].advance, ft.Advance('H') * k, 1e-3);
  EXPECT_NEAR(g.characters()[1].advance, ft.Advance('i') * k, 1e-3);
  EXPECT_NEAR(g.characters()[1].cursorPos.x, ft.Advance('H') * k, 1e-3);
  ASSERT_EQ(g.lineCount(), 2);
  EXPECT_NEAR(g.lines()[0].height, ft.height * k, 1e-3);
  EXPECT_NEAR(g.lines()[0].topY - g.lines()[1].topY, ft.height * k, 1e-3);
  // Y grows upwards, so the first line's top is the rectangle's y plus its height, 0 + 1000.
  EXPECT_NEAR(g.lines()[0].topY, 1000, 1e-3);  // upper left of the rectangle
  // the quad of 'H' stands on the baseline, inside its advance
  const TextVertex* v = g.vertices().data();
  float baseline = 1000 - ft.ascender * k;
  // Vertex 0 is on the glyph's upper edge, vertex 1 on its right and vertex 3 on its lower edge.
  // "H" has no descender, so its lower edge should meet the baseline within half a pixel.
  EXPECT_NEAR(v[3].position.y, baseline, 0.5);
  EXPECT_GT(v[0].position.y, baseline);
  EXPECT_GE(v[0].position.x, 0);
  EXPECT_LE(v[1].position.x, ft.Advance('H') * k);
}

TEST(TextGenerator, WrapsAtTheRectangleWidthAndOverflowKeepsOneLine) {
  const std::string text = "one two three four five six seven eight nine ten";
  TextGenerator g;
  TextSettings s = Settings(20, {0, 0, 120, 1000});
  ASSERT_TRUE(g.Populate(text, s));
  EXPECT_GT(g.lineCount(), 2);
  for (const LineInfo& l : g.lines()) EXPECT_LE(l.width, 120.0f);
  // One pixel more than the line width is allowed, since a glyph's picture may reach slightly past
  // its advance.
  for (const TextVertex& v : g.vertices()) EXPECT_LE(v.position.x, 121.0f);
  // words stay whole: each line starts after a blank
  for (const LineInfo& l : g.lines()) EXPECT_TRUE(l.startChar == 0 || text[l.startChar - 1] == ' ') << l.startChar;

  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  ASSERT_TRUE(g.Populate(text, s));
  EXPECT_EQ(g.lineCount(), 1);
  EXPECT_GT(g.lines()[0].width, 120.0f);
  // With overflow on, the preferred width is that of the single unwrapped line.
  EXPECT_NEAR(g.GetPreferredWidth(text, s), g.lines()[0].width, 1e-3);

  // a word longer than the width breaks inside itself rather than overflowing
  ASSERT_TRUE(g.Populate("abcdefghijklmnopqrstuvwxyz", Settings(20, {0, 0, 60, 1000})));
  EXPECT_GT(g.lineCount(), 3);
  for (const LineInfo& l : g.lines()) EXPECT_LE(l.width, 60.0f);
}

TEST(TextGenerator, TruncateCutsLinesBelowTheRectangle) {
  TextGenerator g;
  TextSettings s = Settings(20, {0, 0, 500, 30});
  s.verticalOverflow = VerticalWrapMode::Truncate;
  ASSERT_TRUE(g.Populate("one\ntwo\nthree", s));
  EXPECT_EQ(g.lineCount(), 1);
  EXPECT_EQ(g.characterCountVisible(), 3);
  // Source 4 is the "t" of "two", on a line that was cut, so it has no quad.
  EXPECT_EQ(g.QuadOf(4), -1);
  s.verticalOverflow = VerticalWrapMode::Overflow;
  ASSERT_TRUE(g.Populate("one\ntwo\nthree", s));
  EXPECT_EQ(g.lineCount(), 3);
  float h = g.GetPreferredHeight("one\ntwo\nthree", s);
  EXPECT_NEAR(h, 3 * g.lines()[0].height, 1e-3);
}

TEST(TextGenerator, BestFitShrinksToFitAndGrowsToTheMaximum) {
  const std::string text = "Best fit picks the largest size at which all of this text fits the box.";
  TextGenerator g;
  TextSettings s = Settings(20, {0, 0, 200, 60});
  s.resizeTextForBestFit = true;
  s.resizeTextMinSize = 4;
  s.resizeTextMaxSize = 80;
  ASSERT_TRUE(g.Populate(text, s));
  // The next two measurements pin the result from both sides: the text fits at this size and no
  // longer fits one unit larger.
  const float fitted = g.fontSizeUsedForBestFit();
  EXPECT_LT(fitted, 20);
  EXPECT_GE(fitted, 4);
  EXPECT_LE(g.GetPreferredHeight(text,
                                 [&] {
                                   // Best fit is switched off in the copy so that the height is
                                   // measured at exactly the fitted size instead of being searched
                                   // for again.
                                   TextSettings t = s;
                                   t.fontSize = fitted;
                                   t.resizeTextForBestFit = false;
                                   return t;
                                 }()),
            60.0f);
  TextSettings bigger = s;
  bigger.fontSize = fitted + 1;
  bigger.resizeTextForBestFit = false;
  EXPECT_GT(g.GetPreferredHeight(text, bigger), 60.0f);

  s.rect = {0, 0, 4000, 4000};
  ASSERT_TRUE(g.Populate(text, s));
  // The box has room to spare, so the maximum sets the size, and the requested 20 does not hold it
  // back.
  EXPECT_EQ(g.fontSizeUsedForBestFit(), 80);
}

TEST(TextGenerator, AlignmentPlacesLinesInTheRectangle) {
  TextGenerator g;
  TextSettings s = Settings(20, {10, 20, 300, 200});
  s.alignment = TextAnchor::MiddleRight;
  ASSERT_TRUE(g.Populate("abc", s));
  ASSERT_EQ(g.lineCount(), 1);
  const LineInfo& l = g.lines()[0];
  // The right edge is 10 + 300 = 310, and the line ends there.
  EXPECT_NEAR(g.characters()[0].cursorPos.x, 310 - l.width, 1e-3);
  // The rectangle's middle is 20 + 200 / 2 = 120, which must also be the middle of the line.
  EXPECT_NEAR(l.topY - l.height / 2, 120, 1e-3);
  s.alignment = TextAnchor::LowerCenter;
  ASSERT_TRUE(g.Populate("abc", s));
  EXPECT_NEAR(g.characters()[0].cursorPos.x, 10 + (300 - l.width) / 2, 1e-3);
  EXPECT_NEAR(g.lines()[0].topY - g.lines()[0].height, 20, 1e-3);
}

TEST(TextGenerator, TabsAdvanceToTheNextStop) {
  FtMetrics ft;
  const float k = 20 / ft.upem;
  const float space = ft.Advance(' ') * k;
  // Adds up bare advances without kerning, so the expected positions count on the layout doing the
  // same.
  auto width = [&](std::u32string_view run) {
    float w = 0;
    for (char32_t c : run) w += ft.Advance(c) * k;
    return w;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* text;
    float tabSize;
    float expected;  // pen position of the last character, from the line's start
  };
  // This run is longer than one stop. The case using it rounds down to the last stop passed and
  // adds one, giving the next multiple of four spaces.
  const float wide = width(U"abcdefghijk");
  const Case cases[] = {
      {"\tX", 4, 4 * space},
      {"a\tX", 4, 4 * space},
      {"\t\tX", 4, 8 * space},
      {"a\tb\tX", 4, 8 * space},
      {"abcdefghijk\tX", 4, (std::floor(wide / (4 * space)) + 1) * 4 * space},
      {"\tX", 2, 2 * space},
      {"\tX", 8, 8 * space},
      {"\tX", 0.5f, 0.5f * space},
      {"a\tX", 0, width(U"a")},   // no stops: the tab takes no room
      {"a\tX", -3, width(U"a")},  //
      {"\tX", nan, 4 * space},    // not a number: the default
      {"abc\n\tX", 4, 4 * space}, // stops count from the start of each line
      {"<size=40>\t</size>X", 4, 8 * space},  // the tab's own size sets its stops
  };
  TextGenerator g;
  for (const Case& c : cases) {
    TextSettings s = Settings();
    s.tabSize = c.tabSize;
    const std::string text = c.text;
    ASSERT_TRUE(g.Populate(text, s)) << text;
    // In each case the last character directly follows a tab or plain letters after one, so its
    // pen position shows where the stop fell.
    const CharInfo& last = g.characters().back();
    EXPECT_NEAR(last.cursorPos.x, c.expected, 1e-2) << text << " tab size " << c.tabSize;
    EXPECT_EQ(g.QuadOf(static_cast<uint32_t>(text.find('\t'))), -1) << text;  // a blank: no quad
  }
  // A tab counts in the line's width, so centred lines keep their stops relative to each other.
  TextSettings centred = Settings(20, {0, 0, 400, 100});
  centred.alignment = TextAnchor::UpperCenter;
  ASSERT_TRUE(g.Populate("\tX", centred));
  // The tab contributes its full four spaces to the width, and centring then shifts the whole line
  // by half of what is left of 400.
  const float lineWidth = 4 * space + width(U"X");
  EXPECT_NEAR(g.lines()[0].width, lineWidth, 1e-2);
  EXPECT_NEAR(g.characters()[1].cursorPos.x, (400 - lineWidth) / 2 + 4 * space, 1e-2);
  // A word after a tab that passes the width wraps, and its stops start again on the next line.
  TextSettings narrow = Settings(20, {0, 0, 10 * space, 200});
  // "cd" starts at 4 spaces and the second tab moves the pen to 8. "X" is wider than the 2 spaces
  // left of 10, so it starts the next line at 0.
  ASSERT_TRUE(g.Populate("ab\tcd\tX", narrow));
  ASSERT_EQ(g.lineCount(), 2);
  EXPECT_EQ(g.characters()[3].line, 0);  // "cd" fits after the stop at 4 spaces, X not after 8
  EXPECT_EQ(g.characters()[6].line, 1);
  EXPECT_NEAR(g.characters()[6].cursorPos.x, 0, 1e-3);
}

TEST(TextGenerator, MissingGlyphsFallBackToTheCjkFontThenABox) {
  auto cjk = Font::Fallback();
  // The test needs the CJK font installed; without it the fallback cases mean nothing, so it stops
  // here.
  ASSERT_TRUE(cjk) << "fonts-wqy-microhei";
  TextGenerator g;
  ASSERT_TRUE(g.Populate("A\u4E2D\u6587\U0010FFFD", Settings()));
  ASSERT_EQ(g.quads().size(), 4u);
  EXPECT_EQ(g.quads()[0].font, Font::Default().get());
  EXPECT_EQ(g.quads()[1].font, cjk.get());
  EXPECT_NE(g.quads()[1].glyph, 0u);
  EXPECT_EQ(g.quads()[2].font, cjk.get());
  EXPECT_EQ(g.quads()[3].glyph, 0u);  // the box of the requested font
  // The box still takes up room, so text after an unknown character does not land on top of it.
  EXPECT_GT(g.characters()[3].advance, 0);
  // CJK text breaks between characters
  ASSERT_TRUE(g.Populate("\u4E2D\u6587\u4E2D\u6587\u4E2D\u6587\u4E2D\u6587", Settings(20, {0, 0, 50, 500})));
  EXPECT_GE(g.lineCount(), 3);
}

TEST(TextGenerator, FontsThatDoNotOpenFallBackToTheDefault) {
  std::string logged;
  // The callback holds a reference to the local string, so it has to be unsubscribed before the
  // test returns.
  auto id = Log::Subscribe([&](const std::string& m, const std::string&, LogType) { logged += m + "\n"; });
  EXPECT_EQ(Font::FromBytes(Bytes{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}, "junk.ttf"), nullptr);
  EXPECT_EQ(Font::FromBytes(Bytes{}, "empty.ttf"), nullptr);
  // FromBytes reports failure with null, while Open and OpenBytes hand back the default font.
  // Comparing pointers works because Default gives the same object each time.
  EXPECT_EQ(Font::Open("/no/such/font.ttf"), Font::Default());
  EXPECT_EQ(Font::OpenBytes(Bytes(100, 0), "zeros.otf"), Font::Default());
  Log::Unsubscribe(id);
  EXPECT_NE(logged.find("junk.ttf"), std::string::npos);
  EXPECT_NE(logged.find("using the default font instead of \"/no/such/font.ttf\""), std::string::npos);

  auto bytes = ReadWholeFile(kDefaultFontPath);
  auto font = Font::FromBytes(bytes, "memory");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->familyName(), "DejaVu Sans");
  TextSettings s = Settings();
  s.font = font;
  TextGenerator g;
  ASSERT_TRUE(g.Populate("x", s));
  // The font loaded from memory is a separate object from the default, even though the bytes are
  // the same, so the pointer proves the setting was used.
  EXPECT_EQ(g.quads()[0].font, font.get());
}

TEST(TextGenerator, ExtremeSettingsAndSizesNeverBreakTheLayout) {
  TextGenerator g;
  TextSettings s = Settings(0, {0, 0, 0, 0});
  EXPECT_TRUE(g.Populate("<size=1e9>big</size><size=0>small</size>", s));
  // The huge size tag must be held to a limit: vertices have to be finite and stay within a
  // million units vertically.
  for (const TextVertex& v : g.vertices()) {
    EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y));
    EXPECT_LT(std::abs(v.position.y), 1e6);
  }
  s.fontSize = std::numeric_limits<float>::quiet_NaN();
  s.lineSpacing = std::numeric_limits<float>::infinity();
  s.rect.width = std::numeric_limits<float>::quiet_NaN();
  s.resizeTextForBestFit = true;
  // The minimum is above the maximum on purpose, together with a NaN size and width and an
  // infinite line spacing. Populate must still return true.
  s.resizeTextMinSize = 1000000;
  s.resizeTextMaxSize = -5;
  EXPECT_TRUE(g.Populate("a b\n\nc", s));
  EXPECT_TRUE(g.Populate("", s));
  EXPECT_TRUE(g.vertices().empty());
  // Empty text gives no lines at all, not one blank line.
  EXPECT_EQ(g.lineCount(), 0);
}

}  // namespace
}  // namespace engine::text

namespace engine::text {
namespace {

// Averages the four corners of a quad, stored as four consecutive vertices from q * 4. The source
// position must belong to a character with a quad; a blank, a tag or a cut character gives -1 and
// has no centre.
Vector2 QuadCentre(const TextGenerator& g, uint32_t source) {
  const int q = g.QuadOf(source);
  EXPECT_GE(q, 0) << source;
  Vector2 c{0, 0};
  for (int k = 0; k < 4; ++k) {
    c.x += g.vertices()[static_cast<size_t>(q * 4 + k)].position.x / 4;
    c.y += g.vertices()[static_cast<size_t>(q * 4 + k)].position.y / 4;
  }
  return c;
}

TEST(TextGenerator, LinkUnderAPoint) {
  TextGenerator g;
  const std::string text = "go <a href=u1>here and</a> x <a href=u2>two</a>";
  ASSERT_TRUE(g.Populate(text, Settings()));
  ASSERT_EQ(g.links().size(), 2u);
  // Characters are indexed by source position with tags counted: "<a href=u1>" takes 3 to 13,
  // "here" 14 to 17, and the blank is 18.
  const CharInfo& blank = g.characters()[18];  // the blank inside the first link
  const LineInfo& line = g.lines()[0];
  // A blank has no quad, so its point is taken from half its advance and half the line height.
  const Vector2 inBlank{blank.cursorPos.x + blank.advance / 2, line.topY - line.height / 2};
  struct Case {
    Vector2 point;
    const char* href;  // nullptr: no link
  };
  const Case cases[] = {
      {QuadCentre(g, 14), "u1"},                     // h
      {QuadCentre(g, 21), "u1"},                     // d
      {inBlank, "u1"},                               // between the words of one link
      {QuadCentre(g, 40), "u2"},                     // t
      {QuadCentre(g, 27), nullptr},                  // x, between the links
      {QuadCentre(g, 0), nullptr},                   // before any link
      {{QuadCentre(g, 14).x, line.topY + 5}, nullptr},  // above the line
      {{QuadCentre(g, 14).x, line.topY - line.height - 5}, nullptr},  // below it
  };
  for (const Case& c : cases) {
    const std::string* href = g.LinkHrefAt(c.point);
    if (c.href) {
      ASSERT_NE(href, nullptr) << c.href;
      EXPECT_EQ(*href, c.href);
    } else {
      // The streamed *href is evaluated only when the check fails, which is when the pointer is
      // not null.
      EXPECT_EQ(href, nullptr) << *href;
    }
  }
  // Without rich text the markup is letters: no links.
  TextSettings plain = Settings();
  plain.richText = false;
  ASSERT_TRUE(g.Populate(text, plain));
  // Position 14 is still the "h", now drawn among the visible tag letters, so it has a quad to aim
  // at but no link, reported as -1.
  EXPECT_EQ(g.LinkAt(QuadCentre(g, 14)), -1);
}

TEST(TextGenerator, LinkWrappedOverTwoLinesIsHitOnBoth) {
  TextGenerator g;
  ASSERT_TRUE(g.Populate("<a href=w>aaaa bbbb</a>", Settings(20, {0, 0, 60, 200})));
  ASSERT_EQ(g.lineCount(), 2);
  EXPECT_EQ(g.LinkAt(QuadCentre(g, 10)), 0);  // first a, line 1
  // Source 18 is the last "b": the tag takes 0 to 9, "aaaa" 10 to 13 and the blank 14.
  EXPECT_EQ(g.LinkAt(QuadCentre(g, 18)), 0);  // last b, line 2
  // Makes sure the two points really lie on different lines, or the hits above would prove nothing
  // about wrapping.
  EXPECT_NE(QuadCentre(g, 10).y, QuadCentre(g, 18).y);
}

}  // namespace
}  // namespace engine::text
