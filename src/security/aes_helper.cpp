/*
 * Encrypts and decrypts byte buffers with AES in ECB mode through OpenSSL's EVP interface, the key
 * length choosing between 128, 192 and 256 bits. The static AESHelper functions go through Run,
 * which sets up a fresh context for each call, and differ in how they take keys and report errors.
 * AesDecryptor instead keeps one context with its key loaded and decrypts buffers in place, call
 * after call. Errors start as CipherError; some AESHelper functions catch and log them, while the
 * rest let them through.
 */
#include "security/aes_helper.h"

#include <openssl/evp.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "engine/core/log.h"

namespace {

using security::CipherError;

const EVP_CIPHER* Fetch(const char* name) {
  // The null library context means OpenSSL's default one. The caller owns the returned reference;
  // CipherForKey keeps it in a static for the life of the process.
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (!c) throw CipherError(security::OpenSslErrorText(std::string("cipher ") + name + " is not available"));
  return c;
}

// Fetched once per process; the fetched objects are immutable and shared by all threads.
const EVP_CIPHER* CipherForKey(size_t keySize) {
  switch (keySize) {
    case 16: {
      // If Fetch throws, the static stays uninitialised and the next call tries again.
      static const EVP_CIPHER* c = Fetch("AES-128-ECB");
      return c;
    }
    case 24: {
      static const EVP_CIPHER* c = Fetch("AES-192-ECB");
      return c;
    }
    case 32: {
      static const EVP_CIPHER* c = Fetch("AES-256-ECB");
      return c;
    }
    default: throw CipherError("AES key must be 16, 24 or 32 bytes, got " + std::to_string(keySize));
  }
}

void CheckCiphertextSize(size_t size) {
  // Padding adds at least one byte, so even an empty plaintext encrypts to 16 bytes and an empty
  // ciphertext cannot be valid. 16 and 32 pass; 0 and 20 throw.
  if (size == 0 || size % 16 != 0)
    throw CipherError("AES ciphertext of " + std::to_string(size) +
                      " bytes is not a whole, non-zero number of 16-byte blocks");
}

engine::Bytes Run(bool encrypt, engine::ByteSpan input, engine::ByteSpan key) {
  const EVP_CIPHER* cipher = CipherForKey(key.size());
  // Only ciphertext has a size rule; plaintext may have any length, including zero.
  if (!encrypt) CheckCiphertextSize(input.size());
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // Padding is left at EVP's default, which is on: 5 bytes encrypt to 16, and 16 bytes to 32.
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher, key.data(), nullptr, encrypt ? 1 : 0, nullptr) != 1)
    throw CipherError(security::OpenSslErrorText("AES init failed"));
  // One spare block covers the most that padding can add. For 20 bytes of plaintext, 36 are
  // reserved, the update writes 16, the final step 16, and the resize trims the result to 32.
  engine::Bytes out(input.size() + 16);
  size_t written = 0;
  // EVP lengths are ints; feed very large buffers in pieces.
  constexpr size_t kChunk = size_t{1} << 30;
  // An empty input skips the loop, and the final step alone then produces the padding block. The
  // context carries partial blocks from one piece to the next.
  for (size_t off = 0; off < input.size(); off += kChunk) {
    const size_t n = std::min(kChunk, input.size() - off);
    int len = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data() + written, &len, input.data() + off, static_cast<int>(n)) != 1)
      throw CipherError(security::OpenSslErrorText("AES update failed"));
    // Advances by what was written, not by what was read; when decrypting, the last block is held
    // back until the final step.
    written += static_cast<size_t>(len);
  }
  int len = 0;
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &len) != 1)
    throw CipherError(security::OpenSslErrorText(encrypt ? "AES encryption failed" : "AES bad padding"));
  written += static_cast<size_t>(len);
  out.resize(written);
  return out;
}

}  // namespace

namespace security {

struct AesDecryptor::Context {
  // May be null when allocation fails, which the AesDecryptor constructor checks; freeing null
  // does nothing.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~Context() { EVP_CIPHER_CTX_free(ctx); }
};

// Loads the key into the context once, so later calls skip that work. The copy in key_ serves
// HasKey.
AesDecryptor::AesDecryptor(engine::ByteSpan key) : key_(key.begin(), key.end()) {
  const EVP_CIPHER* cipher = CipherForKey(key.size());
  context_ = std::make_unique<Context>();
  if (!context_->ctx || EVP_CipherInit_ex2(context_->ctx, cipher, key.data(), nullptr, 0, nullptr) != 1)
    throw CipherError(security::OpenSslErrorText("AES init failed"));
}

// Defaulted here because Context is a complete type at this point, as deleting it requires.
AesDecryptor::~AesDecryptor() = default;

bool AesDecryptor::HasKey(engine::ByteSpan key) const noexcept {
  return key.size() == key_.size() && std::equal(key.begin(), key.end(), key_.begin());
}

// Each call changes the shared context, so calls on one object must not overlap. If the padding
// check fails, the earlier blocks have already been overwritten; TryDecryptInPlace tests the
// padding beforehand for that reason.
void AesDecryptor::DecryptInPlace(engine::Bytes& data) {
  CheckCiphertextSize(data.size());
  // The whole buffer goes through one update call whose length is an int, unlike Run, which works
  // in pieces.
  if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    throw CipherError("AES ciphertext of " + std::to_string(data.size()) + " bytes is too large to decrypt at once");
  EVP_CIPHER_CTX* ctx = context_->ctx;
  // Restarts the operation; the key schedule stays.
  if (EVP_CipherInit_ex2(ctx, nullptr, nullptr, nullptr, 0, nullptr) != 1)
    throw CipherError(security::OpenSslErrorText("AES init failed"));
  // EVP decrypts in place when the output is the input itself; it holds the last block back for
  // the padding check, so the final step writes into that block's own, already read, slot.
  int len = 0;
  if (EVP_CipherUpdate(ctx, data.data(), &len, data.data(), static_cast<int>(data.size())) != 1)
    throw CipherError(security::OpenSslErrorText("AES update failed"));
  // For 48 bytes the update writes 32 and the final step 0 to 15 more at offset 32, so the buffer
  // shrinks to between 32 and 47.
  size_t written = static_cast<size_t>(len);
  if (EVP_CipherFinal_ex(ctx, data.data() + written, &len) != 1)
    throw CipherError(security::OpenSslErrorText("AES bad padding"));
  data.resize(written + static_cast<size_t>(len));
}

// Returns the error text, or nullopt on success. When text is returned, data is unchanged.
std::optional<std::string> AesDecryptor::TryDecryptInPlace(engine::Bytes& data) {
  try {
    // Must come before the copy, since stepping back 16 bytes from the end needs at least one
    // block.
    CheckCiphertextSize(data.size());
    // ECB: the padding lies in the last block alone, so it can be checked on a copy first.
    engine::Bytes last(data.end() - 16, data.end());
    DecryptInPlace(last);
  } catch (const CipherError& e) {
    return std::string(e.what());
  }
  // Outside the try block, so a CipherError raised here, for example for a buffer longer than an
  // int can count, reaches the caller as an exception.
  DecryptInPlace(data);
  return std::nullopt;
}

}  // namespace security

// ECB takes no IV, so the third argument has no influence on the result.
engine::Bytes AESHelper::EncryptBytes(engine::ByteSpan input, engine::ByteSpan key, engine::ByteSpan) {
  return Run(true, input, key);
}

engine::Bytes AESHelper::DecryptBytes(engine::ByteSpan input, engine::ByteSpan key, engine::ByteSpan) {
  return Run(false, input, key);
}

// Both the input and the result are hex text; only the key is raw bytes here.
std::string AESHelper::EncryptHexStrings(std::string_view input, engine::ByteSpan key, engine::ByteSpan ivBytes) {
  return ByteArrayToHexString(EncryptBytes(security::FromHexOrThrow(input, "input"), key, ivBytes));
}

std::string AESHelper::DecryptHexStrings(std::string_view input, engine::ByteSpan key, engine::ByteSpan ivBytes) {
  return ByteArrayToHexString(DecryptBytes(security::FromHexOrThrow(input, "input"), key, ivBytes));
}

std::string AESHelper::EncryptHexStrings(std::string_view input, std::string_view key, std::string_view ivHex) {
  const engine::Bytes k = security::FromHexOrThrow(key, "key");
  const engine::Bytes v = security::FromHexOrThrow(ivHex, "iv");
  // The explicit spans select the overload with a byte key. The key is hex in this form, so 32
  // digits make a 16-byte key.
  return EncryptHexStrings(input, engine::ByteSpan(k), engine::ByteSpan(v));
}

std::string AESHelper::DecryptHexStrings(std::string_view input, std::string_view key, std::string_view ivHex) {
  const engine::Bytes k = security::FromHexOrThrow(key, "key");
  const engine::Bytes v = security::FromHexOrThrow(ivHex, "iv");
  return DecryptHexStrings(input, engine::ByteSpan(k), engine::ByteSpan(v));
}

engine::Bytes AESHelper::HexStringToByteArray(std::string_view hex) { return security::FromHexOrThrow(hex, "hex"); }

std::string AESHelper::ByteArrayToHexString(engine::ByteSpan bytes) { return security::ToHex(bytes); }

// Uses the characters of the key as its bytes, without hex decoding: a 32-character key selects
// AES-256 even if it looks like hex. Failures are logged and give nullopt.
std::optional<engine::Bytes> AESHelper::Encrypt(std::string_view key, engine::ByteSpan data) {
  try {
    return Run(true, data, engine::AsSpan(key));
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("[AESHelper] Encrypt failed: ") + e.what());
    return std::nullopt;
  }
}

engine::Bytes AESHelper::Decrpyt(std::string_view key, engine::ByteSpan data) {
  try {
    return Run(false, data, engine::AsSpan(key));
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("[AESHelper] Decrpyt failed: ") + e.what());
    // On failure the caller gets a copy of the input, where Encrypt would return nullopt.
    return engine::Bytes(data.begin(), data.end());
  }
}

std::optional<engine::Bytes> AESHelper::EncryptString(std::string_view key, std::string_view value) {
  return Encrypt(key, engine::AsSpan(value));
}

engine::Bytes AESHelper::DecrpytString(std::string_view key, std::string_view value) {
  return Decrpyt(key, engine::AsSpan(value));
}
