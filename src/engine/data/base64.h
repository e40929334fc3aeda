#pragma once
// Base64 of the standard alphabet with '=' padding, the one codec of the code base. Decoding is
// strict: the significant characters come in groups of four, padding only closes the last group,
// and the unused bits of the last symbol are zero, so every accepted text is the one encoding of
// its bytes (stored values compare and hash reliably). The only tolerance is optional: with
// Base64Spaces::Skip, ASCII white space anywhere is ignored (line breaks of PEM bodies).

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/bytes.h"

namespace engine {

enum class Base64Spaces { Reject, Skip };

enum class Base64Fault { None, BadCharacter, MisplacedPadding, BadLength, NonZeroBits };
[[nodiscard]] std::string_view Base64FaultText(Base64Fault fault) noexcept;

struct Base64Decoded {
  Bytes bytes;  // empty unless Ok()
  Base64Fault fault = Base64Fault::None;
  size_t offset = 0;  // offset in the text of the offending character (the text's length for BadLength)
  [[nodiscard]] bool Ok() const noexcept { return fault == Base64Fault::None; }
};

class Base64Error : public std::runtime_error {
 public:
  Base64Error(const std::string& what, size_t offset) : std::runtime_error(what), offset_(offset) {}
  // Byte offset in the text where decoding failed.
  [[nodiscard]] size_t Offset() const noexcept { return offset_; }

 private:
  size_t offset_;
};

[[nodiscard]] std::string Base64Encode(ByteSpan bytes);
// Never throws for bad text: the fault and its offset come back in the result.
[[nodiscard]] Base64Decoded Base64TryDecode(std::string_view text, Base64Spaces spaces = Base64Spaces::Reject);
// Throws Base64Error naming the fault and its offset.
[[nodiscard]] Bytes Base64Decode(std::string_view text, Base64Spaces spaces = Base64Spaces::Reject);

}  // namespace engine
