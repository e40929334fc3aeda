// PEM key import: any text either gives a key of a supported size or throws one of our errors.
#include <cstdlib>

#include "security/pem.h"
#include "security/rsa_helper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const RSAPublicParameters p = RSAHelper::ConvertFromPemPublicKey(text);
    if (p.modulus.size() != 128 && p.modulus.size() != 256) std::abort();
  } catch (const security::ArgumentError&) {
  } catch (const security::CipherError&) {
  }
  try {
    const RSAPrivateParameters p = RSAHelper::ConvertFromPemPrivateKey(text);
    if (p.prime1.size() * 2 != p.modulus.size()) std::abort();
  } catch (const security::ArgumentError&) {
  } catch (const security::CipherError&) {
  }
  try {
    (void)security::DecodePem(text, {"PUBLIC KEY", "RSA PRIVATE KEY"}, "pem");
  } catch (const security::FormatError&) {
  }
  return 0;
}
