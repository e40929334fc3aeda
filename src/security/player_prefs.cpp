/*
 * Stores typed preferences in the engine's store as sealed text. A setter turns its value into
 * text, seals key and text, and hands both to the engine through the function pointers in
 * kEntries; a getter seals the key again, looks it up, opens the text and parses it. HasKey and
 * DeleteKey bypass kEntries and go to the engine with ConvertKey, so that method must produce the
 * same sealed key as Read and Write do.
 */
#include "security/player_prefs.h"

#include <optional>

#include "engine/data/prefs.h"
#include "hostbase/game_conf.h"
#include "security/protected_text.h"
#include "sharedvalue_passphrase.h"

namespace Vesperin {
namespace {

// Built anew for each operation, so the key text is asked for each time. Entries sealed under a
// different key text are not found, because their sealed keys differ.
security::ProtectedText Codec() { return security::ProtectedText(PlayerPrefs::EncryptPassword()); }

// Asking HasKey first keeps an absent entry apart from one that holds an empty string.
std::optional<std::string> FindInPrefs(const std::string& sealedKey) {
  if (!engine::Prefs::HasKey(sealedKey)) return std::nullopt;
  return engine::Prefs::GetString(sealedKey);
}

void PutInPrefs(const std::string& sealedKey, std::string sealedValue) {
  engine::Prefs::SetString(sealedKey, sealedValue);
}

// Holds just two function addresses, so it is constant-initialized and ready even for static
// initializers in other source files.
const detail::SealedEntries kEntries{&FindInPrefs, &PutInPrefs};

}  // namespace

namespace detail {

// Nothing is returned only when the entry is absent; a stored text that is not hexadecimal throws
// out of Open instead, and so out of the typed getters too.
std::optional<std::string> SealedEntries::Read(std::string_view key) const {
  const security::ProtectedText codec = Codec();
  std::optional<std::string> stored = find(codec.Seal(key));
  if (!stored) return std::nullopt;
  return codec.Open(*stored);
}

void SealedEntries::Write(std::string_view key, std::string_view text) const {
  const security::ProtectedText codec = Codec();
  put(codec.Seal(key), codec.Seal(text));
}

void SealedEntries::SetInt(std::string_view key, int value) const { Write(key, security::FormatInt(value)); }

// The whole text must be an integer. After SetFloat with 2.0f the text is "2" and this returns 2;
// after 1.5f it is "1.5" and the default comes back.
int SealedEntries::GetInt(std::string_view key, int defaultValue) const {
  const std::optional<std::string> text = Read(key);
  if (!text) return defaultValue;
  return security::ParseInt(*text).value_or(defaultValue);
}

void SealedEntries::SetFloat(std::string_view key, float value) const { Write(key, security::FormatFloat(value)); }

float SealedEntries::GetFloat(std::string_view key, float defaultValue) const {
  const std::optional<std::string> text = Read(key);
  if (!text) return defaultValue;
  return security::ParseFloat(*text).value_or(defaultValue);
}

std::string SealedEntries::GetString(std::string_view key, std::string_view defaultValue) const {
  std::optional<std::string> text = Read(key);
  return text ? std::move(*text) : std::string(defaultValue);
}

}  // namespace detail

// Changing either source of this text makes the entries already stored unreachable, since their
// keys were sealed with the former one.
std::string PlayerPrefs::EncryptPassword() {
  std::string text = GameConf::EncryptPassword();
  return text.empty() ? std::string(VESPERIN_SHAREDVALUE_PASSPHRASE) : text;
}

std::string PlayerPrefs::ConvertKey(std::string_view key) { return Codec().Seal(key); }

// Tells only that an entry exists, not that its value opens or parses as a given type.
bool PlayerPrefs::HasKey(std::string_view key) { return engine::Prefs::HasKey(ConvertKey(key)); }

void PlayerPrefs::DeleteKey(std::string_view key) { engine::Prefs::DeleteKey(ConvertKey(key)); }

void PlayerPrefs::DeleteAll() { engine::Prefs::DeleteAll(); }

void PlayerPrefs::Save() { engine::Prefs::Save(); }

void PlayerPrefs::SetInt(std::string_view key, int value) { kEntries.SetInt(key, value); }

int PlayerPrefs::GetInt(std::string_view key, int defaultValue) { return kEntries.GetInt(key, defaultValue); }

void PlayerPrefs::SetFloat(std::string_view key, float value) { kEntries.SetFloat(key, value); }

float PlayerPrefs::GetFloat(std::string_view key, float defaultValue) { return kEntries.GetFloat(key, defaultValue); }

void PlayerPrefs::SetString(std::string_view key, std::string_view value) { kEntries.Write(key, value); }

std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
  return kEntries.GetString(key, defaultValue);
}

}  // namespace Vesperin
