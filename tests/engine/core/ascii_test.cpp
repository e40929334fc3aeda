/*
 * Checks case mapping, trimming and case-insensitive comparison, all limited to ASCII letters.
 */
#include "engine/core/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace ascii = engine::ascii;

// Only ASCII letters change case: UTF-8 bytes and punctuation next to the letter ranges stay.
TEST(Ascii, CaseMappingTouchesOnlyAsciiLetters) {
  EXPECT_EQ(ascii::Lower("Assets/ABs/Ünï@[`{Z"), "assets/abs/Ünï@[`{z");
  EXPECT_EQ(ascii::Upper("charset=utf-8 \xC3\xA9"), "CHARSET=UTF-8 \xC3\xA9");
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // A byte counts as a letter when either mapping changes it: 'a' is altered only by ToUpper,
    // 'Z' only by ToLower, and '@' or 0xC3 by neither.
    EXPECT_EQ(ascii::ToLower(ch) != ch || ascii::ToUpper(ch) != ch, letter) << c;
  }
}

TEST(Ascii, TrimTakesTheGivenSetFromBothEnds) {
  // Trimming stops at the first character outside the set: kBlanks lacks '\r', so the space before
  // it stays too.
  const struct {
    std::string_view text, chars, trimmed;
  } cases[] = {
      {" \t\r\n\v\f x y \n", ascii::kSpaces, "x y"},
      {"\t value \r", ascii::kBlanks, "value \r"},
      {"  a b  ", " ", "a b"},
      {" \t ", ascii::kSpaces, ""},
      {"", ascii::kSpaces, ""},
      {std::string_view("\0x\0", 3), ascii::kSpaces, std::string_view("\0x\0", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii::Trim(c.text, c.chars), c.trimmed) << c.text;
}

TEST(Ascii, CaseInsensitiveComparison) {
  EXPECT_TRUE(ascii::EqualsIgnoreCase("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(ascii::EqualsIgnoreCase("ETag", "ETags"));
  EXPECT_FALSE(ascii::EqualsIgnoreCase("\xC3\x89", "\xC3\xA9"));
  EXPECT_TRUE(ascii::LessIgnoreCase("accept", "Content-Type"));
  // Keys that compare equal must not order before each other in either direction, or a sorted
  // container using this comparison would misbehave.
  EXPECT_FALSE(ascii::LessIgnoreCase("ETAG", "etag"));
  EXPECT_FALSE(ascii::LessIgnoreCase("etag", "ETAG"));
  EXPECT_TRUE(ascii::LessIgnoreCase("Age", "age2"));
}
