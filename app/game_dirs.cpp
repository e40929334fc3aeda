/*
 * Works out where a run keeps its data and cache, finds the sample game, and keeps the device
 * identifier. The directory defaults prefer an absolute XDG base and otherwise build on HOME.
 * FindSampleGame returns the first candidate with a scene file, and DeviceIdentifier reuses a
 * stored identifier if it is well formed or else writes a new one.
 */
#include "game_dirs.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "engine/core/files.h"

namespace app {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to an empty string counts as unset.
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// XDG says relative values are invalid and must be ignored.
std::optional<fs::path> XdgBase(const std::optional<std::string>& value) {
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return fs::path(*value);
}

fs::path HomeBased(const Environment& env, const char* rest) {
  if (!env.home || env.home->empty())
    throw std::runtime_error("HOME is not set; give the directory on the command line");
  return fs::path(*env.home) / rest;
}

bool IsDeviceId(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

Environment Environment::FromProcess() { return {Env("HOME"), Env("XDG_DATA_HOME"), Env("XDG_CACHE_HOME")}; }

// The returned text completes a sentence, so a caller can put the setting's name before it, as in
// "app-id" is empty.
std::optional<std::string> CheckAppId(const std::string& id) {
  if (id.empty()) return "is empty";
  if (id.size() > 128) return "is longer than 128 characters";
  // This also rules out "." and "..", which would resolve to the base directory itself or its
  // parent.
  if (id[0] == '.') return "must not start with '.'";
  for (char c : id) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!ok) return "may hold only letters, digits, '.', '-' and '_'";
  }
  return std::nullopt;
}

fs::path DefaultDataDir(const Environment& env, const std::string& appId) {
  if (auto base = XdgBase(env.xdgDataHome)) return *base / appId;
  return HomeBased(env, ".local/share") / appId;
}

fs::path DefaultCacheDir(const Environment& env, const std::string& appId) {
  if (auto base = XdgBase(env.xdgCacheHome)) return *base / appId;
  return HomeBased(env, ".cache") / appId;
}

std::vector<fs::path> SampleGameCandidates(const fs::path& exeDir, const fs::path& sourceDir) {
  std::vector<fs::path> out;
  if (!exeDir.empty()) {
    out.push_back(exeDir / "examples" / "sample");
    // Normalising removes the "..": an executable in /usr/bin gives
    // /usr/share/vesperin/examples/sample.
    out.push_back((exeDir / ".." / "share" / "vesperin" / "examples" / "sample").lexically_normal());
  }
  if (!sourceDir.empty()) out.push_back(sourceDir / "examples" / "sample");
  return out;
}

std::optional<fs::path> FindSampleGame(const fs::path& exeDir, const fs::path& sourceDir) {
  for (const auto& c : SampleGameCandidates(exeDir, sourceDir)) {
    // With an error code, a candidate that cannot be examined is passed over instead of ending the
    // search.
    std::error_code ec;
    if (fs::is_regular_file(c / "scene.json", ec)) return c;
  }
  return std::nullopt;
}

fs::path ExecutableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // SampleGameCandidates skips its two executable-based entries when it is given this empty path.
  if (ec) return {};
  return exe.parent_path();
}

std::string DeviceIdentifier(const fs::path& dataDir) {
  const fs::path file = dataDir / kDeviceIdFile;
  {
    // The inner block closes the stream before the file is replaced below.
    std::ifstream in(file);
    std::string stored;
    if (in && std::getline(in, stored) && IsDeviceId(stored)) return stored;
  }
  std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 4; ++i) {  // 16 random bytes
    // Four words of four bytes at two digits each make the 32 digits IsDeviceId expects. The low
    // byte goes first, so 0x12345678 becomes "78563412".
    uint32_t word = rd();
    for (int j = 0; j < 4; ++j) {
      id += kHex[(word >> 4) & 0xF];
      id += kHex[word & 0xF];
      word >>= 8;
    }
  }
  // Replaced as a whole, so a crash never leaves a half-written identifier.
  engine::WriteFileAtomically(file.string(), engine::AsSpan(id + "\n"));
  return id;
}

}  // namespace app
