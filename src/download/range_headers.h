#pragma once
// Strict readers of the length and range headers a ranged download trusts. Each gives no value
// for anything but the exact form, so a malformed answer is never taken for a good one.

#include <cstdint>
#include <optional>
#include <string_view>

namespace Vesperin {

// A decimal unsigned 64-bit number, surrounding blanks allowed; nothing else (no sign, no list).
[[nodiscard]] std::optional<uint64_t> ParseDecimalU64(std::string_view text) noexcept;

struct ContentRange {
  uint64_t first = 0;
  uint64_t last = 0;                 // inclusive
  std::optional<uint64_t> complete;  // the total after "/", none for "*"
};

// "bytes FIRST-LAST/TOTAL" or "bytes FIRST-LAST/*", with FIRST <= LAST < TOTAL.
[[nodiscard]] std::optional<ContentRange> ParseContentRange(std::string_view text) noexcept;

// True for an entity tag a server promises byte-for-byte: quoted, not weak ("W/").
[[nodiscard]] bool IsStrongEtag(std::string_view tag) noexcept;

}  // namespace Vesperin
