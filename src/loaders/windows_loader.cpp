/*
 * Reads a module's script from one fixed folder, yielding nothing when the persistent data path is
 * empty.
 */
#include "loaders/windows_loader.h"

#include <exception>

#include "engine/core/files.h"
#include "engine/scene/application.h"

namespace Vesperin {

std::optional<engine::Bytes> WindowsLoader::Load(std::string& filepath) {
  if (!loaders::CheckModuleName(filepath, "WindowsLoader")) return std::nullopt;
  const std::string dir = engine::Application::PersistentDataPath();
  if (dir.empty()) return std::nullopt;
  // Works on the caller's own string, which keeps the slashes after return.
  loaders::DotsToSlashes(filepath);
  try {
    return engine::ReadFileIfExists(loaders::JoinDir(dir, "scripts/") + filepath + ".lua");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace Vesperin
