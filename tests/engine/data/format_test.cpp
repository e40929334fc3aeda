/*
 * Checks composite formatting with tables of format text, arguments and expected output. Items
 * have the form {index,width:specifier}, where width and specifier are optional. The tables cover
 * in turn the item syntax, the standard numeric specifiers, custom digit patterns and the inputs
 * that must throw FormatError.
 */
#include "engine/data/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using engine::FormatArg;
using engine::FormatArgs;
using engine::FormatError;

struct Case {
  const char* fmt;
  std::vector<FormatArg> args;
  const char* expected;
};

TEST(Format, CompositeItemsIndexesAlignmentAndEscapes) {
  // In the first row, N2 groups and rounds 1234.567 to 1,234.57, and width 5 puts three spaces
  // before 42, after the literal one. A negative width pads on the right, and a width smaller than
  // the text does not cut it: "abcd" in 2 stays whole.
  const std::vector<Case> cases = {
      {"{0} {1:N2} {2,5}", {"a", 1234.567, 42}, "a 1,234.57    42"},
      {"[{0,-5}]", {"ab"}, "[ab   ]"},
      {"[{0,2}]", {"abcd"}, "[abcd]"},
      {"[{0,4}]", {"\xC3\xA9"}, "[   \xC3\xA9]"},  // padding counts characters, not bytes
      {"{{{0}}}", {7}, "{7}"},
      {"{1}{0}{1}", {"x", "y"}, "yxy"},
      {"{ 0 , 3 :D2}", {5}, " 05"},
      {"no items", {}, "no items"},
      {"{0}|{1}|{2}", {nullptr, true, false}, "|True|False"},
      {"{0:N2}", {"text ignores formats"}, "text ignores formats"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatArgs(c.fmt, c.args), c.expected) << c.fmt;
  EXPECT_EQ(engine::Format("{0} {1}", "收到消息", 3), "收到消息 3");
}

TEST(Format, StandardNumericSpecifiersInTheInvariantCulture) {
  // Hex digits of a negative number follow the argument's type: -1 gives eight F's as int32_t and
  // sixteen as int64_t. A result that rounds to zero loses its sign, so -0.001 with F2 is 0.00. G3
  // turns 1234.5 into 1.23E+03 because its exponent, 3, reaches the precision.
  const std::vector<Case> cases = {
      {"{0:D5}", {42}, "00042"},
      {"{0:D}", {-42}, "-42"},
      {"{0:X}", {255}, "FF"},
      {"{0:x4}", {255}, "00ff"},
      {"{0:X}", {int32_t{-1}}, "FFFFFFFF"},
      {"{0:X}", {int64_t{-1}}, "FFFFFFFFFFFFFFFF"},
      {"{0:F2}", {0.125}, "0.13"},  // an exact tie rounds away from zero
      {"{0:F2}", {2.675}, "2.67"},  // the binary value lies below the tie
      {"{0:F0}", {2.5}, "3"},
      {"{0:F0}", {-2.5}, "-3"},
      {"{0:F2}", {-0.001}, "0.00"},
      {"{0:F}", {3}, "3.00"},
      {"{0:N0}", {1234567.5}, "1,234,568"},
      {"{0:N2}", {-1234.5}, "-1,234.50"},
      {"{0:N3}", {int64_t{1000000}}, "1,000,000.000"},
      {"{0:E}", {12345.678}, "1.234568E+004"},
      {"{0:e2}", {0.000123}, "1.23e-004"},
      {"{0:E2}", {0.0}, "0.00E+000"},
      {"{0:P1}", {0.1234}, "12.3 %"},
      {"{0:C}",
       {1234.5},
       "\xC2\xA4"
       "1,234.50"},
      {"{0:C0}",
       {-3},
       "(\xC2\xA4"
       "3)"},
      {"{0:G3}", {1234.5}, "1.23E+03"},
      {"{0:G4}", {0.5}, "0.5"},
      {"{0:R}", {0.1}, "0.1"},
      {"{0}", {0.1}, "0.1"},
      {"{0}", {0.1f}, "0.1"},
      {"{0}", {1e14}, "100000000000000"},
      {"{0}", {1e15}, "1E+15"},
      {"{0}", {0.0001}, "0.0001"},
      {"{0}", {0.00001}, "1E-05"},
      {"{0}", {-1.5}, "-1.5"},
      {"{0}", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
      {"{0}", {std::numeric_limits<uint64_t>::max()}, "18446744073709551615"},
      {"{0}", {std::nan("")}, "NaN"},
      {"{0}", {-std::numeric_limits<double>::infinity()}, "-Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatArgs(c.fmt, c.args), c.expected) << c.fmt;
}

TEST(Format, CustomNumericPatterns) {
  // A trailing comma divides by 1000, so 1234567 becomes 1234.567 and prints as 1,235. Sections
  // split by semicolons serve positive, negative and zero values; the negative section gets no
  // automatic minus, hence (2.5), while the single section 00.0 does, hence -01.3.
  const std::vector<Case> cases = {
      {"{0:0.00}", {3.14159}, "3.14"},
      {"{0:000}", {7}, "007"},
      {"{0:#,##0.##}", {1234567.891}, "1,234,567.89"},
      {"{0:#,##0.##}", {1.5}, "1.5"},
      {"{0:#,##0.##}", {2}, "2"},
      {"{0:#.##}", {0.5}, ".5"},
      {"{0:(###) ###-####}", {int64_t{1234567890}}, "(123) 456-7890"},
      {"{0:0.0;(0.0)}", {-2.5}, "(2.5)"},
      {"{0:0.0;(0.0);zero}", {0}, "zero"},
      {"{0:0%}", {0.25}, "25%"},
      {"{0:#,##0,}", {1234567}, "1,235"},
      {"{0:0 'pts'}", {12}, "12 pts"},
      {"{0:0\\#}", {3}, "3#"},
      {"{0:00.0}", {-1.26}, "-01.3"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatArgs(c.fmt, c.args), c.expected) << c.fmt;
}

TEST(Format, MalformedTextsAndMisfitSpecifiersThrow) {
  // The expected texts are not read here. {1} fails because only index 0 exists, and D and X
  // reject 1.5 because they take integers.
  const std::vector<Case> cases = {
      {"{", {1}, ""},       {"}", {1}, ""},     {"{0", {1}, ""},          {"{a}", {1}, ""},
      {"{1}", {1}, ""},     {"{0,}", {1}, ""},  {"{0:Z}", {1}, ""},       {"{0:D}", {1.5}, ""},
      {"{0:X}", {1.5}, ""}, {"{0:{}", {1}, ""}, {"{0,9999999}", {1}, ""},
  };
  for (const auto& c : cases) EXPECT_THROW((void)FormatArgs(c.fmt, c.args), FormatError) << c.fmt;
}

}  // namespace
