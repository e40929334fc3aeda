/*
 * Finds a module's script by trying each configured folder in turn and returning the first file
 * that exists, or nothing when no folder yields one.
 */
#include "loaders/webgl_loader.h"

#include <exception>

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/data/format.h"
#include "engine/scene/application.h"
#include "hostbase/game_conf.h"

namespace Vesperin {

std::optional<engine::Bytes> WebGLLoader::Load(std::string& filepath) {
  if (!loaders::CheckModuleName(filepath, "WebGLLoader")) return std::nullopt;
  loaders::DotsToSlashes(filepath);
  for (const std::string& R : GameConf::PACK_INCLUDE_LUA) {
    const std::string path = loaders::JoinDir(engine::Application::DataPath(), R) + filepath + ".lua";
    try {
      if (auto code = engine::ReadFileIfExists(path)) return code;
    } catch (const std::exception& e) {
      // A read error ends only this folder's attempt; the loop goes on to the next.
      engine::Log::Error(engine::Format("[WebGLLoader] {0}: {1}", engine::Printable(path), e.what()));
    }
  }
  return std::nullopt;
}

}  // namespace Vesperin
