#pragma once
// The body length a response announced, read the way the web cache and the scripts expect it.

#include <cstdint>
#include <optional>
#include <string>

namespace Vesperin {

// A "Content-Length" header split at commas: the first piece that is neither empty nor "0",
// else the whole text; -1 for an empty text. A missing header or a text that is not a 32-bit
// number is logged as an error and gives 0.
[[nodiscard]] int32_t ParseContentLength(const std::optional<std::string>& header);

}  // namespace Vesperin
