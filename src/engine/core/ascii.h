#pragma once
// ASCII text helpers, independent of the C locale: case mapping, classes, trimming and
// case-insensitive comparison. Bytes outside ASCII are left as they are (UTF-8 text passes
// through unchanged).

#include <algorithm>
#include <string>
#include <string_view>

namespace engine::ascii {

// " \t\n\v\f\r", the characters isspace() accepts in the C locale.
inline constexpr std::string_view kSpaces = " \t\n\v\f\r";
// Space and tab: the optional white space around HTTP header values.
inline constexpr std::string_view kBlanks = " \t";

[[nodiscard]] constexpr bool IsUpper(char c) noexcept { return c >= 'A' && c <= 'Z'; }
[[nodiscard]] constexpr bool IsLower(char c) noexcept { return c >= 'a' && c <= 'z'; }
[[nodiscard]] constexpr bool IsAlpha(char c) noexcept { return IsUpper(c) || IsLower(c); }
[[nodiscard]] constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool IsAlnum(char c) noexcept { return IsAlpha(c) || IsDigit(c); }
[[nodiscard]] constexpr bool IsSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

[[nodiscard]] constexpr char ToLower(char c) noexcept { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
[[nodiscard]] constexpr char ToUpper(char c) noexcept { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

[[nodiscard]] inline std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToLower(c);
  return out;
}
[[nodiscard]] inline std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToUpper(c);
  return out;
}

// `s` without the leading and trailing characters found in `chars`.
[[nodiscard]] constexpr std::string_view Trim(std::string_view s, std::string_view chars = kSpaces) noexcept {
  const size_t first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(chars) - first + 1);
}

[[nodiscard]] constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ToLower(x) == ToLower(y); });
}
[[nodiscard]] constexpr bool LessIgnoreCase(std::string_view a, std::string_view b) noexcept {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return ToLower(x) < ToLower(y); });
}

}  // namespace engine::ascii
