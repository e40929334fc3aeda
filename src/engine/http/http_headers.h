#pragma once
// Header names and values. Names compare without regard to case; a response header that comes
// more than once is kept as one entry whose values are joined with ", ", in arrival order.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

struct HeaderNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};

using HttpHeaderMap = std::map<std::string, std::string, HeaderNameLess>;

// Request headers keep the order in which they were set: they go on the wire in that order.
// Names compare without regard to case; setting a name again replaces its value in place.
class OrderedHeaders {
 public:
  using Entry = std::pair<std::string, std::string>;
  void Set(std::string_view name, std::string_view value);
  [[nodiscard]] const std::string* Find(std::string_view name) const;
  [[nodiscard]] size_t count(std::string_view name) const { return Find(name) ? 1 : 0; }
  [[nodiscard]] size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  [[nodiscard]] std::vector<Entry>::const_iterator begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] std::vector<Entry>::const_iterator end() const noexcept { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

// A character allowed in a header name (an HTTP token).
[[nodiscard]] bool IsTokenChar(char c) noexcept;

// Adds `value` under `name`, joining it to an earlier value of the same name.
void AppendHeader(HttpHeaderMap& headers, std::string_view name, std::string_view value);

// Throws std::invalid_argument when `name` is not a header token or either text holds CR, LF or
// NUL, so that no caller-given text can add header lines of its own.
void ValidateHeader(std::string_view name, std::string_view value);

}  // namespace engine
