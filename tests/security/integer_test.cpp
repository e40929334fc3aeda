/*
 * Exercises Vesperin::Integer, which holds whole numbers of unbounded size: parsing, exact
 * arithmetic, comparison and text formats. Most tests walk a local table of cases and put the
 * failing input into the message. Results are compared as text from ToString, so an expected value
 * can be wider than any built-in type. IsOk travels beside the value: text that does not parse
 * leaves the value 0 with the flag off, and that 0 still takes part in arithmetic and comparisons.
 */
#include "security/integer.h"

#include <gtest/gtest.h>

#include "security/errors.h"

using Vesperin::Integer;

TEST(Integer, ParsesDecimalTextWithSignAndOuterWhiteSpaceOnly) {
  const struct {
    const char* text;
    bool ok;
    const char* value;
  } cases[] = {
      {"0", true, "0"},        {"-0", true, "0"},
      {"+42", true, "42"},     {"  -17\t\r\n", true, "-17"},
      {"000123", true, "123"}, {"123456789012345678901234567890", true, "123456789012345678901234567890"},
      {"", false, "0"},        {"   ", false, "0"},
      {"-", false, "0"},       {"+-1", false, "0"},
      {"12a", false, "0"},     {"1 2", false, "0"},
      {"0x10", false, "0"},    {"1e5", false, "0"},
      {"1,000", false, "0"},   {"１２", false, "0"},  // full-width digits
  };
  for (const auto& c : cases) {
    const Integer i{std::string_view(c.text)};
    EXPECT_EQ(i.IsOk(), c.ok) << c.text;
    EXPECT_EQ(i.ToString(), c.value) << c.text;
  }
  EXPECT_FALSE(Integer().IsOk());
  EXPECT_EQ(Integer().ToString(), "0");
  EXPECT_TRUE(Integer(-5).IsOk());
  // INT32_MIN has no positive counterpart in 32 bits, so negating it before widening would
  // overflow.
  EXPECT_EQ(Integer(INT32_MIN).ToString(), "-2147483648");
}

TEST(Integer, ExactArithmeticAndValidity) {
  const Integer big{std::string_view("12345678901234567890123")};
  const Integer ten{std::string_view("10")};
  const Integer product = Integer::Mul(big, ten);
  EXPECT_EQ(product.ToString(), "123456789012345678901230");
  EXPECT_TRUE(product.IsOk());

  // The value is 0 and the flag is off. One such operand, on the right in Add and on the left in
  // Sub, Mul and Div, is enough to clear the flag of the result.
  const Integer bad{std::string_view("12a")};
  EXPECT_FALSE(Integer::Add(big, bad).IsOk());
  EXPECT_FALSE(Integer::Sub(bad, big).IsOk());
  EXPECT_FALSE(Integer::Mul(bad, big).IsOk());
  EXPECT_FALSE(Integer::Div(bad, ten).IsOk());
  EXPECT_FALSE(Integer::Mul(bad, 3).IsOk()) << "the int form follows lhs";
  EXPECT_TRUE(Integer::Mul(big, 3).IsOk());

  EXPECT_EQ(Integer::Add(big, Integer(1)).ToString(), "12345678901234567890124");
  EXPECT_EQ(Integer::Sub(Integer(1), big).ToString(), "-12345678901234567890122");
  EXPECT_EQ(Integer::Mul(big, INT32_MIN).ToString(), "-26512143563859841556385003208704");
  // (2^31 - 1)^2 is 2^62 - 2^32 + 1, far outside 32 bits, so a product taken in int would fail
  // here.
  EXPECT_EQ(Integer::Mul(Integer(INT32_MAX), Integer(INT32_MAX)).ToString(), "4611686014132420609");
}

TEST(Integer, DivisionTruncatesTowardZeroAndRefusesZero) {
  // The mixed-sign rows separate truncation from flooring: -7 / 2 is -3.5, which truncates to -3
  // but would floor to -4.
  const struct {
    int a, b, q;
  } cases[] = {{-7, 2, -3}, {7, -2, -3}, {-7, -2, 3}, {7, 2, 3}, {1, 2, 0}, {-1, 2, 0}, {0, 5, 0}};
  for (const auto& c : cases) EXPECT_EQ(Integer::Div(Integer(c.a), Integer(c.b)).ToString(), std::to_string(c.q));
  EXPECT_THROW((void)Integer::Div(Integer(1), Integer(0)), Vesperin::DivisionByZeroError);
  // An empty or unparsed divisor throws as a plain 0 does, because its value is 0. A bad dividend,
  // as in the test above, only clears the flag.
  EXPECT_THROW((void)Integer::Div(Integer(1), Integer()), Vesperin::DivisionByZeroError);
  EXPECT_THROW((void)Integer::Div(Integer(1), Integer{std::string_view("junk")}), Vesperin::DivisionByZeroError);
}

TEST(Integer, ComparisonsIgnoreValidity) {
  const Integer a{std::string_view("99999999999999999999")};
  const Integer b{std::string_view("-99999999999999999999")};
  EXPECT_TRUE(Integer::GreaterThan(a, b));
  EXPECT_TRUE(Integer::LessThan(b, a));
  EXPECT_FALSE(Integer::Equal(a, b));
  EXPECT_EQ(Integer::CompareTo(a, b), 1);
  EXPECT_EQ(Integer::CompareTo(b, a), -1);
  EXPECT_EQ(Integer::CompareTo(a, a), 0);
  EXPECT_TRUE(Integer::Equal(Integer(), Integer(0))) << "IsOk differs, values are equal";
}

TEST(Integer, StandardFormats) {
  const Integer big{std::string_view("1234567890123456789012")};
  // The number after the letter is the least count of digits for D, with the minus sign not
  // counted, and the count of decimals for N and F. N alone means two decimals.
  const struct {
    Integer value;
    const char* fmt;
    const char* want;
  } cases[] = {
      {Integer(123), "D", "123"},
      {Integer(123), "D8", "00000123"},
      {Integer(-123), "D8", "-00000123"},
      {Integer(123), "d2", "123"},
      {Integer(0), "D0", "0"},
      {Integer(1234567), "N0", "1,234,567"},
      {Integer(1234567), "N2", "1,234,567.00"},
      {Integer(1234567), "N", "1,234,567.00"},
      {Integer(-1234), "n1", "-1,234.0"},
      {Integer(999), "N0", "999"},
      {Integer(0), "N2", "0.00"},
      {big, "N0", "1,234,567,890,123,456,789,012"},
      {Integer(-5), "F3", "-5.000"},
      {big, "x", "42ed123b0bd8203a14"},
      {Integer(-42), "G", "-42"},
      {Integer(-42), "", "-42"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.ToString(c.fmt), c.want) << c.value.ToString() << " " << c.fmt;

  for (const char* bad : {"Q", "D-1", "D1000", "N2x", "C", "E2", "G5", "#,##0", "X 2"}) {
    // A try block instead of EXPECT_THROW, because the parameter name inside the exception is
    // checked too.
    try {
      (void)Integer(5).ToString(bad);
      ADD_FAILURE() << bad;
    } catch (const security::ArgumentError& e) {
      EXPECT_EQ(e.ParamName(), "fmt") << bad;
    }
  }
}

// Hexadecimal is the big-integer form: the shortest two's complement digits, the first digit
// carrying the sign (8-F negative), padding repeating the sign digit.
TEST(Integer, HexFormIsShortestTwosComplement) {
  // 8 is 1000 in binary and would read as negative, so it becomes 08. For -129, F7F is 3967, and
  // 3967 - 4096 = -129. A precision only widens: 128 already needs the three digits 080, so X2
  // leaves it alone.
  const struct {
    const char* value;
    const char* fmt;
    const char* want;
  } cases[] = {
      {"0", "X", "0"},
      {"1", "X", "1"},
      {"7", "X", "7"},
      {"8", "X", "08"},
      {"15", "X", "0F"},
      {"127", "X", "7F"},
      {"128", "X", "080"},
      {"255", "X", "0FF"},
      {"255", "x", "0ff"},
      {"256", "X", "100"},
      {"-1", "X", "F"},
      {"-8", "X", "8"},
      {"-9", "X", "F7"},
      {"-16", "X", "F0"},
      {"-128", "X", "80"},
      {"-129", "X", "F7F"},
      {"-255", "X", "F01"},
      {"-256", "X", "F00"},
      {"-4095", "X", "F001"},
      {"-2147483648", "X", "80000000"},
      {"255", "X4", "00FF"},
      {"-1", "X4", "FFFF"},
      {"-256", "x6", "ffff00"},
      {"128", "X2", "080"},
      {"-18446744073709551616", "X", "F0000000000000000"},
      {"18446744073709551615", "X", "0FFFFFFFFFFFFFFFF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Integer(std::string_view(c.value)).ToString(c.fmt), c.want) << c.value << " " << c.fmt;
}
