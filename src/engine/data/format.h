#pragma once
// Composite formatting: every item "{index[,alignment][:format]}" of a text is replaced by the
// text of argument `index`, padded with spaces to |alignment| characters (on the left for a
// positive alignment, on the right for a negative one); "{{" and "}}" stand for single braces.
//
// Numbers always use the invariant culture ("," groups of three, "." decimal point). Standard
// specifiers, each with an optional precision: C currency, D integer digits, E exponent, F fixed,
// G general, N grouped, P percent, R round-trip, X hexadecimal. Anything else is a custom pattern
// of "0" and "#" digit places, ".", "," (grouping, or scaling by 1000 right before the point or
// the end), "%", quoted literals, "\" escapes and up to three ";" sections (positive, negative,
// zero). Numbers are first turned into exact decimal digits (shortest round-trip digits for the
// default and R texts of floating values), then rounded half away from zero, so 0.125 with F2 is
// "0.13" and the result never depends on the C library's locale or rounding mode.
//
// Malformed composite texts, indexes without an argument and specifiers that do not fit the
// value (D or X of a fraction) throw FormatError.

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

class FormatError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// One argument of a composite format: missing, a boolean, an integer, a floating value or a text.
class FormatArg {
 public:
  enum class Kind { Null, Bool, Int, UInt, Float, Double, Text };

  FormatArg() = default;
  FormatArg(std::nullptr_t) {}
  FormatArg(bool v) : kind_(Kind::Bool), int_(v ? 1 : 0) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) FormatArg(T v) : bits_(static_cast<int>(sizeof(T) * 8)) {
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Int;
      int_ = static_cast<int64_t>(v);
    } else {
      kind_ = Kind::UInt;
      uint_ = static_cast<uint64_t>(v);
    }
  }
  FormatArg(char c) : kind_(Kind::Text), text_(1, c) {}
  FormatArg(float v) : kind_(Kind::Float), double_(v) {}
  FormatArg(double v) : kind_(Kind::Double), double_(v) {}
  FormatArg(std::string_view v) : kind_(Kind::Text), text_(v) {}
  FormatArg(const std::string& v) : kind_(Kind::Text), text_(v) {}
  FormatArg(std::string&& v) : kind_(Kind::Text), text_(std::move(v)) {}
  // A null pointer is a missing argument.
  FormatArg(const char* v) : kind_(v ? Kind::Text : Kind::Null), text_(v ? v : "") {}

  [[nodiscard]] Kind GetKind() const noexcept { return kind_; }
  [[nodiscard]] bool IsNull() const noexcept { return kind_ == Kind::Null; }
  [[nodiscard]] bool AsBool() const noexcept { return int_ != 0; }
  [[nodiscard]] int64_t AsInt() const noexcept { return int_; }
  [[nodiscard]] uint64_t AsUInt() const noexcept { return uint_; }
  [[nodiscard]] double AsDouble() const noexcept { return double_; }
  [[nodiscard]] const std::string& AsText() const noexcept { return text_; }
  // Width in bits of the integer type the argument came from (hexadecimal of negatives).
  [[nodiscard]] int IntegerBits() const noexcept { return bits_; }

 private:
  Kind kind_ = Kind::Null;
  int bits_ = 64;
  union {
    int64_t int_ = 0;
    uint64_t uint_;
    double double_;
  };
  std::string text_;
};

// The text of one argument under a format specifier ("" for the default text). Missing arguments
// give "", booleans "True" / "False"; texts ignore the specifier.
[[nodiscard]] std::string FormatValue(const FormatArg& arg, std::string_view format = {});

// Composite formatting of `fmt` with a list of arguments.
[[nodiscard]] std::string FormatArgs(std::string_view fmt, std::span<const FormatArg> args);

// Composite formatting with the arguments given in place: Format("{0} {1:N2}", name, value).
template <class... A>
[[nodiscard]] std::string Format(std::string_view fmt, const A&... args) {
  const std::array<FormatArg, sizeof...(A)> list{FormatArg(args)...};
  return FormatArgs(fmt, list);
}

}  // namespace engine
