/*
 * Strict parsers for HTTP header values. Malformed input gives nullopt or false instead of an
 * exception, and blanks are tolerated only around the whole value, not inside it.
 */
#include "download/range_headers.h"

#include <charconv>

#include "engine/core/ascii.h"

namespace Vesperin {

namespace {

std::string_view Trim(std::string_view s) noexcept { return engine::ascii::Trim(s, engine::ascii::kBlanks); }

// Digits only, the whole text, no overflow.
std::optional<uint64_t> Digits(std::string_view s) noexcept {
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing characters, as in "12x", and values above the 64-bit range are both refused.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<uint64_t> ParseDecimalU64(std::string_view text) noexcept { return Digits(Trim(text)); }

std::optional<ContentRange> ParseContentRange(std::string_view text) noexcept {
  text = Trim(text);
  constexpr std::string_view kUnit = "bytes ";
  if (!text.starts_with(kUnit)) return std::nullopt;
  text.remove_prefix(kUnit.size());
  const size_t dash = text.find('-');
  const size_t slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
  const auto first = Digits(text.substr(0, dash));
  const auto last = Digits(text.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *first > *last) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  const std::string_view total = text.substr(slash + 1);
  if (total != "*") {
    const auto complete = Digits(total);
    // The last position is inclusive, so it must stay below the total: 4095 of 4096 passes, 4096
    // does not.
    if (!complete || *last >= *complete) return std::nullopt;
    range.complete = complete;
  }
  return range;
}

// A weak tag such as W/"abc" fails on its first character, and the length test stops a lone quote
// from counting as both ends.
bool IsStrongEtag(std::string_view tag) noexcept {
  tag = Trim(tag);
  return tag.size() >= 2 && tag.front() == '"' && tag.back() == '"';
}

}  // namespace Vesperin
