/*
 * Parses decimal text into a GMP integer, formats it, and does arithmetic and comparisons on it.
 * Bad text is reported through the ok flag, while an unsupported format or a zero divisor throws.
 * Arithmetic still computes on the stored values when an operand is not ok and combines the flags,
 * so an invalid input marks the results derived from it.
 */
#include "security/integer.h"

#include <algorithm>

#include "engine/core/ascii.h"
#include "security/errors.h"

namespace Vesperin {
namespace {

std::string Digits(const mpz_class& magnitude, int base) { return magnitude.get_str(base); }

// "1234567" -> "1,234,567"
std::string Group(const std::string& digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  // The first group takes one to three digits so that no comma leads: 7 digits give 1, 6 digits
  // give 3.
  const size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out.append(digits, 0, lead);
  for (size_t i = lead; i < digits.size(); i += 3) {
    out += ',';
    out.append(digits, i, 3);
  }
  return out;
}

// The big-integer hexadecimal form: the shortest two's complement digits whose first digit
// carries the sign (8-f negative), so 255 is "0ff", 128 "080", -1 "f" and -256 "f00".
std::string TwosComplementHex(const mpz_class& v) {
  if (sgn(v) >= 0) {
    std::string digits = v.get_str(16);
    // 255 is "ff", whose first digit would read as negative, hence the extra 0; 127 stays "7f".
    if (digits.front() >= '8') digits.insert(0, 1, '0');
    return digits;
  }
  const mpz_class magnitude = -v;
  size_t n = magnitude.get_str(16).size();
  mpz_class span;
  mpz_ui_pow_ui(span.get_mpz_t(), 16, n);
  // For -256, n is 3 and 4096 - 256 = 3840, which is "f00".
  mpz_class t = span - magnitude;
  // Fewer than n digits, or a first digit below 8, would read as positive: one more digit.
  if (t.get_str(16).size() < n || t.get_str(16).front() < '8') t += span * 15;
  // Adding 15 * 16^n put an f in front of n digits: for -129, 256 - 129 = 127 is "7f", and 127 +
  // 3840 = 3967 is "f7f".
  return t.get_str(16);
}

}  // namespace

Integer::Integer(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && engine::ascii::IsSpace(text[b])) ++b;
  while (e > b && engine::ascii::IsSpace(text[e - 1])) --e;
  std::string_view s = text.substr(b, e - b);
  bool negative = false;
  // One sign is taken; a second sign, or a space after the first, fails the digit check below.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
  // Only digits are left, so GMP's own leniency (inner white space) never applies.
  value_.set_str(std::string(s), 10);
  if (negative) value_ = -value_;
  ok_ = true;
}

std::string Integer::ToString() const { return value_.get_str(10); }

std::string Integer::ToString(std::string_view fmt) const {
  if (fmt.empty()) return ToString();
  const char kind = fmt.front();
  const std::string_view precisionText = fmt.substr(1);
  // -1 marks a missing precision, which each format below treats in its own way.
  int precision = -1;
  if (!precisionText.empty()) {
    // Three digits at most keep stoi from overflowing and bound the padding.
    if (precisionText.size() > 3 ||
        !std::all_of(precisionText.begin(), precisionText.end(), [](char c) { return c >= '0' && c <= '9'; }))
      throw security::ArgumentError("fmt", "unsupported format \"" + std::string(fmt) + "\"");
    precision = std::stoi(std::string(precisionText));
  }
  const bool negative = sgn(value_) < 0;
  const mpz_class magnitude = abs(value_);
  const std::string sign = negative ? "-" : "";
  switch (kind) {
    case 'D':
    case 'd': {
      std::string digits = Digits(magnitude, 10);
      // Padding counts digits without the sign: -42 with "D5" gives "-00042".
      if (precision > static_cast<int>(digits.size())) digits.insert(0, precision - digits.size(), '0');
      return sign + digits;
    }
    case 'N':
    case 'n':
    case 'F':
    case 'f': {
      std::string out = sign;
      out += (kind == 'N' || kind == 'n') ? Group(Digits(magnitude, 10)) : Digits(magnitude, 10);
      const int decimals = precision < 0 ? 2 : precision;
      // The value is whole, so the decimals are all zeros: 1234 gives "1,234.00" with "N" and
      // "1,234" with "N0".
      if (decimals > 0) out += '.' + std::string(static_cast<size_t>(decimals), '0');
      return out;
    }
    case 'X':
    case 'x': {
      // Uses the signed value, since the sign lies in the digits themselves. Padding repeats the
      // sign digit before the case change, so -1 with "X4" gives "FFFF".
      std::string digits = TwosComplementHex(value_);
      if (precision > static_cast<int>(digits.size()))
        digits.insert(0, precision - digits.size(), negative ? 'f' : '0');
      if (kind == 'X')
        std::transform(digits.begin(), digits.end(), digits.begin(),
                       [](char c) { return static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c); });
      return digits;
    }
    case 'G':
    case 'g':
      // "G" and "G0" mean plain decimal; "G5" goes on to the throw below.
      if (precision <= 0) return ToString();
      break;
    default: break;
  }
  throw security::ArgumentError("fmt", "unsupported format \"" + std::string(fmt) + "\"");
}

Integer Integer::Add(const Integer& lhs, const Integer& rhs) {
  return Integer(lhs.value_ + rhs.value_, lhs.ok_ && rhs.ok_);
}

Integer Integer::Sub(const Integer& lhs, const Integer& rhs) {
  return Integer(lhs.value_ - rhs.value_, lhs.ok_ && rhs.ok_);
}

Integer Integer::Mul(const Integer& lhs, const Integer& rhs) {
  return Integer(lhs.value_ * rhs.value_, lhs.ok_ && rhs.ok_);
}

Integer Integer::Mul(const Integer& lhs, int32_t val) {
  return Integer(lhs.value_ * static_cast<signed long>(val), lhs.ok_);
}

Integer Integer::Div(const Integer& lhs, const Integer& rhs) {
  // Checked first because GMP answers a zero divisor with a fatal signal, not a C++ exception. A
  // default-constructed divisor holds 0 and so throws too.
  if (sgn(rhs.value_) == 0) throw DivisionByZeroError("Integer.Div: division by zero");
  mpz_class q;
  mpz_tdiv_q(q.get_mpz_t(), lhs.value_.get_mpz_t(), rhs.value_.get_mpz_t());
  return Integer(std::move(q), lhs.ok_ && rhs.ok_);
}

bool Integer::Equal(const Integer& lhs, const Integer& rhs) { return lhs.value_ == rhs.value_; }

bool Integer::GreaterThan(const Integer& lhs, const Integer& rhs) { return lhs.value_ > rhs.value_; }

bool Integer::LessThan(const Integer& lhs, const Integer& rhs) { return lhs.value_ < rhs.value_; }

int Integer::CompareTo(const Integer& lhs, const Integer& rhs) {
  // cmp promises only the sign of its result, not its size, so it is reduced to -1, 0 or 1.
  const int c = cmp(lhs.value_, rhs.value_);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace Vesperin
