#include "hostbase/game_conf.h"

#include <openssl/evp.h>

#include <cstdio>

#include "conf_passphrase.h"

#ifndef VESPERIN_PASSPHRASE
#error "VESPERIN_PASSPHRASE must be set by the build"
#endif
#ifndef VESPERIN_RES_ENC
#define VESPERIN_RES_ENC 0
#endif

namespace Vesperin {

bool GameConf::ResEnc = VESPERIN_RES_ENC != 0;

std::string GameConf::EncryptPassword() {
  // A digest of a built-in phrase: the same for the whole run, so made once (every script record
  // of an encrypted pack asks for it).
  static const std::string hex = [] {
    static constexpr char kPhrase[] = VESPERIN_PASSPHRASE;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(kPhrase, sizeof kPhrase - 1, digest, &len, EVP_md5(), nullptr);
    std::string out(len * 2, '0');
    for (unsigned i = 0; i < len; ++i) std::snprintf(&out[i * 2], 3, "%02x", digest[i]);
    return out;
  }();
  return hex;
}

}  // namespace Vesperin
