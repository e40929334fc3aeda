/*
 * Copies a pack shipped inside the application to a file on disk and tells messages where that
 * file came from. The installer compares the saved version with the running one, deletes a copy of
 * another version, and then writes a new copy if the target is absent. The saved version links the
 * two functions: the installer writes it only when it copies, so InstalledFrom takes a missing key
 * to mean that the pack came from elsewhere.
 */
#include "resources/builtin_pack.h"

#include <exception>
#include <memory>
#include <system_error>

#include "engine/assets/builtin_resources.h"
#include "engine/assets/text_asset.h"
#include "engine/core/crash_point.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/data/format.h"
#include "engine/scene/application.h"
#include "security/player_prefs.h"

namespace Vesperin {

namespace fs = std::filesystem;

void InstallBuiltinPack(const BuiltinPack& pack) {
  const fs::path& P = pack.target;
  if (engine::Application::IsDevelopmentRun()) {
    engine::Log::Debug("[" + pack.owner + "] development run: " + pack.builtinPath + " is not installed");
    return;
  }
  std::shared_ptr<engine::TextAsset> builtin;
  try {
    // Temporaries of an install that was killed before its rename.
    for (const auto& stale : engine::RemoveStaleTemporaries(P.string())) {
      if (!stale.error.empty())
        engine::Log::Error("[" + pack.owner + "] cannot remove " + stale.path + ": " + stale.error);
    }
    const std::string version = engine::Application::Version();
    // Without the key, a file in place passes this test and is kept below. With "1.0" saved and
    // "1.1" running, the copy and the key both go, and the exists test then leads to a fresh
    // install. A removal that fails throws before the key is touched, so the next start tries
    // again.
    if (PlayerPrefs::HasKey(pack.versionKey) && PlayerPrefs::GetString(pack.versionKey) != version) {
      // The pack before its version: killed in between, the next start still sees an old version.
      fs::remove(P);
      engine::CrashPoint("pack: old copy removed");
      PlayerPrefs::DeleteKey(pack.versionKey);
      PlayerPrefs::Save();
      engine::Log::Info(pack.oldPackLog);
    }
    std::error_code ec;
    if (fs::exists(P, ec)) {
      if (!pack.keptLog.empty()) engine::Log::Info(pack.keptLog);
    } else {
      builtin = engine::BuiltinResources::Load<engine::TextAsset>(pack.builtinPath);
      if (builtin) {
        // Its version is saved before the copy is in place: killed in between, there is no pack
        // and the next start installs it again.
        engine::AtomicFileWriter copy(P.string());
        copy.Write(builtin->GetBytes());
        copy.Finish();
        engine::CrashPoint("pack: temporary written");
        PlayerPrefs::SetString(pack.versionKey, version);
        PlayerPrefs::Save();
        engine::CrashPoint("pack: version saved");
        copy.Commit();
        if (!pack.copiedLog.empty()) engine::Log::Info(pack.copiedLog);
      }
    }
  } catch (const std::exception& e) {
    engine::Log::Error(engine::Format("[{0}] loadBuiltint {1}: {2}", pack.owner, P.string(), e.what()));
  }
  // Outside the try, so the asset is released after a failed copy as well.
  if (builtin) engine::BuiltinResources::Unload(builtin);
}

std::string InstalledFrom(const BuiltinPack& pack) {
  try {
    if (!PlayerPrefs::HasKey(pack.versionKey)) return "";
  } catch (const std::exception&) {
    return "";
  }
  const fs::path asset(pack.builtinPath);
  const fs::path dir = fs::path(engine::BuiltinResources::Root()) / asset.parent_path();
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // The stem drops the extension: for "builtint/paks/r" a file "r.bytes" matches "r". A
    // directory that cannot be read ends the walk and leaves the text below.
    if (it->path().stem() == asset.filename()) return " (installed from " + engine::Printable(it->path().string()) + ")";
  }
  return " (installed from the built-in asset " + pack.builtinPath + ")";
}

}  // namespace Vesperin
