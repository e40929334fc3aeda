#pragma once
// UTF-8 validation: shortest forms only, no surrogates, nothing above U+10FFFF.

#include <string_view>

namespace engine {

[[nodiscard]] bool IsValidUtf8(std::string_view text) noexcept;

}  // namespace engine
