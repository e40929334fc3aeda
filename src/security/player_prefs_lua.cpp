// Script face of the protected preference store. Defaults may be left out, as in the host API.
// EncryptPassword is the key text, as GameConf offers it (a game may need it to read what it
// sealed elsewhere).

#include <optional>
#include <string_view>

#include "script/bind.h"
#include "security/player_prefs.h"

namespace {

using Vesperin::PlayerPrefs;

script::Registrar reg([] {
  script::Bind<PlayerPrefs>("Vesperin.PlayerPrefs")
      .StaticProperty("EncryptPassword", &PlayerPrefs::EncryptPassword)
      .Static("ConvertKey", &PlayerPrefs::ConvertKey)
      .Static("HasKey", &PlayerPrefs::HasKey)
      .Static("DeleteKey", &PlayerPrefs::DeleteKey)
      .Static("DeleteAll", &PlayerPrefs::DeleteAll)
      .Static("Save", &PlayerPrefs::Save)
      .Static("SetInt", &PlayerPrefs::SetInt)
      .Static("GetInt",
              [](std::string_view key, std::optional<int> defaultValue) {
                return PlayerPrefs::GetInt(key, defaultValue.value_or(0));
              })
      .Static("SetFloat", &PlayerPrefs::SetFloat)
      .Static("GetFloat",
              [](std::string_view key, std::optional<float> defaultValue) {
                return PlayerPrefs::GetFloat(key, defaultValue.value_or(0.0f));
              })
      .Static("SetString", &PlayerPrefs::SetString)
      .Static("GetString",
              [](std::string_view key, std::optional<std::string_view> defaultValue) {
                return PlayerPrefs::GetString(key, defaultValue.value_or(std::string_view{}));
              });
});

}  // namespace
