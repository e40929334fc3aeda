#pragma once
// RSA for short texts with keys given as PEM text, PKCS#1 v1.5 encryption padding, Base64
// ciphertexts. Keys are 1024 or 2048 bits. Public keys: "PUBLIC KEY" (SubjectPublicKeyInfo) or
// "RSA PUBLIC KEY"; private keys: "RSA PRIVATE KEY" (PKCS#1) or "PRIVATE KEY" (PKCS#8). The DER is
// parsed by OpenSSL, so a damaged or foreign key is a security::FormatError, never wrong numbers.
// Every error reaches the caller; the key object is released on every path. Thread-safe.

#include <string>
#include <string_view>

#include "engine/core/bytes.h"
#include "engine/data/base64.h"
#include "security/digest.h"
#include "security/errors.h"

// Big-endian unsigned integers; the modulus has the key's byte length, the exponent no leading zeros.
struct RSAPublicParameters {
  engine::Bytes modulus;
  engine::Bytes publicExponent;
};

// The modulus and the private exponent have the key's byte length, the primes, the CRT exponents
// and the coefficient half of it (left-padded with zeros).
struct RSAPrivateParameters {
  engine::Bytes modulus;
  engine::Bytes publicExponent;
  engine::Bytes privateExponent;
  engine::Bytes prime1;
  engine::Bytes prime2;
  engine::Bytes exponent1;
  engine::Bytes exponent2;
  engine::Bytes coefficient;
};

class RSAHelper {
 public:
  RSAHelper() = delete;

  // Base64 of the encryption of the value's UTF-8 bytes.
  [[nodiscard]] static std::string Encrypt(std::string_view value, std::string_view pemPublicKey);
  // The decrypted bytes as a UTF-8 string.
  [[nodiscard]] static std::string Decrypt(std::string_view encryptedData, std::string_view pemPrivateKey);

  // An empty text throws security::ArgumentError("pemFileConent", "This arg cann't be empty.").
  [[nodiscard]] static RSAPublicParameters ConvertFromPemPublicKey(std::string_view pem);
  [[nodiscard]] static RSAPrivateParameters ConvertFromPemPrivateKey(std::string_view pem);

  [[nodiscard]] static std::string Base64Encode(engine::ByteSpan bytes) { return engine::Base64Encode(bytes); }
  [[nodiscard]] static engine::Bytes Base64Decode(std::string_view text) {
    return security::FromBase64OrThrow(text, "text");
  }
};
