#pragma once
// Base64 of the standard alphabet with '=' padding. Decoding is strict: the length must be a
// multiple of four, padding only at the end, unused bits of the last symbol zero, no whitespace.
// A strict decoder keeps one text per byte array, so stored values compare and hash reliably.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/bytes.h"

namespace engine {

class Base64Error : public std::runtime_error {
 public:
  Base64Error(const std::string& what, size_t offset) : std::runtime_error(what), offset_(offset) {}
  // Byte offset in the text where decoding failed.
  [[nodiscard]] size_t Offset() const noexcept { return offset_; }

 private:
  size_t offset_;
};

[[nodiscard]] std::string Base64Encode(ByteSpan bytes);
// Throws Base64Error naming the offending offset.
[[nodiscard]] Bytes Base64Decode(std::string_view text);

}  // namespace engine
