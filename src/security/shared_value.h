#pragma once
// PlayerPrefs' operations and protection over a map held in memory only, for the life of the
// process, so values shared by the scripts and the host do not sit in memory in the clear. Keys
// and values are sealed with the same key text as PlayerPrefs but live in their own map, so the
// two never see each other's entries. Not locked: main thread.

#include <string>
#include <string_view>

namespace Vesperin {

class SharedValue {
 public:
  SharedValue() = delete;

  // The same key text as PlayerPrefs::EncryptPassword().
  [[nodiscard]] static std::string EncryptPassword();
  [[nodiscard]] static std::string ConvertKey(std::string_view key);

  [[nodiscard]] static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();

  static void SetInt(std::string_view key, int value);
  [[nodiscard]] static int GetInt(std::string_view key, int defaultValue = 0);
  static void SetFloat(std::string_view key, float value);
  [[nodiscard]] static float GetFloat(std::string_view key, float defaultValue = 0.0f);
  static void SetString(std::string_view key, std::string_view value);
  [[nodiscard]] static std::string GetString(std::string_view key, std::string_view defaultValue = {});
};

}  // namespace Vesperin
