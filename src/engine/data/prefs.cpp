#include "engine/data/prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "engine/core/crash_point.h"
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

bool ReadFile(const std::string& path, std::string& text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

void Load(PrefsState& s) {
  std::string text;
  if (!ReadFile(s.path, text)) {
    if (errno == ENOENT) return;
    Log::Error("[Prefs] could not read " + s.path + " (" + ErrnoText() + "); starting empty and not saving over it");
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

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Save()'s temporary files are "<file>.tmp-" and six characters from mkstemp. One that is still
// there when the store opens belongs to a save that was killed before its rename: the file it
// was meant to replace is intact, so the temporary is only litter.
constexpr std::string_view kTempMark = ".tmp-";
constexpr size_t kTempRandom = 6;

bool IsOwnTemporary(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + kTempMark.size() + kTempRandom) return false;
  if (!name.starts_with(base) || name.substr(base.size(), kTempMark.size()) != kTempMark) return false;
  return std::all_of(name.end() - kTempRandom, name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

void RemoveStaleTemporaries(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  const std::string base = target.filename().string();
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsOwnTemporary(name, base)) continue;
    std::error_code rm;
    if (it->is_regular_file(rm) && fs::remove(it->path(), rm)) {
      Log::Info("[Prefs] removed the stale temporary " + it->path().string());
    } else if (rm) {
      Log::Error("[Prefs] could not remove the stale temporary " + it->path().string() + ": " + rm.message());
    }
  }
}

void SyncDirectory(const std::filesystem::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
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
  RemoveStaleTemporaries(filePath);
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

  std::string temp = s.path + std::string(kTempMark) + std::string(kTempRandom, 'X');
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    Log::Error("[Prefs] could not create a temporary file for " + s.path + ": " + ErrnoText());
    return;
  }
  ::fchmod(fd, 0644);
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  std::string failure = ok ? std::string() : ErrnoText();
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = ErrnoText();
  }
  if (ok) CrashPoint("prefs: temporary written");
  if (ok && std::rename(temp.c_str(), s.path.c_str()) != 0) {
    ok = false;
    failure = ErrnoText();
  }
  if (!ok) {
    Log::Error("[Prefs] could not save " + s.path + ": " + failure);
    ::unlink(temp.c_str());
    return;
  }
  SyncDirectory(dir);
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
