#include "security/player_prefs.h"

#include <optional>

#include "engine/data/prefs.h"
#include "host/game_conf.h"
#include "security/protected_text.h"
#include "sharedvalue_passphrase.h"

namespace Vesperin {
namespace {

security::ProtectedText Codec() { return security::ProtectedText(PlayerPrefs::EncryptPassword()); }

std::optional<std::string> Read(std::string_view key) {
  const security::ProtectedText codec = Codec();
  const std::string stored = codec.Seal(key);
  if (!engine::Prefs::HasKey(stored)) return std::nullopt;
  return codec.Open(engine::Prefs::GetString(stored));
}

void Write(std::string_view key, std::string_view text) {
  const security::ProtectedText codec = Codec();
  engine::Prefs::SetString(codec.Seal(key), codec.Seal(text));
}

}  // namespace

std::string PlayerPrefs::EncryptPassword() {
  std::string text = GameConf::EncryptPassword();
  return text.empty() ? std::string(VESPERIN_SHAREDVALUE_PASSPHRASE) : text;
}

std::string PlayerPrefs::ConvertKey(std::string_view key) { return Codec().Seal(key); }

bool PlayerPrefs::HasKey(std::string_view key) { return engine::Prefs::HasKey(ConvertKey(key)); }

void PlayerPrefs::DeleteKey(std::string_view key) { engine::Prefs::DeleteKey(ConvertKey(key)); }

void PlayerPrefs::DeleteAll() { engine::Prefs::DeleteAll(); }

void PlayerPrefs::Save() { engine::Prefs::Save(); }

void PlayerPrefs::SetInt(std::string_view key, int value) { Write(key, security::FormatInt(value)); }

int PlayerPrefs::GetInt(std::string_view key, int defaultValue) {
  const std::optional<std::string> text = Read(key);
  if (!text) return defaultValue;
  return security::ParseInt(*text).value_or(defaultValue);
}

void PlayerPrefs::SetFloat(std::string_view key, float value) { Write(key, security::FormatFloat(value)); }

float PlayerPrefs::GetFloat(std::string_view key, float defaultValue) {
  const std::optional<std::string> text = Read(key);
  if (!text) return defaultValue;
  return security::ParseFloat(*text).value_or(defaultValue);
}

void PlayerPrefs::SetString(std::string_view key, std::string_view value) { Write(key, value); }

std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
  std::optional<std::string> text = Read(key);
  return text ? std::move(*text) : std::string(defaultValue);
}

}  // namespace Vesperin
