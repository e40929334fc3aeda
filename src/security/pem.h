#pragma once
// PEM armour: "-----BEGIN <label>-----", a Base64 body (line breaks anywhere), "-----END <label>-----".
// Text before and after the block is ignored, as the format allows. The body is decoded with the
// strict Base64 decoder, so headers of encrypted PEM or a damaged body are errors, never garbage.

#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/core/bytes.h"

namespace security {

struct PemBlock {
  std::string label;
  engine::Bytes der;
};

// The first block whose label is one of `labels`. Throws FormatError naming `argName` when there
// is none (saying which label was found instead), when its END line is missing or mismatched, or
// when the body is not valid Base64.
[[nodiscard]] PemBlock DecodePem(std::string_view text, std::initializer_list<std::string_view> labels,
                                 std::string_view argName);

}  // namespace security
