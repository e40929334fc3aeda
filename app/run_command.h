#pragma once
// `vesperin run [GAME_DIR]`: sets the application facts, opens the preference store, points the
// built-in resources at the game, loads its scene.json and runs the loop in real time. With
// --dev --watch the game restarts in the same process whenever one of its files changes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cli.h"
#include "game_dirs.h"

namespace app {

enum class ConsoleLevel { Debug, Info, Warning, Error };

struct RunOptions {
  std::optional<std::filesystem::path> gameDir;  // none: the sample game installed with the program
  std::optional<int64_t> frames;
  std::optional<double> seconds;
  std::optional<std::filesystem::path> dataDir;
  std::optional<std::filesystem::path> cacheDir;
  std::string platform = "Android";
  std::optional<std::string> version;  // none: the game's game.json, else the project version
  std::optional<std::string> appId;    // none: the game's game.json, else the game folder's name
  bool demo = false;
  bool requireQuit = false;  // reaching a frame or time limit is a failure
  bool dev = false;          // scripts from the loose sources, no built-in packs installed
  bool watch = false;        // with dev: restart when a file of the game changes
  bool exitOnError = false;  // end the run with 1 after the first line logged at error level
  ConsoleLevel logLevel = ConsoleLevel::Info;
  int width = 1080;  // the screen (and window) size
  int height = 1920;
  bool window = false;                           // draw into a window, with its input
  std::optional<std::filesystem::path> screenshot;  // PNG of the last frame drawn
};

// The identifier and version a run uses: the options, else GAME_DIR/game.json, else the folder
// name and the project version. Throws std::runtime_error for a damaged game.json.
struct Identity {
  std::string appId;
  std::string version;
};
[[nodiscard]] Identity ResolveIdentity(const RunOptions& options, const std::filesystem::path& gameDir);

// Exit codes of `vesperin run` besides the game's own.
inline constexpr int kExitFailure = 1;  // the scene cannot be loaded, the start-up step threw
inline constexpr int kExitUsage = 2;    // bad command line
inline constexpr int kExitNoQuit = 3;   // --require-quit and a limit was reached first
inline constexpr int kExitHung = 4;     // a frame still ran 3 s after the --seconds limit

extern const char* const kRunUsage;

// The arguments after "run". Throws UsageError.
[[nodiscard]] RunOptions ParseRunOptions(int argc, char** argv);

// Runs the game; returns the process exit code. `env` gives the XDG defaults.
int RunGame(const RunOptions& options, const Environment& env);

// "run" as the command table calls it.
int RunCommand(int argc, char** argv);

}  // namespace app
