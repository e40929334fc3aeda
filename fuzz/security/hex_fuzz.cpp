// Hex decoding: never crashes; whatever decodes encodes back to the same text, in either case.
#include <cstdlib>

#include "security/digest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const security::Decoded d = security::FromHex(text);
  if (d.Ok()) {
    std::string lower(text);
    // Only A to F are folded, since ToHex writes lower case by default: "0A" must come back as
    // "0a".
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    if (security::ToHex(d.bytes) != lower) std::abort();
    // Two digits make one byte, so a text of odd length must not decode.
    if (d.bytes.size() * 2 != size) std::abort();
  } else if (!d.bytes.empty() || (d.error == security::DecodeError::BadCharacter && d.position >= size)) {
    std::abort();
  }
  const engine::ByteSpan raw(data, size);
  // This decodes upper-case digits on every run, even when the input is no hex text.
  if (security::FromHex(security::ToHex(raw, security::HexCase::Upper)).bytes != engine::Bytes(data, data + size))
    std::abort();
  return 0;
}
