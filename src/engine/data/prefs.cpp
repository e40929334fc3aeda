#include "engine/data/prefs.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/core/crash_point.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/data/json.h"
#include "engine/data/prefs_file.h"

namespace engine {
namespace {

// One process-wide store, touched by the main thread only (hence no lock). Entries live in
// memory; Save() replaces the file as a whole through a temporary file in the same directory.
struct PrefsState {
  bool opened = false;
  std::string path;
  PrefsEntries entries;
  bool warnedUnopened = false;
  // Set when a damaged file could not be moved aside: saving would overwrite it.
  bool saveBlocked = false;
};

PrefsState& State() {
  static PrefsState state;
  return state;
}

PrefsState& Use() {
  assert(Log::IsMainThread() && "Prefs is main-thread only");
  PrefsState& s = State();
  if (!s.opened && !s.warnedUnopened) {
    s.warnedUnopened = true;
    Log::Warning("[Prefs] used before Open: preferences stay in memory and Save() cannot write them");
  }
  return s;
}

std::string ErrnoText() { return std::strerror(errno); }

// Moves `path` to the first free "<path>.damaged-<n>". A hard link never replaces an existing
// name, so an earlier damaged copy is never overwritten; rename is the fallback where the file
// system has no hard links.
bool MoveAside(const std::string& path, std::string& aside) {
  for (int n = 1; n < 100000; ++n) {
    aside = path + ".damaged-" + std::to_string(n);
    if (::link(path.c_str(), aside.c_str()) == 0) {
      if (::unlink(path.c_str()) != 0) {
        Log::Error("[Prefs] could not remove " + path + " after copying it to " + aside + ": " + ErrnoText());
      }
      return true;
    }
    if (errno == EEXIST) continue;
    std::error_code ec;
    if (std::filesystem::exists(aside, ec)) continue;
    if (std::rename(path.c_str(), aside.c_str()) == 0) return true;
    Log::Error("[Prefs] could not move " + path + " aside to " + aside + ": " + ErrnoText());
    return false;
  }
  return false;
}

void Load(PrefsState& s) {
  std::string text;
  try {
    auto bytes = ReadFileIfExists(s.path);
    if (!bytes) return;
    text = ToText(*bytes);
  } catch (const FileError& e) {
    Log::Error("[Prefs] could not read " + s.path + " (" + std::strerror(e.Code()) +
               "); starting empty and not saving over it");
    s.saveBlocked = true;
    return;
  }
  try {
    s.entries = PrefsFile::Parse(text);
  } catch (const JsonError& e) {
    std::string aside;
    if (MoveAside(s.path, aside)) {
      Log::Error("[Prefs] damaged preference store " + s.path + " (" + e.what() + "); moved aside to " + aside +
                 ", starting empty");
    } else {
      Log::Error("[Prefs] damaged preference store " + s.path + " (" + e.what() +
                 "); it could not be moved aside, so it will not be saved over");
      s.saveBlocked = true;
    }
    s.entries.clear();
  }
}

// Save()'s temporaries (engine/core/files.h) left by a save that was killed before its rename:
// the file they were meant to replace is intact, so they are only litter.
void RemoveKilledSaves(const std::string& path) {
  for (const auto& stale : engine::RemoveStaleTemporaries(path)) {
    if (stale.error.empty()) {
      Log::Info("[Prefs] removed the stale temporary " + stale.path);
    } else {
      Log::Error("[Prefs] could not remove the stale temporary " + stale.path + ": " + stale.error);
    }
  }
}

}  // namespace

void Prefs::Open(const std::string& filePath) {
  assert(Log::IsMainThread() && "Prefs is main-thread only");
  PrefsState& s = State();
  s.entries.clear();
  s.saveBlocked = false;
  if (filePath.empty()) {
    Log::Error("[Prefs] Open with an empty path; preferences stay in memory");
    s.opened = false;
    s.path.clear();
    return;
  }
  s.opened = true;
  s.path = filePath;
  RemoveKilledSaves(filePath);
  Load(s);
}

void Prefs::Close() {
  PrefsState& s = State();
  s = PrefsState{};
}

std::string Prefs::FilePath() { return State().path; }

bool Prefs::HasKey(const std::string& key) { return Use().entries.contains(key); }

void Prefs::DeleteKey(const std::string& key) { Use().entries.erase(key); }

void Prefs::DeleteAll() { Use().entries.clear(); }

void Prefs::Save() {
  PrefsState& s = Use();
  if (!s.opened) return;
  if (s.saveBlocked) {
    Log::Error("[Prefs] not saving over " + s.path + ", which could not be read or moved aside");
    return;
  }
  std::string text = PrefsFile::Write(s.entries);
  std::filesystem::path target(s.path);
  std::filesystem::path dir = target.parent_path();
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);

  try {
    AtomicFileWriter writer(s.path);
    writer.Write(AsSpan(text));
    writer.Finish();
    CrashPoint("prefs: temporary written");
    writer.Commit();
  } catch (const FileError& e) {
    Log::Error("[Prefs] could not save " + s.path + ": " + e.what());
  }
}

void Prefs::SetString(const std::string& key, const std::string& value) { Use().entries[key] = value; }

std::string Prefs::GetString(const std::string& key, const std::string& defaultValue) {
  const PrefsEntries& e = Use().entries;
  auto it = e.find(key);
  if (it == e.end()) return defaultValue;
  const auto* v = std::get_if<std::string>(&it->second);
  return v ? *v : defaultValue;
}

void Prefs::SetInt(const std::string& key, int value) { Use().entries[key] = value; }

int Prefs::GetInt(const std::string& key, int defaultValue) {
  const PrefsEntries& e = Use().entries;
  auto it = e.find(key);
  if (it == e.end()) return defaultValue;
  const auto* v = std::get_if<int>(&it->second);
  return v ? *v : defaultValue;
}

void Prefs::SetFloat(const std::string& key, float value) { Use().entries[key] = value; }

float Prefs::GetFloat(const std::string& key, float defaultValue) {
  const PrefsEntries& e = Use().entries;
  auto it = e.find(key);
  if (it == e.end()) return defaultValue;
  const auto* v = std::get_if<float>(&it->second);
  return v ? *v : defaultValue;
}

}  // namespace engine
