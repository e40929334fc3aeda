#include "resources/builtin_pack.h"

#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "engine/assets/builtin_resources.h"
#include "engine/assets/text_asset.h"
#include "engine/core/log.h"
#include "engine/scene/application.h"
#include "security/player_prefs.h"
#include "util/format.h"

namespace Vesperin {

namespace fs = std::filesystem;

namespace {

void WriteFileAtomically(const fs::path& target, const engine::Bytes& data) {
  const fs::path temp = target.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + temp.string());
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  fs::rename(temp, target);
}

}  // namespace

void InstallBuiltinPack(const BuiltinPack& pack) {
  const fs::path& P = pack.target;
  if (engine::Application::IsDevelopmentRun()) {
    engine::Log::Debug("[" + pack.owner + "] development run: " + pack.builtinPath + " is not installed");
    return;
  }
  std::shared_ptr<engine::TextAsset> builtin;
  try {
    const std::string version = engine::Application::Version();
    if (PlayerPrefs::HasKey(pack.versionKey) && PlayerPrefs::GetString(pack.versionKey) != version) {
      PlayerPrefs::DeleteKey(pack.versionKey);
      PlayerPrefs::Save();
      std::error_code ec;
      if (fs::exists(P, ec)) fs::remove(P);
      engine::Log::Info(pack.oldPackLog);
    }
    std::error_code ec;
    if (fs::exists(P, ec)) {
      if (!pack.keptLog.empty()) engine::Log::Info(pack.keptLog);
    } else {
      builtin = engine::BuiltinResources::Load<engine::TextAsset>(pack.builtinPath);
      if (builtin) {
        WriteFileAtomically(P, builtin->GetBytes());
        PlayerPrefs::SetString(pack.versionKey, version);
        PlayerPrefs::Save();
        if (!pack.copiedLog.empty()) engine::Log::Info(pack.copiedLog);
      }
    }
  } catch (const std::exception& e) {
    engine::Log::Error(Format("[{0}] loadBuiltint {1}: {2}", pack.owner, P.string(), e.what()));
  }
  if (builtin) engine::BuiltinResources::Unload(builtin);
}

}  // namespace Vesperin
