/*
 * Encrypts and decrypts short texts with RSA keys in PEM form, and splits such keys into their
 * numbers. Each operation parses its PEM text afresh through LoadPublic or LoadPrivate, which go
 * from PEM to DER to an OpenSSL key and return it only after their checks pass; no key is kept
 * between calls. The key then feeds either a padded cipher context or the Fixed and Minimal
 * exporters. Failures are thrown, and the smart pointers release the OpenSSL objects on the way
 * out.
 */
#include "security/rsa_helper.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#include "engine/data/base64.h"
#include "security/pem.h"

namespace {

using security::CipherError;
using security::FormatError;

// OpenSSL objects must go back through the free function of their own type, hence one deleter for
// each.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};
struct BnCtxFree {
  void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};
struct P8Free {
  void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

constexpr std::string_view kPemArg = "pemFileConent";

// Runs before DecodePem so that an empty text is an ArgumentError and not a FormatError about a
// missing block.
void RequireText(std::string_view pem) {
  if (pem.empty()) throw security::ArgumentError(kPemArg, "This arg cann't be empty.");
}

// Only whole RSA keys of the two supported sizes get through.
void CheckRsa(const EVP_PKEY* key, std::string_view argName) {
  // "PUBLIC KEY" and "PRIVATE KEY" blocks can also carry other kinds of key, such as elliptic
  // curve ones, so the type is tested before the size.
  if (!EVP_PKEY_is_a(key, "RSA")) throw FormatError(argName, "the key is not an RSA key");
  const int bits = EVP_PKEY_get_bits(key);
  if (bits != 1024 && bits != 2048)
    throw FormatError(argName, "RSA keys of 1024 or 2048 bits are supported, got " + std::to_string(bits));
}

// `parse` gets the address of a read pointer and the length, and returns a key that the caller
// owns, or null on failure.
template <class Parse>
Pkey ParseDer(const engine::Bytes& der, std::string_view argName, Parse parse) {
  // A separate pointer, because the d2i functions move it past the bytes they consumed. It must
  // end exactly at the end of the buffer, or the block holds something after the key.
  const unsigned char* p = der.data();
  Pkey key(parse(&p, static_cast<long>(der.size())));
  if (!key) throw FormatError(argName, security::OpenSslErrorText("the key's DER encoding is damaged"));
  if (p != der.data() + der.size()) throw FormatError(argName, "bytes after the key's DER encoding");
  return key;
}

Pkey LoadPublic(std::string_view pem, std::string_view argName) {
  RequireText(pem);
  security::PemBlock block = security::DecodePem(pem, {"PUBLIC KEY", "RSA PUBLIC KEY"}, argName);
  // The label decides the parser. A "PUBLIC KEY" structure names its own algorithm, while an "RSA
  // PUBLIC KEY" one holds only the modulus and exponent, so the RSA type has to be passed in.
  Pkey key =
      block.label == "PUBLIC KEY"
          ? ParseDer(block.der, argName, [](const unsigned char** p, long n) { return d2i_PUBKEY(nullptr, p, n); })
          : ParseDer(block.der, argName,
                     [](const unsigned char** p, long n) { return d2i_PublicKey(EVP_PKEY_RSA, nullptr, p, n); });
  CheckRsa(key.get(), argName);
  return key;
}

// Given a null BIGNUM pointer, OpenSSL allocates the number itself; the returned Bn takes
// ownership and frees it.
Bn GetBn(const EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1 || !bn)
    throw FormatError(kPemArg, security::OpenSslErrorText(std::string("the key has no ") + name));
  return Bn(bn);
}

// A flipped bit in the modulus or a prime would otherwise give a key that silently never works.
void CheckFactors(const EVP_PKEY* key, std::string_view argName) {
  Bn n = GetBn(key, OSSL_PKEY_PARAM_RSA_N);
  Bn p = GetBn(key, OSSL_PKEY_PARAM_RSA_FACTOR1);
  Bn q = GetBn(key, OSSL_PKEY_PARAM_RSA_FACTOR2);
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  Bn pq(BN_new());
  // Recomputes the modulus from the primes: 3 and 11 would have to come with 33. The context
  // supplies scratch space for the multiplication.
  if (!ctx || !pq || BN_mul(pq.get(), p.get(), q.get(), ctx.get()) != 1)
    throw CipherError(security::OpenSslErrorText("big number arithmetic failed"));
  if (BN_cmp(pq.get(), n.get()) != 0) throw FormatError(argName, "the key's primes do not match its modulus");
}

Pkey LoadPrivate(std::string_view pem, std::string_view argName) {
  RequireText(pem);
  security::PemBlock block = security::DecodePem(pem, {"RSA PRIVATE KEY", "PRIVATE KEY"}, argName);
  Pkey key;
  if (block.label == "RSA PRIVATE KEY") {
    key = ParseDer(block.der, argName,
                   [](const unsigned char** p, long n) { return d2i_PrivateKey(EVP_PKEY_RSA, nullptr, p, n); });
  } else {
    // PKCS#8 takes two steps: the wrapper is parsed first, then the key inside is extracted. Null
    // from either step becomes the FormatError in ParseDer, and the wrapper is freed when the
    // lambda returns.
    key = ParseDer(block.der, argName, [](const unsigned char** p, long n) -> EVP_PKEY* {
      std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, p, n));
      return info ? EVP_PKCS82PKEY(info.get()) : nullptr;
    });
  }
  // The type check must come first, since CheckFactors reads parameters that only an RSA key has.
  CheckRsa(key.get(), argName);
  CheckFactors(key.get(), argName);
  return key;
}

// Big-endian export to exactly `width` bytes. A BIGNUM drops leading zeros, so a 255-byte private
// exponent of a 2048-bit key gets one zero byte in front. The length is tested beforehand because
// BN_bn2binpad fails on a number wider than the buffer.
engine::Bytes Fixed(const EVP_PKEY* key, const char* name, int width) {
  Bn bn = GetBn(key, name);
  if (BN_num_bytes(bn.get()) > width) throw FormatError(kPemArg, std::string("the key's ") + name + " is too long");
  engine::Bytes out(static_cast<size_t>(width));
  BN_bn2binpad(bn.get(), out.data(), width);
  return out;
}

// Export without padding: 65537 becomes the three bytes 01 00 01.
engine::Bytes Minimal(const EVP_PKEY* key, const char* name) {
  Bn bn = GetBn(key, name);
  engine::Bytes out(static_cast<size_t>(BN_num_bytes(bn.get())));
  BN_bn2bin(bn.get(), out.data());
  return out;
}

// The operation has to be initialized before the padding is set, because the padding setting
// applies to the operation in progress. Encrypt and Decrypt share this so that both use the same
// padding.
std::unique_ptr<EVP_PKEY_CTX, CtxFree> PaddedContext(EVP_PKEY* key, bool encrypt) {
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx || (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
    throw CipherError(security::OpenSslErrorText("RSA init failed"));
  return ctx;
}

}  // namespace

std::string RSAHelper::Encrypt(std::string_view value, std::string_view pemPublicKey) {
  Pkey key = LoadPublic(pemPublicKey, "pemPublicKey");
  auto ctx = PaddedContext(key.get(), true);
  const auto* in = reinterpret_cast<const unsigned char*>(value.data());
  // PKCS#1 v1.5 padding takes at least 11 bytes, leaving 117 for a 1024-bit key and 245 for a
  // 2048-bit one. CheckRsa has excluded smaller keys, so the subtraction cannot wrap.
  const size_t limit = static_cast<size_t>(EVP_PKEY_get_size(key.get())) - 11;
  if (value.size() > limit)
    throw CipherError("RSA message of " + std::to_string(value.size()) + " bytes is too long for the key (at most " +
                      std::to_string(limit) + ")");
  // The call with a null output only asks for the largest possible size; the second call encrypts
  // and sets the actual length.
  size_t outLen = 0;
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, in, value.size()) != 1)
    throw CipherError(security::OpenSslErrorText("RSA encryption failed"));
  engine::Bytes out(outLen);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &outLen, in, value.size()) != 1)
    throw CipherError(security::OpenSslErrorText("RSA encryption failed"));
  out.resize(outLen);
  return engine::Base64Encode(out);
}

std::string RSAHelper::Decrypt(std::string_view encryptedData, std::string_view pemPrivateKey) {
  Pkey key = LoadPrivate(pemPrivateKey, "pemPrivateKey");
  const engine::Bytes data = security::FromBase64OrThrow(encryptedData, "encryptedData");
  const size_t size = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
  // An RSA ciphertext is as long as the modulus, 128 or 256 bytes here, so any other length is
  // refused before decryption starts.
  if (data.size() != size)
    throw CipherError("RSA ciphertext of " + std::to_string(data.size()) + " bytes does not match the " +
                      std::to_string(size) + "-byte key");
  auto ctx = PaddedContext(key.get(), false);
  size_t outLen = 0;
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &outLen, data.data(), data.size()) != 1)
    throw CipherError(security::OpenSslErrorText("RSA decryption failed"));
  std::string out(outLen, '\0');
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen, data.data(), data.size()) != 1)
    throw CipherError(security::OpenSslErrorText("RSA decryption failed"));
  // The size query gave an upper bound, and the real length is known only once the padding is
  // removed. Without this cut the text would end in zero bytes.
  out.resize(outLen);
  return out;
}

RSAPublicParameters RSAHelper::ConvertFromPemPublicKey(std::string_view pem) {
  Pkey key = LoadPublic(pem, kPemArg);
  const int width = EVP_PKEY_get_size(key.get());
  return RSAPublicParameters{Fixed(key.get(), OSSL_PKEY_PARAM_RSA_N, width), Minimal(key.get(), OSSL_PKEY_PARAM_RSA_E)};
}

RSAPrivateParameters RSAHelper::ConvertFromPemPrivateKey(std::string_view pem) {
  Pkey key = LoadPrivate(pem, kPemArg);
  const int width = EVP_PKEY_get_size(key.get());
  // For a 2048-bit key, 256 and 128 bytes. A key with primes of unequal length can pass
  // LoadPrivate and still throw here, when the longer prime does not fit in half the width.
  const int half = width / 2;
  const EVP_PKEY* k = key.get();
  // The values must follow the member order of RSAPrivateParameters; the members share one type,
  // so a swap would compile unnoticed.
  return RSAPrivateParameters{
      Fixed(k, OSSL_PKEY_PARAM_RSA_N, width),        Minimal(k, OSSL_PKEY_PARAM_RSA_E),
      Fixed(k, OSSL_PKEY_PARAM_RSA_D, width),        Fixed(k, OSSL_PKEY_PARAM_RSA_FACTOR1, half),
      Fixed(k, OSSL_PKEY_PARAM_RSA_FACTOR2, half),   Fixed(k, OSSL_PKEY_PARAM_RSA_EXPONENT1, half),
      Fixed(k, OSSL_PKEY_PARAM_RSA_EXPONENT2, half), Fixed(k, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, half)};
}
