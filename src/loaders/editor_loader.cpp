/*
 * Serves a script from a table of bundle records or, failing that, from a loose file. Load has
 * Init fill the table on first use, then calls TryLoadByPath for one script folder after another
 * until one gives bytes. The table is searched inside that call, so a record wins over a loose
 * file in whichever folder, and an empty folder list finds nothing. Release empties the table but
 * leaves isInited set, so the bundles are not read again.
 */
#include "loaders/editor_loader.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/assets/text_asset.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/data/format.h"
#include "engine/scene/application.h"
#include "hostbase/game_conf.h"
#include "resources/asset_bundle_loader.h"

namespace Vesperin {

namespace fs = std::filesystem;

namespace {

// Module name of an editor record: "/" to ".", a final ".lua" removed (no "//" step here).
std::string EditorModuleName(const std::string& outFile) {
  std::string name = LookupNameOf(outFile);
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".lua") == 0) name.resize(name.size() - 4);
  return name;
}

}  // namespace

void EditorLoader::Init() {
  if (isInited) return;
  // Set before the early returns, so a missing directory is not looked for again on later calls.
  isInited = true;
  map.clear();
  const std::string dir = engine::Application::PersistentDataPath();
  if (dir.empty()) return;
  const fs::path source = fs::path(loaders::JoinDir(dir, "source"));
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return;
  std::vector<fs::path> files;
  for (auto it = fs::directory_iterator(source, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the record kept among duplicates the same on
  // each run.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    auto bundle = AssetBundleLoader::LoadFromFile(file.string());
    if (!bundle) continue;
    for (const std::string& name : bundle->GetAllAssetNames()) {
      try {
        auto text = bundle->LoadAsset<engine::TextAsset>(name);
        if (!text) continue;
        LuaSourceFile record = LuaSourceFile::FromJson(engine::ToText(text->GetBytes()));
        std::string module = EditorModuleName(record.OutFile);
        if (map.count(module)) {
          engine::Log::Error("[EditorLoader] module filed twice: " + engine::Printable(module) + " (" +
                             engine::Printable(file.string()) + ")");
          continue;
        }
        map.emplace(std::move(module), std::move(record));
      } catch (const std::exception& e) {
        engine::Log::Error(engine::Format("[EditorLoader] {0} {1}: {2}", engine::Printable(file.string()),
                                          engine::Printable(name), e.what()));
      }
    }
  }
}

std::optional<engine::Bytes> EditorLoader::Load(std::string& filepath) {
  Init();
  for (const std::string& R : GameConf::PACK_INCLUDE_LUA) {
    if (auto code = TryLoadByPath(R, filepath)) return code;
  }
  return std::nullopt;
}

std::optional<engine::Bytes> EditorLoader::TryLoadByPath(std::string R, std::string& filename) {
  // Must run before the dots are rewritten: "ui..main" would become "ui//main" and no longer show
  // its "..".
  if (!loaders::CheckModuleName(filename, "EditorLoader")) return std::nullopt;
  loaders::DotsToSlashes(R);
  loaders::DotsToSlashes(filename);
  auto it = map.find(LookupNameOf(filename));
  if (it != map.end()) return it->second.code;
  // Nothing is put between R and the name, so R has to end in "/" or "." to name a folder.
  const std::string path = loaders::JoinDir(engine::Application::DataPath(), R) + filename + ".lua";
  try {
    return engine::ReadFileIfExists(path);
  } catch (const std::exception& e) {
    engine::Log::Error(engine::Format("[EditorLoader] {0}: {1}", engine::Printable(path), e.what()));
    return std::nullopt;
  }
}

void EditorLoader::Release() { map.clear(); }

}  // namespace Vesperin
