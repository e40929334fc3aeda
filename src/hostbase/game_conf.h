#pragma once
// The static build configuration read during boot, by the script loaders, the protected
// preferences and the web cache.

#include <string>
#include <vector>

namespace Vesperin {

struct GameConf {
  static inline const std::string LUA_TEMP_PATH = "__lua_dir__/";
  static inline const std::vector<std::string> PACK_INCLUDE_LUA = {"Vesperin/lua/", "Game/lua/"};
  static inline const std::vector<std::string> PACK_EXCLUED_LUA = {};
  static bool ResEnc;  // cached web bodies stored AES-encrypted; a build setting, false by default
  static inline const std::string AB_PATH = "Assets/ABs/";

  // MD5 of the built-in pass phrase as 32 lowercase hex digits; computed on every read.
  [[nodiscard]] static std::string EncryptPassword();
};

}  // namespace Vesperin
