#pragma once
// The protected preference store over the engine's store: every key and value is AES-encrypted
// with EncryptPassword() and written as uppercase hexadecimal, so the store's files show neither
// names nor contents. Every value is a string entry underneath. Writes stay in memory until Save().
// Main thread only (the engine's store requires it).

#include <optional>
#include <string>
#include <string_view>

namespace Vesperin {

class PlayerPrefs {
 public:
  PlayerPrefs() = delete;

  // GameConf's EncryptPassword, or the built-in fallback phrase should that ever be empty.
  [[nodiscard]] static std::string EncryptPassword();
  [[nodiscard]] static std::string ConvertKey(std::string_view key);

  [[nodiscard]] static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  // Removes every entry of the engine's store, also those not written through this class.
  static void DeleteAll();
  static void Save();

  static void SetInt(std::string_view key, int value);
  // `defaultValue` when the key is absent or its text is not a 32-bit integer.
  [[nodiscard]] static int GetInt(std::string_view key, int defaultValue = 0);
  static void SetFloat(std::string_view key, float value);
  [[nodiscard]] static float GetFloat(std::string_view key, float defaultValue = 0.0f);
  static void SetString(std::string_view key, std::string_view value);
  // A stored text that is not hexadecimal throws security::FormatError.
  [[nodiscard]] static std::string GetString(std::string_view key, std::string_view defaultValue = {});
};

namespace detail {

// The typed entries PlayerPrefs and SharedValue both keep, each over its own store: keys and
// values sealed with PlayerPrefs::EncryptPassword(), numbers kept as their text. `find` and `put`
// reach the store with a sealed key and value.
struct SealedEntries {
  std::optional<std::string> (*find)(const std::string& sealedKey);
  void (*put)(const std::string& sealedKey, std::string sealedValue);

  [[nodiscard]] std::optional<std::string> Read(std::string_view key) const;
  void Write(std::string_view key, std::string_view text) const;
  void SetInt(std::string_view key, int value) const;
  [[nodiscard]] int GetInt(std::string_view key, int defaultValue) const;
  void SetFloat(std::string_view key, float value) const;
  [[nodiscard]] float GetFloat(std::string_view key, float defaultValue) const;
  [[nodiscard]] std::string GetString(std::string_view key, std::string_view defaultValue) const;
};

}  // namespace detail

}  // namespace Vesperin
