// Script face of the in-memory protected values. Defaults may be left out, as in the host API.
// EncryptPassword is the key text, as GameConf offers it (a game may need it to read what it
// sealed elsewhere).

#include <optional>
#include <string_view>

#include "script/bind.h"
#include "security/shared_value.h"

namespace {

using Vesperin::SharedValue;

script::Registrar reg([] {
  script::Bind<SharedValue>("Vesperin.SharedValue")
      .StaticProperty("EncryptPassword", &SharedValue::EncryptPassword)
      .Static("ConvertKey", &SharedValue::ConvertKey)
      .Static("HasKey", &SharedValue::HasKey)
      .Static("DeleteKey", &SharedValue::DeleteKey)
      .Static("DeleteAll", &SharedValue::DeleteAll)
      .Static("SetInt", &SharedValue::SetInt)
      .Static("GetInt",
              [](std::string_view key, std::optional<int> defaultValue) {
                return SharedValue::GetInt(key, defaultValue.value_or(0));
              })
      .Static("SetFloat", &SharedValue::SetFloat)
      .Static("GetFloat",
              [](std::string_view key, std::optional<float> defaultValue) {
                return SharedValue::GetFloat(key, defaultValue.value_or(0.0f));
              })
      .Static("SetString", &SharedValue::SetString)
      .Static("GetString", [](std::string_view key, std::optional<std::string_view> defaultValue) {
        return SharedValue::GetString(key, defaultValue.value_or(std::string_view{}));
      });
});

}  // namespace
