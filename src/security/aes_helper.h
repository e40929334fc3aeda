#pragma once
// The system's symmetric cipher: AES in ECB mode with PKCS#7 padding; the key length (16, 24 or
// 32 bytes) picks AES-128, -192 or -256. A key text's UTF-8 bytes are the key, unchanged. The
// byte and hex forms throw security::CipherError (cipher failures) or security::FormatError (bad
// hex); Encrypt and Decrpyt catch and log instead, and Decrpyt hands back its input on failure so
// data that was never encrypted passes through. No shared mutable state: callable from any thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/bytes.h"
#include "engine/data/base64.h"
#include "security/digest.h"
#include "security/errors.h"

class AESHelper {
 public:
  AESHelper() = delete;

  // 16 zero bytes; passed where an IV is asked for, though ECB uses none.
  static inline const engine::Bytes iv = engine::Bytes(16, 0);

  [[nodiscard]] static engine::Bytes EncryptBytes(engine::ByteSpan input, engine::ByteSpan key, engine::ByteSpan iv);
  [[nodiscard]] static engine::Bytes DecryptBytes(engine::ByteSpan input, engine::ByteSpan key, engine::ByteSpan iv);

  // Hex in, lowercase hex out.
  [[nodiscard]] static std::string EncryptHexStrings(std::string_view input, engine::ByteSpan key, engine::ByteSpan iv);
  [[nodiscard]] static std::string DecryptHexStrings(std::string_view input, engine::ByteSpan key, engine::ByteSpan iv);
  // Key and IV hex-decoded first.
  [[nodiscard]] static std::string EncryptHexStrings(std::string_view input, std::string_view key, std::string_view iv);
  [[nodiscard]] static std::string DecryptHexStrings(std::string_view input, std::string_view key, std::string_view iv);

  // Two digits per byte, either case; odd length or a non-hex digit throws security::FormatError.
  [[nodiscard]] static engine::Bytes HexStringToByteArray(std::string_view hex);
  // Lowercase, no separators.
  [[nodiscard]] static std::string ByteArrayToHexString(engine::ByteSpan bytes);

  // Nothing (after an error log line) when the cipher fails.
  [[nodiscard]] static std::optional<engine::Bytes> Encrypt(std::string_view key, engine::ByteSpan data);
  // The input unchanged (after an error log line) when the cipher fails.
  [[nodiscard]] static engine::Bytes Decrpyt(std::string_view key, engine::ByteSpan data);
  [[nodiscard]] static std::optional<engine::Bytes> EncryptString(std::string_view key, std::string_view value);
  // The string's own bytes are taken as the ciphertext.
  [[nodiscard]] static engine::Bytes DecrpytString(std::string_view key, std::string_view value);

  [[nodiscard]] static std::string Base64Encode(engine::ByteSpan bytes) { return engine::Base64Encode(bytes); }
  // Malformed text throws security::FormatError.
  [[nodiscard]] static engine::Bytes Base64Decode(std::string_view text) {
    return security::FromBase64OrThrow(text, "text");
  }
};

namespace security {

// AESHelper's decryption for many buffers under one key: the cipher context and its key schedule
// are made once. One object per thread.
class AesDecryptor {
 public:
  // Throws CipherError for a key AESHelper refuses.
  explicit AesDecryptor(engine::ByteSpan key);
  ~AesDecryptor();
  AesDecryptor(const AesDecryptor&) = delete;
  AesDecryptor& operator=(const AesDecryptor&) = delete;

  [[nodiscard]] bool HasKey(engine::ByteSpan key) const noexcept;
  // Decrypts `data` where it lies and drops the padding. Throws CipherError as
  // AESHelper::DecryptBytes does, leaving `data` undefined.
  void DecryptInPlace(engine::Bytes& data);
  // As DecryptInPlace, but ciphertext that does not decrypt is left as it is (block count and
  // padding are checked before anything changes) and the reason comes back.
  [[nodiscard]] std::optional<std::string> TryDecryptInPlace(engine::Bytes& data);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  engine::Bytes key_;
};

}  // namespace security
