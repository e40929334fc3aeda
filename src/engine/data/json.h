#pragma once
// The engine's JSON serializer. Values are ordered JSON trees (members keep the order they were
// read or inserted in, which the script pack records rely on). Parsing is strict (no comments,
// no trailing text, valid UTF-8 only), bounded in nesting depth, and every failure is one
// JsonError that says where (byte offset, line, column) and what was expected. The typed
// member readers below turn a missing or mistyped member into a JsonError that names it.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/bytes.h"

namespace engine {

using Json = nlohmann::ordered_json;

inline constexpr size_t kDefaultJsonMaxDepth = 128;

class JsonError : public std::runtime_error {
 public:
  // `offset` is the 0-based byte offset, `line` and `column` are 1-based (0 when not from text).
  JsonError(const std::string& what, size_t offset = 0, size_t line = 0, size_t column = 0)
      : std::runtime_error(what), offset_(offset), line_(line), column_(column) {}
  [[nodiscard]] size_t Offset() const noexcept { return offset_; }
  [[nodiscard]] size_t Line() const noexcept { return line_; }
  [[nodiscard]] size_t Column() const noexcept { return column_; }

 private:
  size_t offset_;
  size_t line_;
  size_t column_;
};

// Parses one JSON document. Throws JsonError.
[[nodiscard]] Json ParseJson(std::string_view text, size_t maxDepth = kDefaultJsonMaxDepth);

// Compact text. Invalid UTF-8 in strings is written as U+FFFD rather than failing.
[[nodiscard]] std::string WriteJson(const Json& value);
// Indented text, `indent` spaces per level.
[[nodiscard]] std::string WriteJsonIndented(const Json& value, int indent = 2);

// Byte arrays travel in JSON as a Base64 string.
[[nodiscard]] Json EncodeBytes(ByteSpan bytes);
// Throws JsonError when `value` is not a string of valid Base64.
[[nodiscard]] Bytes DecodeBytes(const Json& value);

// Typed member readers. `object` must be a JSON object; a missing member or a member of another
// type throws JsonError naming the member and the expected type.
[[nodiscard]] const Json& RequireMember(const Json& object, std::string_view name);
[[nodiscard]] const Json& RequireObject(const Json& object, std::string_view name);
[[nodiscard]] const Json& RequireArray(const Json& object, std::string_view name);
[[nodiscard]] std::string RequireString(const Json& object, std::string_view name);
[[nodiscard]] bool RequireBool(const Json& object, std::string_view name);
// Integers must be integral and in range (a float like 2.0 is accepted, 2.5 is not).
[[nodiscard]] int64_t RequireInt(const Json& object, std::string_view name);
[[nodiscard]] double RequireNumber(const Json& object, std::string_view name);
[[nodiscard]] Bytes RequireBytes(const Json& object, std::string_view name);

// The same with a fallback used when the member is absent or null; a present member of the
// wrong type still throws.
[[nodiscard]] std::string GetString(const Json& object, std::string_view name, std::string fallback = {});
[[nodiscard]] bool GetBool(const Json& object, std::string_view name, bool fallback = false);
[[nodiscard]] int64_t GetInt(const Json& object, std::string_view name, int64_t fallback = 0);
[[nodiscard]] double GetNumber(const Json& object, std::string_view name, double fallback = 0.0);

// "object", "array", "string", "number", "boolean", "null" (for messages).
[[nodiscard]] std::string_view JsonTypeName(const Json& value) noexcept;

}  // namespace engine
