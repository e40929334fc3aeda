// Script face of AESHelper. Byte arrays are Lua strings, so the two EncryptHexStrings forms (key
// and IV as bytes, or as hexadecimal text) cannot be told apart by argument type; the IV decides:
// a 16-byte IV (such as AESHelper.iv) selects the byte form, any other IV the hex form, where it
// must be hexadecimal text (32 digits for 16 bytes). ECB ignores the IV, so it is free to serve as
// the selector. Errors of the byte and hex forms reach the script as Lua errors; Encrypt gives nil
// on failure and Decrpyt its input.

#include <string>
#include <string_view>

#include "engine/core/bytes.h"
#include "script/bind.h"
#include "security/aes_helper.h"

namespace {

using engine::AsSpan;

bool IsByteIv(std::string_view iv) { return iv.size() == AESHelper::iv.size(); }

std::string EncryptHex(std::string_view input, std::string_view key, std::string_view iv) {
  if (IsByteIv(iv)) return AESHelper::EncryptHexStrings(input, AsSpan(key), AsSpan(iv));
  return AESHelper::EncryptHexStrings(input, key, iv);
}

std::string DecryptHex(std::string_view input, std::string_view key, std::string_view iv) {
  if (IsByteIv(iv)) return AESHelper::DecryptHexStrings(input, AsSpan(key), AsSpan(iv));
  return AESHelper::DecryptHexStrings(input, key, iv);
}

script::Registrar reg([] {
  script::Bind<AESHelper>("AESHelper")
      .StaticField("iv", &AESHelper::iv)
      .Static("EncryptBytes",
              [](std::string_view input, std::string_view key, std::string_view iv) {
                return AESHelper::EncryptBytes(AsSpan(input), AsSpan(key), AsSpan(iv));
              })
      .Static("DecryptBytes",
              [](std::string_view input, std::string_view key, std::string_view iv) {
                return AESHelper::DecryptBytes(AsSpan(input), AsSpan(key), AsSpan(iv));
              })
      .Static("EncryptHexStrings", &EncryptHex)
      .Static("DecryptHexStrings", &DecryptHex)
      .Static("HexStringToByteArray", &AESHelper::HexStringToByteArray)
      .Static("ByteArrayToHexString",
              [](std::string_view bytes) { return AESHelper::ByteArrayToHexString(AsSpan(bytes)); })
      .Static("Encrypt",
              [](std::string_view key, std::string_view data) { return AESHelper::Encrypt(key, AsSpan(data)); })
      .Static("Decrpyt",
              [](std::string_view key, std::string_view data) { return AESHelper::Decrpyt(key, AsSpan(data)); })
      .Static("EncryptString", &AESHelper::EncryptString)
      .Static("DecrpytString", &AESHelper::DecrpytString)
      .Static("Base64Encode", [](std::string_view bytes) { return AESHelper::Base64Encode(AsSpan(bytes)); })
      .Static("Base64Decode", &AESHelper::Base64Decode);
});

}  // namespace
