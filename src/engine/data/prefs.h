#pragma once
// The engine's preference store: string, int and float entries in one file in the persistent
// data directory. Main thread only. Writes stay in memory until Save(), which writes atomically
// (temporary file, flush, rename), so a crash never leaves a half-written store. A damaged store
// file is logged, moved aside (never overwritten) and treated as empty. Open also removes the
// temporary files of saves that were killed before their rename.
// Until Open is called the store lives in memory only: reads and writes work, Save() cannot
// write anything, and the first use logs one warning. The file format is in prefs_file.h.

#include <string>

namespace engine {

class Prefs {
 public:
  // Points the store at `filePath` and loads it (drops unsaved entries of a previous file).
  static void Open(const std::string& filePath);
  // The file in use; empty until Open (there is no default location).
  [[nodiscard]] static std::string FilePath();
  // Forgets the file and every entry without saving; the store is back to its state before Open.
  static void Close();

  [[nodiscard]] static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();
  static void Save();

  static void SetString(const std::string& key, const std::string& value);
  [[nodiscard]] static std::string GetString(const std::string& key, const std::string& defaultValue = {});
  static void SetInt(const std::string& key, int value);
  [[nodiscard]] static int GetInt(const std::string& key, int defaultValue = 0);
  static void SetFloat(const std::string& key, float value);
  [[nodiscard]] static float GetFloat(const std::string& key, float defaultValue = 0.0f);
};

}  // namespace engine
