#pragma once
// Digests and text encodings of bytes: MD5, SHA-1, hexadecimal, and the security helpers' face of
// the engine's Base64 codec. Pure functions with no shared mutable state, safe on any thread. The
// decoders are strict (they are parsers of outside input): hex takes pairs of digits in either
// case; Base64 is engine::Base64TryDecode skipping ASCII white space (line breaks of PEM bodies),
// so every accepted text has one canonical encoding.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/bytes.h"
#include "security/errors.h"

namespace security {

using Md5Digest = std::array<uint8_t, 16>;
using Sha1Digest = std::array<uint8_t, 20>;

[[nodiscard]] Md5Digest Md5(engine::ByteSpan data);
[[nodiscard]] Sha1Digest Sha1(engine::ByteSpan data);
// 32 lowercase hexadecimal digits.
[[nodiscard]] std::string Md5Hex(engine::ByteSpan data);
[[nodiscard]] inline std::string Md5Hex(std::string_view text) { return Md5Hex(engine::AsSpan(text)); }
// 40 lowercase hexadecimal digits.
[[nodiscard]] std::string Sha1Hex(engine::ByteSpan data);
// MD5 of a file's whole content, read as a stream; throws std::runtime_error naming the path when
// the file cannot be opened or read.
[[nodiscard]] std::string FileMd5Hex(const std::string& path);

enum class HexCase { Lower, Upper };
[[nodiscard]] std::string ToHex(engine::ByteSpan data, HexCase letterCase = HexCase::Lower);

enum class DecodeError { None, OddLength, BadCharacter, BadLength, BadPadding };
[[nodiscard]] std::string_view DecodeErrorText(DecodeError error) noexcept;

struct Decoded {
  engine::Bytes bytes;
  DecodeError error = DecodeError::None;
  size_t position = 0;  // offset in the text of the first offending character
  [[nodiscard]] bool Ok() const noexcept { return error == DecodeError::None; }
};

[[nodiscard]] Decoded FromHex(std::string_view text);
// Throws FormatError "<argName>: <reason>" for malformed text.
[[nodiscard]] engine::Bytes FromHexOrThrow(std::string_view text, std::string_view argName);

// White space anywhere is skipped; encode with engine::Base64Encode.
[[nodiscard]] Decoded FromBase64(std::string_view text);
[[nodiscard]] engine::Bytes FromBase64OrThrow(std::string_view text, std::string_view argName);

}  // namespace security
