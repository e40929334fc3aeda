/*
 * Implements the commands that create a game folder and build its packs. Both parse their
 * arguments with ParseArgs, take their single folder from OneDir, and check that folder before
 * writing to it. NewCommand then writes the template texts held here, while PackCommand hands the
 * script and resource folders to the pack tools and prints their summaries. Exceptions end in each
 * command's handlers, which turn them into a message and an exit code.
 */
#include "game_folder.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "cli.h"
#include "engine/core/files.h"
#include "game_settings.h"
#include "pack_tools.h"

namespace app {

namespace fs = std::filesystem;

const char* const kNewUsage =
    "usage: vesperin new DIR\n"
    "\n"
    "Writes a minimal game folder that `vesperin run DIR` runs at once: game.json, scene.json,\n"
    "streaming/framework/init.lua, streaming/main.lua and an empty resources/. DIR must not exist\n"
    "or be empty.\n";

const char* const kPackUsage =
    "usage: vesperin pack DIR [--encrypt-records]\n"
    "\n"
    "Builds the game's built-in packs where the boot reads them: the scripts of DIR/streaming/ as\n"
    "DIR/builtin/builtint/paks/s.bytes and the files of DIR/resources/ (when there are any) as\n"
    "DIR/builtin/builtint/paks/r.bytes. --encrypt-records also encrypts each script in the pack.\n";

namespace {

// The MainGameApp value "main" has to match the streaming/main.lua that NewCommand writes from
// kMain.
constexpr const char* kScene = R"({
  "objects": [
    {
      "name": "GameApp",
      "components": [
        {"type": "Vesperin.GameApp", "fields": {"MainGameApp": "main"}}
      ]
    }
  ]
}
)";

constexpr const char* kFramework =
    R"(-- Runs before the game's main module (GameApp requires it first). A good place for what every
-- screen of the game shares; here it only listens for the application's quit.
local framework = {}

GameApp.onApplicationQuit = function()
  print("[framework] quit")
end

return framework
)";

constexpr const char* kMain = R"(-- The game's main module, named by GameApp's MainGameApp field in scene.json.
print("[main] hello from " .. Engine.Application.identifier .. " " .. Engine.Application.version)
Engine.Application.Quit(0)
)";

// Parent folders are created first, so NewCommand needs no separate step for DIR itself or for
// streaming/framework.
void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  engine::WriteFileAtomically(file.string(), engine::AsSpan(text));
}

// A plain file gives false, and so does a folder that cannot be read, so NewCommand refuses both
// instead of writing there.
bool IsEmptyFolder(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(dir, ec) && fs::is_empty(dir, ec);
}

// Searches at any depth and stops at the first regular file. A missing folder, or one holding only
// empty subfolders, gives false.
bool HasFiles(const fs::path& dir) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) return true;
  }
  return false;
}

// The one DIR of both commands; prints what is wrong (and the usage) when it is not there.
std::optional<fs::path> OneDir(const Args& args, const char* command, const char* usage) {
  if (args.positional.size() == 1 && !args.positional[0].empty()) return fs::path(args.positional[0]);
  std::cerr << "vesperin " << command << ": "
            << (args.positional.empty() ? "missing DIR" : "one DIR only, got " + std::to_string(args.positional.size()))
            << "\n"
            << usage;
  return std::nullopt;
}

}  // namespace

int NewCommand(int argc, char** argv) {
  try {
    // With both option sets empty, any "--name" argument is a usage error.
    const Args args = ParseArgs(argc, argv, 0, {}, {});
    const auto dir = OneDir(args, "new", kNewUsage);
    if (!dir) return 2;
    std::error_code ec;
    // A DIR that does not exist passes and is created by the first WriteText. The check comes
    // before any write, so existing contents are left alone.
    if (fs::exists(*dir, ec) && !IsEmptyFolder(*dir)) {
      std::cerr << "vesperin new: " << dir->string() << " exists and is not an empty folder\n";
      return 1;
    }
    const std::string folder = fs::absolute(*dir).lexically_normal().filename().string();
    // The last component can be empty, as it is for the root folder "/"; the identifier is then
    // made from "game".
    const std::string appId = AppIdFromFolderName(folder.empty() ? "game" : folder);
    // The identifier can go into the JSON text unescaped, because AppIdFromFolderName leaves only
    // letters, digits, '.', '-' and '_'.
    WriteText(*dir / kSettingsFile, "{\"app-id\": \"" + appId + "\", \"version\": \"1.0.0\"}\n");
    WriteText(*dir / "scene.json", kScene);
    WriteText(*dir / "streaming" / "framework" / "init.lua", kFramework);
    WriteText(*dir / "streaming" / "main.lua", kMain);
    fs::create_directories(*dir / "resources");
    std::cout << "new game " << appId << " in " << dir->string() << "; run it with: vesperin run " << dir->string()
              << "\n";
    return 0;
  } catch (const UsageError& e) {
    // UsageError is itself a std::exception, so its handler must stay ahead of the general one;
    // otherwise a usage mistake would return 1 and print no usage text.
    std::cerr << "vesperin new: " << e.what() << "\n" << kNewUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "vesperin new: " << e.what() << "\n";
    return 1;
  }
}

int PackCommand(int argc, char** argv) {
  try {
    const Args args = ParseArgs(argc, argv, 0, {}, {"encrypt-records"});
    const auto dir = OneDir(args, "pack", kPackUsage);
    if (!dir) return 2;
    std::error_code ec;
    // This check and the one for streaming/ come before create_directories, so a mistyped DIR does
    // not end up with a stray builtin/ tree.
    if (!fs::exists(*dir / "scene.json", ec)) {
      std::cerr << "vesperin pack: no scene.json in " << dir->string() << "\n";
      return 1;
    }
    const fs::path scripts = *dir / "streaming";
    if (!fs::is_directory(scripts, ec)) {
      std::cerr << "vesperin pack: no streaming/ folder with the game's scripts in " << dir->string() << "\n";
      return 1;
    }
    const fs::path paks = *dir / "builtin" / "builtint" / "paks";
    fs::create_directories(paks);
    // Scripts are packed first; if this throws, an existing r.bytes has not been touched yet.
    const PackSummary s = PackScriptsFolder(scripts, paks / "s.bytes", args.Has("encrypt-records"));
    std::cout << s.items << " scripts -> " << (paks / "s.bytes").string() << " (" << s.bytes << " bytes)\n";
    const fs::path resources = *dir / "resources";
    // The empty resources/ of a new game takes the else branch, so it gets no resource pack.
    if (HasFiles(resources)) {
      const PackSummary r = PackBundleFolder(resources, paks / "r.bytes");
      std::cout << r.items << " assets -> " << (paks / "r.bytes").string() << " (" << r.bytes << " bytes)\n";
    } else {
      fs::remove(paks / "r.bytes", ec);  // an old resource pack would outlive its sources
    }
    return 0;
  } catch (const UsageError& e) {
    std::cerr << "vesperin pack: " << e.what() << "\n" << kPackUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "vesperin pack: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace app
