// Base64 decoding: never crashes; an accepted text is the canonical encoding of its bytes (white
// space aside), the strict mode accepts exactly the accepted texts without white space, and any
// bytes survive an encode and decode.
#include <cstdlib>

#include "engine/data/base64.h"
#include "security/digest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const security::Decoded d = security::FromBase64(text);
  if (d.Ok()) {
    std::string compact;
    for (char c : text)
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') compact += c;
    if (engine::Base64Encode(d.bytes) != compact) std::abort();
  } else if (!d.bytes.empty()) {
    std::abort();
  }
  const engine::Base64Decoded strict = engine::Base64TryDecode(text);
  const bool spaced = text.find_first_of(" \t\r\n\f\v") != std::string_view::npos;
  if (strict.Ok() != (d.Ok() && !spaced)) std::abort();
  if (strict.Ok() && strict.bytes != d.bytes) std::abort();
  const engine::Bytes raw(data, data + size);
  const security::Decoded back = security::FromBase64(engine::Base64Encode(raw));
  if (!back.Ok() || back.bytes != raw) std::abort();
  return 0;
}
