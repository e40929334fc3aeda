#include "security/shared_value.h"

#include <optional>
#include <unordered_map>

#include "host/game_conf.h"
#include "security/protected_text.h"
#include "sharedvalue_passphrase.h"

namespace Vesperin {
namespace {

// Sealed key -> sealed value; created on first use, never written anywhere.
std::unordered_map<std::string, std::string>& Map() {
  static std::unordered_map<std::string, std::string> map;
  return map;
}

security::ProtectedText Codec() { return security::ProtectedText(SharedValue::EncryptPassword()); }

std::optional<std::string> Read(std::string_view key) {
  const security::ProtectedText codec = Codec();
  const auto it = Map().find(codec.Seal(key));
  if (it == Map().end()) return std::nullopt;
  return codec.Open(it->second);
}

void Write(std::string_view key, std::string_view text) {
  const security::ProtectedText codec = Codec();
  Map().insert_or_assign(codec.Seal(key), codec.Seal(text));
}

}  // namespace

std::string SharedValue::EncryptPassword() {
  std::string text = GameConf::EncryptPassword();
  return text.empty() ? std::string(VESPERIN_SHAREDVALUE_PASSPHRASE) : text;
}

std::string SharedValue::ConvertKey(std::string_view key) { return Codec().Seal(key); }

bool SharedValue::HasKey(std::string_view key) { return Map().contains(ConvertKey(key)); }

void SharedValue::DeleteKey(std::string_view key) { Map().erase(ConvertKey(key)); }

void SharedValue::DeleteAll() { Map().clear(); }

void SharedValue::SetInt(std::string_view key, int value) { Write(key, security::FormatInt(value)); }

int SharedValue::GetInt(std::string_view key, int defaultValue) {
  const std::optional<std::string> text = Read(key);
  if (!text) return defaultValue;
  return security::ParseInt(*text).value_or(defaultValue);
}

void SharedValue::SetFloat(std::string_view key, float value) { Write(key, security::FormatFloat(value)); }

float SharedValue::GetFloat(std::string_view key, float defaultValue) {
  const std::optional<std::string> text = Read(key);
  if (!text) return defaultValue;
  return security::ParseFloat(*text).value_or(defaultValue);
}

void SharedValue::SetString(std::string_view key, std::string_view value) { Write(key, value); }

std::string SharedValue::GetString(std::string_view key, std::string_view defaultValue) {
  std::optional<std::string> text = Read(key);
  return text ? std::move(*text) : std::string(defaultValue);
}

}  // namespace Vesperin
