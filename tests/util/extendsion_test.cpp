/*
 * Pins down the results of the text, number and random helpers, mostly at their edges. Fixed
 * inputs check the conversions, including which bad inputs give nullopt and which throw. The
 * random helpers are checked by properties of many draws, with sample sizes that make a chance
 * failure negligible.
 */
#include "util/extendsion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "security/errors.h"

namespace {

using Vesperin::Extendsion;

TEST(Extendsion, HexRoundTripAndMalformedText) {
  const engine::Bytes bytes = {0x0A, 0xFF};
  EXPECT_EQ(Extendsion::ToHexString(bytes), "0AFF");
  EXPECT_EQ(Extendsion::FromHexString("0AFF"), bytes);
  EXPECT_EQ(Extendsion::FromHexString("0aff"), bytes);
  // Empty bytes and no bytes differ: an empty array gives "", a null pointer nullopt. The way back
  // is not symmetric, as "" parses to nullopt and not to an empty array.
  EXPECT_EQ(Extendsion::ToHexString(engine::Bytes{}), "");
  EXPECT_EQ(Extendsion::ToHexString(static_cast<const engine::Bytes*>(nullptr)), std::nullopt);
  EXPECT_EQ(Extendsion::FromHexString(""), std::nullopt);
  // An odd length, a bad second digit, a space inside text of even length, and no hex digit at
  // all.
  for (const char* bad : {"ABC", "0G", "0A F", "zz"})
    EXPECT_THROW((void)Extendsion::FromHexString(bad), security::FormatError) << bad;
}

TEST(Extendsion, ByteSizeTable) {
  struct Case {
    int64_t value;
    const char* expected;
  };
  // K is the largest unit, so 2^40 bytes become 2^30 K rather than a bigger unit. 1023 is still
  // counted in bytes, with a thousands separator, and so is a negative size.
  const Case cases[] = {
      {0, "0.00 B"},
      {1023, "1,023.00 B"},
      {1024, "1.00 K"},
      {1536, "1.50 K"},
      {5242880, "5,120.00 K"},
      {-5, "-5.00 B"},
      {int64_t{1} << 40, "1,073,741,824.00 K"},
  };
  for (const auto& c : cases) EXPECT_EQ(Extendsion::ToByteSize(c.value), c.expected) << c.value;
  EXPECT_EQ(Extendsion::ToByteSize(int32_t{1536}), "1.50 K");
}

TEST(Extendsion, TextConversions) {
  EXPECT_EQ(Extendsion::ToUTF8String(engine::ToBytes("h\xC3\xA9")), "h\xC3\xA9");
  // Ill-formed parts (a lone continuation, a cut sequence, an overlong form) become U+FFFD.
  EXPECT_EQ(Extendsion::ToUTF8String(engine::ToBytes("a\x80"
                                                     "b\xE2\x82"
                                                     "c\xC0\xAF")),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(Extendsion::ToUTF8String(static_cast<const engine::Bytes*>(nullptr)), std::nullopt);
  EXPECT_EQ(Extendsion::ToDefaultString(engine::ToBytes("x")), "x");
  EXPECT_EQ(Extendsion::GetDefaultBytes(engine::ToBytes("y")), "y");
  EXPECT_EQ(Extendsion::GetUTF8Bytes("ab"), engine::ToBytes("ab"));
  EXPECT_EQ(Extendsion::RemoveSuffix("name.lua", ".lua"), "name");
  EXPECT_EQ(Extendsion::RemoveSuffix("name.txt", ".lua"), "name.txt");
  // D3 pads the number with zeros to three digits.
  EXPECT_EQ(Extendsion::Format("{0}-{1:D3}", {"a", 7}), "a-007");
  EXPECT_EQ(Extendsion::ToJson(engine::Json{{"k", 1}, {"s", "v"}}), R"({"k":1,"s":"v"})");
}

// Whitespace around the number and one sign are accepted. Both ends of the 64-bit range parse, and
// one past the upper end throws instead of wrapping.
TEST(Extendsion, ToIntParsesDecimalSixtyFourBit) {
  EXPECT_EQ(Extendsion::ToInt("42"), 42);
  EXPECT_EQ(Extendsion::ToInt(" -7\n"), -7);
  EXPECT_EQ(Extendsion::ToInt("+7"), 7);
  EXPECT_EQ(Extendsion::ToInt("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(Extendsion::ToInt("-9223372036854775808"), INT64_MIN);
  for (const char* bad : {"", " ", "abc", "12a", "1 2", "+-1", "--1", "9223372036854775808", "1.0"})
    EXPECT_THROW((void)Extendsion::ToInt(bad), engine::FormatError) << bad;
}

// The default alphabet has 36 characters, so 4000 draws give each about 111 times, and a missing
// one means it cannot be drawn.
TEST(Extendsion, RandomStringDrawsOnlyFromItsAlphabet) {
  const std::string s = Extendsion::RandomString(4000);
  ASSERT_EQ(s.size(), 4000u);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::set<char> seen(s.begin(), s.end());
  for (char c : seen) EXPECT_NE(alphabet.find(c), std::string::npos) << c;
  EXPECT_EQ(seen.size(), alphabet.size());  // about 110 draws of each: all of them turn up

  const std::string xy = Extendsion::RandomString(200, "xy");
  EXPECT_EQ(std::set<char>(xy.begin(), xy.end()), (std::set<char>{'x', 'y'}));
  // Multi-byte characters are drawn whole.
  const std::string wide = Extendsion::RandomString(50, "\xC3\xA9\xE4\xB8\xAD");
  // Steps over the text by two or three bytes, so a character cut in half fails the comparison at
  // its offset.
  for (size_t i = 0; i < wide.size();) {
    if (wide.compare(i, 2, "\xC3\xA9") == 0) {
      i += 2;
    } else {
      ASSERT_EQ(wide.compare(i, 3, "\xE4\xB8\xAD"), 0) << i;
      i += 3;
    }
  }
  // A length of zero is valid and gives an empty text; a negative length or an empty alphabet is
  // refused.
  EXPECT_EQ(Extendsion::RandomString(0), "");
  EXPECT_THROW((void)Extendsion::RandomString(-1), std::invalid_argument);
  EXPECT_THROW((void)Extendsion::RandomString(3, ""), std::invalid_argument);
}

TEST(Extendsion, RandomIntHasAtMostTheGivenDigits) {
  // The limit is 10^length: for length 3, values must lie below 1000, and at least one of 60 must
  // reach 100. The loop ends at 18 because 10^19 no longer fits in int64_t.
  for (int length = 1; length <= 18; ++length) {
    int64_t limit = 1;
    for (int i = 0; i < length; ++i) limit *= 10;
    bool full = false;
    for (int i = 0; i < 60; ++i) {
      const int64_t v = Extendsion::RandomInt(length);
      ASSERT_GE(v, 0);
      ASSERT_LT(v, limit);
      full = full || v >= limit / 10;
    }
    EXPECT_TRUE(full) << length;  // a leading zero 60 times in a row is out of reach
  }
  EXPECT_THROW((void)Extendsion::RandomInt(0), std::invalid_argument);
  // 40 digits overflow 64 bits unless the first 21 are all zeros (out of reach); 20 digits would
  // fit whenever the first one is a zero.
  EXPECT_THROW((void)Extendsion::RandomInt(40), engine::FormatError);
}

}  // namespace
