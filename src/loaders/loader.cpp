/*
 * Chooses the loader for the running platform and holds the path and name helpers the loaders
 * share. Create turns the platform name into a class name through ClassFor and then into an
 * object, unless a development run has already decided the matter. A class name that ClassFor
 * returns needs its own branch in Create, or the final WindowsLoader takes its place without a
 * warning.
 */
#include "loaders/loader.h"

#include <stdexcept>
#include <system_error>

#include "engine/core/log.h"
#include "engine/scene/application.h"
#include "loaders/editor_loader.h"
#include "loaders/lua_source_file.h"
#include "loaders/mobile_loader.h"
#include "loaders/webgl_loader.h"
#include "loaders/windows_loader.h"

namespace Vesperin {

std::string Loader::ClassFor(const std::string& p) {
  if (p == "Android") return "AndroidLoader";
  if (p == "IPhonePlayer" || p == "iOS") return "iOSLoader";
  if (p == "WindowsPlayer" || p == "LinuxPlayer" || p == "OSXPlayer") return "WindowsLoader";
  if (p == "WebGLPlayer") return "WebGLLoader";
  // Tested by suffix after the exact names, so "LinuxEditor" and plain "Editor" both match.
  if (p.ends_with("Editor")) return "EditorLoader";
  return "";
}

std::unique_ptr<Loader> Loader::Create() {
  // A development run serves the game's loose sources whatever the platform says.
  if (engine::Application::IsDevelopmentRun()) return std::make_unique<EditorLoader>();
  const std::string platform = engine::Application::PlatformName();
  const std::string cls = ClassFor(platform);
  if (cls == "AndroidLoader") return std::make_unique<AndroidLoader>();
  if (cls == "iOSLoader") return std::make_unique<iOSLoader>();
  if (cls == "WebGLLoader") return std::make_unique<WebGLLoader>();
  if (cls == "EditorLoader") return std::make_unique<EditorLoader>();
  if (cls.empty()) engine::Log::Warning("[Loader] unknown platform " + platform + "; serving loose files");
  return std::make_unique<WindowsLoader>();
}

namespace loaders {

std::string JoinDir(const std::string& dir, const std::string& part) {
  // Without this, an empty directory and "s.paks" would give "/s.paks", a path at the file system
  // root. A trailing "/" of the part is kept, which callers that append a file name directly rely
  // on.
  if (dir.empty()) return part;
  std::string out = dir;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  size_t skip = 0;
  while (skip < part.size() && part[skip] == '/') ++skip;
  return out + "/" + part.substr(skip);
}

void DotsToSlashes(std::string& name) {
  for (char& c : name) {
    if (c == '.') c = '/';
  }
}

bool CheckModuleName(const std::string& requested, const char* who) {
  if (IsSafeModuleName(requested)) return true;
  if (requested.empty()) {
    engine::Log::Error(std::string("[") + who + "] refused module name outside scripts/: the name is empty");
    return false;
  }
  engine::Log::Error(std::string("[") + who +
                     "] refused module name outside scripts/: " + engine::Printable(requested));
  return false;
}

}  // namespace loaders

}  // namespace Vesperin
