/*
 * Keeps sealed keys and values in memory until the process ends, with the same typed access as
 * PlayerPrefs. Typed calls go through kEntries, which formats, seals and parses around the two map
 * functions; HasKey and DeleteKey seal the key with ConvertKey and use the map directly. The map
 * is shared by all callers and has no lock, so calls must not overlap between threads.
 */
#include "security/shared_value.h"

#include <optional>
#include <unordered_map>

#include "security/player_prefs.h"

namespace Vesperin {
namespace {

// Sealed key -> sealed value; created on first use, never written anywhere.
std::unordered_map<std::string, std::string>& Map() {
  // A local static is built on the first call, so the map exists even when a static initializer
  // elsewhere uses it first.
  static std::unordered_map<std::string, std::string> map;
  return map;
}

// Returns a copy, which stays valid when the entry is later replaced or erased.
std::optional<std::string> FindInMap(const std::string& sealedKey) {
  const auto it = Map().find(sealedKey);
  if (it == Map().end()) return std::nullopt;
  return it->second;
}

void PutInMap(const std::string& sealedKey, std::string sealedValue) {
  // Overwrites an existing entry; a plain insert would keep the old value.
  Map().insert_or_assign(sealedKey, std::move(sealedValue));
}

const detail::SealedEntries kEntries{&FindInMap, &PutInMap};

}  // namespace

// The same key text as PlayerPrefs, its own map.
std::string SharedValue::EncryptPassword() { return PlayerPrefs::EncryptPassword(); }

std::string SharedValue::ConvertKey(std::string_view key) { return PlayerPrefs::ConvertKey(key); }

bool SharedValue::HasKey(std::string_view key) { return Map().contains(ConvertKey(key)); }

// Erasing an absent key does nothing.
void SharedValue::DeleteKey(std::string_view key) { Map().erase(ConvertKey(key)); }

void SharedValue::DeleteAll() { Map().clear(); }

void SharedValue::SetInt(std::string_view key, int value) { kEntries.SetInt(key, value); }

int SharedValue::GetInt(std::string_view key, int defaultValue) { return kEntries.GetInt(key, defaultValue); }

void SharedValue::SetFloat(std::string_view key, float value) { kEntries.SetFloat(key, value); }

float SharedValue::GetFloat(std::string_view key, float defaultValue) { return kEntries.GetFloat(key, defaultValue); }

void SharedValue::SetString(std::string_view key, std::string_view value) { kEntries.Write(key, value); }

std::string SharedValue::GetString(std::string_view key, std::string_view defaultValue) {
  return kEntries.GetString(key, defaultValue);
}

}  // namespace Vesperin
