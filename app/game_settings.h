#pragma once
// The game folder's own settings, "game.json" beside scene.json:
//
//   {"app-id": "com.example.slots", "version": "1.0.0"}
//
// Both members are optional. The application identifier picks the game's data and cache folders,
// so two games never share them; without one in the file it comes from the folder's name.

#include <filesystem>
#include <optional>
#include <string>

namespace app {

inline constexpr const char* kSettingsFile = "game.json";

struct GameSettings {
  std::optional<std::string> appId;
  std::optional<std::string> version;
};

// Reads GAME_DIR/game.json; a missing file gives empty settings. Throws std::runtime_error naming
// the file for a file that cannot be read, is not JSON, or holds an unusable value.
[[nodiscard]] GameSettings ReadGameSettings(const std::filesystem::path& gameDir);

// An application identifier made of a folder's name: letters, digits, '.', '-' and '_' kept,
// anything else becomes '_', no leading '.', at most 128 characters; "game" when nothing is left.
[[nodiscard]] std::string AppIdFromFolderName(const std::string& name);

}  // namespace app
