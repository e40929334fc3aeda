// Script face of RSAHelper and its key parameter records (fields are big-endian byte strings).
// Every RSA failure (bad PEM, bad Base64, wrong key, message too long, padding) reaches the script
// as a Lua error carrying the helper's message.

#include <string_view>

#include "engine/core/bytes.h"
#include "script/bind.h"
#include "security/rsa_helper.h"

namespace {

script::Registrar reg([] {
  script::Bind<RSAPublicParameters>("RSAPublicParameters")
      .Constructor<>()
      .Field("modulus", &RSAPublicParameters::modulus)
      .Field("publicExponent", &RSAPublicParameters::publicExponent);

  script::Bind<RSAPrivateParameters>("RSAPrivateParameters")
      .Constructor<>()
      .Field("modulus", &RSAPrivateParameters::modulus)
      .Field("publicExponent", &RSAPrivateParameters::publicExponent)
      .Field("privateExponent", &RSAPrivateParameters::privateExponent)
      .Field("prime1", &RSAPrivateParameters::prime1)
      .Field("prime2", &RSAPrivateParameters::prime2)
      .Field("exponent1", &RSAPrivateParameters::exponent1)
      .Field("exponent2", &RSAPrivateParameters::exponent2)
      .Field("coefficient", &RSAPrivateParameters::coefficient);

  script::Bind<RSAHelper>("RSAHelper")
      .Static("Encrypt", &RSAHelper::Encrypt)
      .Static("Decrypt", &RSAHelper::Decrypt)
      .Static("ConvertFromPemPublicKey", &RSAHelper::ConvertFromPemPublicKey)
      .Static("ConvertFromPemPrivateKey", &RSAHelper::ConvertFromPemPrivateKey)
      .Static("Base64Encode", [](std::string_view bytes) { return RSAHelper::Base64Encode(engine::AsSpan(bytes)); })
      .Static("Base64Decode", &RSAHelper::Base64Decode);
});

}  // namespace
