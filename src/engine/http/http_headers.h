#pragma once
// Header names and values. Names compare without regard to case; a response header that comes
// more than once is kept as one entry whose values are joined with ", ", in arrival order.

#include <map>
#include <string>
#include <string_view>

namespace engine {

struct HeaderNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};

using HttpHeaderMap = std::map<std::string, std::string, HeaderNameLess>;

// Adds `value` under `name`, joining it to an earlier value of the same name.
void AppendHeader(HttpHeaderMap& headers, std::string_view name, std::string_view value);

// Throws std::invalid_argument when `name` is not a header token or either text holds CR, LF or
// NUL, so that no caller-given text can add header lines of its own.
void ValidateHeader(std::string_view name, std::string_view value);

}  // namespace engine
