#pragma once
// Where a run of the host keeps its files: the game folder, the persistent data and temporary
// cache directories (XDG locations per application identifier unless given), and the device's
// stable identifier. Pure path logic apart from DeviceIdentifier, so it is easy to test.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app {

// The environment variables the defaults read, passed in so tests need not touch the process's.
struct Environment {
  std::optional<std::string> home;
  std::optional<std::string> xdgDataHome;
  std::optional<std::string> xdgCacheHome;

  static Environment FromProcess();
};

// An application identifier becomes one path component: letters, digits, '.', '-', '_', not
// starting with '.', at most 128 characters. Returns the problem, or nothing when it is fine.
[[nodiscard]] std::optional<std::string> CheckAppId(const std::string& id);

// ($XDG_DATA_HOME or ~/.local/share)/<appId>; throws std::runtime_error without HOME either.
[[nodiscard]] std::filesystem::path DefaultDataDir(const Environment& env, const std::string& appId);
// ($XDG_CACHE_HOME or ~/.cache)/<appId>.
[[nodiscard]] std::filesystem::path DefaultCacheDir(const Environment& env, const std::string& appId);

// Candidate folders of the sample game installed with the program, in search order: next to the
// executable, ../share/vesperin/examples/sample, then the source tree's copy.
[[nodiscard]] std::vector<std::filesystem::path> SampleGameCandidates(const std::filesystem::path& exeDir,
                                                                      const std::filesystem::path& sourceDir);
// The first candidate holding a scene.json, or nothing.
[[nodiscard]] std::optional<std::filesystem::path> FindSampleGame(const std::filesystem::path& exeDir,
                                                                  const std::filesystem::path& sourceDir);

// The folder of the running executable (from /proc/self/exe), empty when unknown.
[[nodiscard]] std::filesystem::path ExecutableDir();

// The device's stable identifier: 32 lowercase hex digits kept in <dataDir>/device-id. A missing
// or damaged file gets a fresh random identifier (written atomically); throws when the file
// cannot be written.
[[nodiscard]] std::string DeviceIdentifier(const std::filesystem::path& dataDir);

inline constexpr const char* kDeviceIdFile = "device-id";

}  // namespace app
