/*
 * Turns plain text into hexadecimal AES ciphertext and back, and converts numbers to and from the
 * plain text that gets sealed. Seal encrypts and then hex-encodes; Open undoes the two steps in
 * reverse order with the same key text. The number functions keep no state and report unusable
 * text as an empty optional, leaving the choice of a default to the caller.
 */
#include "security/protected_text.h"

#include <charconv>
#include <limits>

#include "engine/core/ascii.h"
#include "security/aes_helper.h"
#include "security/digest.h"
#include "security/errors.h"

namespace security {
namespace {

std::string_view Trim(std::string_view s) { return engine::ascii::Trim(s); }

}  // namespace

std::string ProtectedText::Seal(std::string_view plain) const {
  std::optional<engine::Bytes> sealed = AESHelper::EncryptString(keyText_, plain);
  if (!sealed) throw CipherError("the protected store's key text is not a valid AES key");
  return ToHex(*sealed, HexCase::Upper);
}

std::string ProtectedText::Open(std::string_view sealed) const {
  const engine::Bytes bytes = FromHexOrThrow(sealed, "value");
  const engine::Bytes plain = AESHelper::Decrpyt(keyText_, bytes);
  return std::string(plain.begin(), plain.end());
}

std::string FormatInt(int value) { return std::to_string(value); }

// 0.1f becomes "0.1". The buffer has ample room for the shortest form of any float; a failed
// conversion would give an empty text, which ParseFloat rejects.
std::string FormatFloat(float value) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, ec == std::errc{} ? end : buf);
}

std::optional<int> ParseInt(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars accepts a minus of its own, so without this test "--5" would be read as a number.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  // Parsed in a wider type because the magnitude of the smallest int, 2147483648, does not fit an
  // int; the range is checked once the sign is applied.
  long long magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  const long long v = negative ? -magnitude : magnitude;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<float> ParseFloat(std::string_view text) {
  text = Trim(text);
  // from_chars reads a leading minus but not a plus, so only the plus is removed here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  float v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace security
