#pragma once
// The script loader behind the script environment's loader callback: given a module name as
// `require` passes it, the module's source bytes, or nothing when this loader has none (the
// environment then tries its other searchers). A loader may rewrite the name (dots to slashes
// for a loose file); the environment then uses it as the chunk name. One class per platform;
// Create() picks by engine::Application::PlatformName():
//
//   "Android"                                   AndroidLoader   script pack, then loose files
//   "IPhonePlayer", "iOS"                       iOSLoader       script pack, then loose files
//   "WindowsPlayer", "LinuxPlayer", "OSXPlayer" WindowsLoader   loose files only
//   "WebGLPlayer"                               WebGLLoader     the application's script folders
//   "Editor" or any name ending in "Editor"     EditorLoader    source bundles, then script folders
//   anything else                               WindowsLoader   (logged as a warning)
//
// A development run (engine::Application::IsDevelopmentRun) gets an EditorLoader on every platform.
//
// Every loose-file lookup refuses a module name that could leave its folder (see
// IsSafeModuleName) with an error logged. Loaders are used on the main thread only.

#include <memory>
#include <optional>
#include <string>

#include "engine/core/bytes.h"

namespace Vesperin {

class Loader {
 public:
  virtual ~Loader() = default;
  // Matches script::Environment::Loader.
  virtual std::optional<engine::Bytes> Load(std::string& filepath) = 0;
  // Drops what the loader holds.
  virtual void Release() = 0;

  [[nodiscard]] static std::unique_ptr<Loader> Create();
  // The class Create() makes for a platform name ("AndroidLoader", ...).
  [[nodiscard]] static std::string ClassFor(const std::string& platformName);
};

namespace loaders {

// A directory joined with a relative part, with exactly one "/" between them.
[[nodiscard]] std::string JoinDir(const std::string& dir, const std::string& part);
// Dots to slashes, in place.
void DotsToSlashes(std::string& name);
// Logs and returns false for a name that could leave the script folder.
bool CheckModuleName(const std::string& requested, const char* who);

}  // namespace loaders

}  // namespace Vesperin
