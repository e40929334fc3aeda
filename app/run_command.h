#pragma once
// `vesperin run [GAME_DIR]`: sets the application facts, opens the preference store, points the
// built-in resources at the game, loads its scene.json and runs the loop in real time.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cli.h"
#include "game_dirs.h"

namespace app {

struct RunOptions {
  std::optional<std::filesystem::path> gameDir;  // none: the sample game installed with the program
  std::optional<int64_t> frames;
  std::optional<double> seconds;
  std::optional<std::filesystem::path> dataDir;
  std::optional<std::filesystem::path> cacheDir;
  std::string platform = "Android";
  std::string version;
  std::string appId = "com.vesperin.sample";
  bool demo = false;
  bool requireQuit = false;  // reaching a frame or time limit is a failure
};

// Exit codes of `vesperin run` besides the game's own.
inline constexpr int kExitFailure = 1;   // the scene cannot be loaded, the start-up step threw
inline constexpr int kExitUsage = 2;     // bad command line
inline constexpr int kExitNoQuit = 3;    // --require-quit and a limit was reached first

extern const char* const kRunUsage;

// The arguments after "run". Throws UsageError.
[[nodiscard]] RunOptions ParseRunOptions(int argc, char** argv);

// Runs the game; returns the process exit code. `env` gives the XDG defaults.
int RunGame(const RunOptions& options, const Environment& env);

// "run" as the command table calls it.
int RunCommand(int argc, char** argv);

}  // namespace app
