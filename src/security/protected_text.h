#pragma once
// The protection shared by PlayerPrefs and SharedValue: keys and values are AES-encrypted with the
// key text and written as uppercase hexadecimal. Keys map deterministically (ECB), so the same key
// always lands in the same entry. Numbers are stored as text that reads back to the same value:
// decimal for integers, the shortest round-trip form (std::to_chars) for floats.

#include <optional>
#include <string>
#include <string_view>

namespace security {

class ProtectedText {
 public:
  // `keyText` is the AES key text (its bytes are the key).
  explicit ProtectedText(std::string keyText) : keyText_(std::move(keyText)) {}

  // Throws CipherError when the key text is not a valid AES key (a broken build setting).
  [[nodiscard]] std::string Seal(std::string_view plain) const;
  // Hex-decodes (a malformed text throws FormatError naming "value") and decrypts; a text that
  // does not decrypt comes back as its decoded bytes, as AESHelper::Decrpyt does.
  [[nodiscard]] std::string Open(std::string_view sealed) const;

 private:
  std::string keyText_;
};

[[nodiscard]] std::string FormatInt(int value);
[[nodiscard]] std::string FormatFloat(float value);
// Optional white space around, optional sign; nothing when the text is not a number of the type.
[[nodiscard]] std::optional<int> ParseInt(std::string_view text);
[[nodiscard]] std::optional<float> ParseFloat(std::string_view text);

}  // namespace security
