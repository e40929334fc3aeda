#include "engine/data/utf8.h"

#include <gtest/gtest.h>

#include <string>

// The boundaries of each lead byte: shortest forms only, no surrogates, nothing above U+10FFFF;
// an ill-formed part reports the length of its longest well-formed prefix.
TEST(Utf8, SequencesAtTheBoundariesOfEachForm) {
  const struct {
    std::string text;
    int length;
  } cases[] = {
      {"A", 1},
      {"\x7F", 1},
      {"\xC2\x80", 2},           // U+0080
      {"\xDF\xBF", 2},           // U+07FF
      {"\xC0\x80", -1},          // overlong NUL
      {"\xC1\xBF", -1},          // overlong
      {"\xE0\xA0\x80", 3},       // U+0800
      {"\xE0\x9F\xBF", -1},      // overlong
      {"\xED\x9F\xBF", 3},       // U+D7FF
      {"\xED\xA0\x80", -1},      // surrogate
      {"\xEF\xBF\xBF", 3},       // U+FFFF
      {"\xF0\x90\x80\x80", 4},   // U+10000
      {"\xF0\x8F\xBF\xBF", -1},  // overlong
      {"\xF4\x8F\xBF\xBF", 4},   // U+10FFFF
      {"\xF4\x90\x80\x80", -1},  // above U+10FFFF
      {"\xF5\x80\x80\x80", -1},
      {"\x80", -1},          // a lone continuation byte
      {"\xE2\x82", -2},      // cut after two bytes
      {"\xF0\x9F\x98", -3},  // cut after three bytes
      {"\xE2\x82x", -2},     // broken by ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::Utf8SequenceAt(c.text, 0), c.length) << testing::PrintToString(c.text);
    EXPECT_EQ(engine::IsValidUtf8(c.text), c.length == static_cast<int>(c.text.size()))
        << testing::PrintToString(c.text);
  }
  EXPECT_TRUE(engine::IsValidUtf8(""));
  EXPECT_TRUE(engine::IsValidUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
}
