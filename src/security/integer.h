#pragma once
// An arbitrary-precision signed integer (GMP) with a validity flag, for amounts beyond 64 bits.
// Immutable: every operation returns a new Integer. IsOk is true when the number came from a
// valid source and every operand that produced it was valid; comparisons ignore it.

#include <gmpxx.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Vesperin {

class DivisionByZeroError : public std::domain_error {
 public:
  using std::domain_error::domain_error;
};

class Integer {
 public:
  // 0, not ok.
  Integer() = default;
  explicit Integer(int32_t v) : value_(static_cast<signed long>(v)), ok_(true) {}
  // Decimal digits with optional white space around and an optional leading sign; anything else
  // gives 0, not ok.
  explicit Integer(std::string_view text);

  [[nodiscard]] bool IsOk() const noexcept { return ok_; }
  [[nodiscard]] const mpz_class& Value() const noexcept { return value_; }

  // Decimal, a leading minus when negative, no group separators.
  [[nodiscard]] std::string ToString() const;
  // Standard numeric formats, invariant culture: "D"/"d"[n] (zero-padded to n digits), "N"/"n"[n]
  // ("," groups, n decimals, 2 by default), "F"/"f"[n] (n decimals, 2 by default), "X"/"x"[n]
  // (the shortest two's complement hexadecimal whose first digit carries the sign, in that letter
  // case, padded with the sign digit: 255 "0FF", -1 "F", -256 "F00"), "G"/"g"
  // and "" (decimal). Precision 0 to 999. Anything else throws security::ArgumentError("fmt", ...).
  [[nodiscard]] std::string ToString(std::string_view fmt) const;

  [[nodiscard]] static Integer Add(const Integer& lhs, const Integer& rhs);
  [[nodiscard]] static Integer Sub(const Integer& lhs, const Integer& rhs);
  [[nodiscard]] static Integer Mul(const Integer& lhs, const Integer& rhs);
  // IsOk follows lhs alone.
  [[nodiscard]] static Integer Mul(const Integer& lhs, int32_t val);
  // Truncated toward zero; a zero divisor throws DivisionByZeroError.
  [[nodiscard]] static Integer Div(const Integer& lhs, const Integer& rhs);

  [[nodiscard]] static bool Equal(const Integer& lhs, const Integer& rhs);
  [[nodiscard]] static bool GreaterThan(const Integer& lhs, const Integer& rhs);
  [[nodiscard]] static bool LessThan(const Integer& lhs, const Integer& rhs);
  // -1, 0 or 1.
  [[nodiscard]] static int CompareTo(const Integer& lhs, const Integer& rhs);

 private:
  Integer(mpz_class v, bool ok) : value_(std::move(v)), ok_(ok) {}

  mpz_class value_;
  bool ok_ = false;
};

}  // namespace Vesperin
