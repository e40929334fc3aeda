#pragma once
// UTF-8 validation: shortest forms only, no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <string_view>

namespace engine {

[[nodiscard]] bool IsValidUtf8(std::string_view text) noexcept;

// Length (1 to 4) of the well-formed sequence at byte `i` of `s`; when there is none, the length
// of its longest well-formed prefix (at least 1), negated, so a decoder that replaces each
// ill-formed part with one U+FFFD follows the Unicode recommendation. `i` must be below s.size().
[[nodiscard]] int Utf8SequenceAt(std::string_view s, size_t i) noexcept;

}  // namespace engine
