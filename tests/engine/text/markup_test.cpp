/*
 * Checks how ParseMarkup turns tagged source into styled characters, links and quads. The cases
 * feed a short string in, compare the surviving text through one helper, then read the style
 * fields by character position. Broken tags, extreme sizes and very deep nesting are covered as
 * well as well-formed input.
 */
#include "engine/text/markup.h"

#include <gtest/gtest.h>

#include <string>

namespace engine::text {
namespace {

// Drops the styles so that a whole result can be compared with one literal, which also settles the
// positions the later checks index by.
std::u32string Visible(const Markup& m) {
  std::u32string s;
  for (const StyledChar& c : m.chars) s.push_back(c.code);
  return s;
}

TEST(Markup, StylesApplyInsideTheirTagsOnly) {
  const std::string text = "a<b>b<i>c</i></b><size=30>d</size><color=#ff000080>e</color><material=2>f</material>";
  Markup m = ParseMarkup(text);
  ASSERT_EQ(Visible(m), U"abcdef");
  EXPECT_FALSE(m.chars[0].bold);
  EXPECT_TRUE(m.chars[1].bold);
  EXPECT_FALSE(m.chars[1].italic);
  EXPECT_TRUE(m.chars[2].bold && m.chars[2].italic);
  EXPECT_FLOAT_EQ(m.chars[3].size, 30);
  // Zero means no size tag applies, since the tag around "d" has already closed.
  EXPECT_FLOAT_EQ(m.chars[4].size, 0);
  EXPECT_TRUE(m.chars[4].hasColor);
  EXPECT_EQ(m.chars[4].color, Color32(255, 0, 0, 128));
  EXPECT_FALSE(m.chars[5].hasColor);
  EXPECT_EQ(m.chars[5].material, 2);
  // source indices count code points of the source, tags included
  EXPECT_EQ(m.chars[1].source, 4u);
  // The byte count can stand in for the code point count because this text is ASCII.
  EXPECT_EQ(m.sourceLength, text.size());
}

TEST(Markup, LinksAndQuadsDrawNothingThemselves) {
  Markup m =
      ParseMarkup("go <a href=\"https://x/y\">here</a> <quad material=1 size=20 x=0.5 y=0 width=0.5 height=1/>!");
  EXPECT_EQ(Visible(m), U"go here !");
  ASSERT_EQ(m.links.size(), 1u);
  EXPECT_EQ(m.links[0], "https://x/y");
  EXPECT_EQ(m.chars[3].link, 0);
  // Position 7 is the blank right after the closing tag, so the link must already have ended
  // there.
  EXPECT_EQ(m.chars[7].link, -1);
  ASSERT_EQ(m.quads.size(), 1u);
  EXPECT_EQ(m.quads[0].material, 1);
  EXPECT_FLOAT_EQ(m.quads[0].size, 20);
  EXPECT_FLOAT_EQ(m.quads[0].x, 0.5f);
  EXPECT_EQ(m.quads[0].order, 8u);  // after "go here "
}

// Malformed markup: what is shown, never a crash.
TEST(Markup, MalformedTagsAreShownAsText) {
  struct Case {
    const char* source;
    std::u32string visible;
  } cases[] = {
      {"<b>open to the end", U"open to the end"},
      {"</b>close without open", U"</b>close without open"},
      {"<blink>x</blink>", U"<blink>x</blink>"},
      {"<size=abc>x", U"<size=abc>x"},
      {"<size=nan>x", U"<size=nan>x"},
      {"<color=#12>x", U"<color=#12>x"},
      {"<color=nocolour>x", U"<color=nocolour>x"},
      {"a < b > c", U"a < b > c"},
      {"cut off <b", U"cut off <b"},
      {"<<b>>", U"<>"},
      {"<>", U"<>"},
      {"<a>no href</a>", U"<a>no href</a>"},
      {"\xff\xfe<b>x", U"\uFFFD\uFFFDx"},
  };
  // In "<<b>>" the first bracket is text, the inner <b> is a tag and the last bracket is text,
  // which leaves "<>".
  for (const Case& c : cases) EXPECT_EQ(Visible(ParseMarkup(c.source)), c.visible) << c.source;
}

TEST(Markup, SizesAreClamped) {
  EXPECT_FLOAT_EQ(ParseMarkup("<size=0>x").chars[0].size, kMinMarkupSize);
  EXPECT_FLOAT_EQ(ParseMarkup("<size=1e9>x").chars[0].size, kMaxMarkupSize);
  EXPECT_FLOAT_EQ(ParseMarkup("<size=-5>x").chars[0].size, kMinMarkupSize);
  EXPECT_FLOAT_EQ(ParseMarkup("<size=20><size=50%>x").chars[0].size, 10);
  EXPECT_FLOAT_EQ(ParseMarkup("<size=50%>x").chars[0].size, -0.5f);  // half the generator's size
}

TEST(Markup, TenThousandDeepNestingParses) {
  std::string s;
  for (int i = 0; i < 10000; ++i) s += "<b><size=12><color=red>";
  s += "deep";
  for (int i = 0; i < 10000; ++i) s += "</color></size></b>";
  s += "out";
  Markup m = ParseMarkup(s);
  ASSERT_EQ(Visible(m), U"deepout");
  EXPECT_TRUE(m.chars[0].bold);
  // Position 4 is the "o" of "out", reached after all 30000 closing tags.
  EXPECT_FALSE(m.chars[4].bold);
  EXPECT_FALSE(m.chars[4].hasColor);
}

TEST(Markup, PlainTextKeepsTags) {
  EXPECT_EQ(Visible(ParseMarkup("<b>x</b>", false)), U"<b>x</b>");
  // The <i> is left open, yet it is still removed as a tag.
  EXPECT_EQ(StripMarkup("<b>x</b><i>y"), U"xy");
}

}  // namespace
}  // namespace engine::text
