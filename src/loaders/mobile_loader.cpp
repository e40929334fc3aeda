/*
 * Serves scripts from a pack held in memory, with loose files as the second choice. The first Load
 * runs Init, which installs the built-in pack if needed and then has loadFile parse the pack into
 * `map`. Load looks the name up with Find, decrypts an encrypted record on the way out, and turns
 * to TryLoadByPath when there is no record. Find and File share one ordering of `map`, and other
 * code must not add to it except through File.
 */
#include "loaders/mobile_loader.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/data/format.h"
#include "engine/scene/application.h"
#include "loaders/script_pack.h"
#include "resources/builtin_pack.h"

namespace Vesperin {

namespace fs = std::filesystem;

namespace {

BuiltinPack ScriptPack(const std::string& dir) {
  // The same path that Init hands to loadFile; change both together, or the pack installed is not
  // the pack read.
  return {.target = fs::path(loaders::JoinDir(dir, "s.paks")),
          .versionKey = "__s_version__",
          .builtinPath = "builtint/paks/s",
          .owner = "MobileLoader",
          .oldPackLog = "Detected old S pack",
          .keptLog = "s pack exist.",
          .copiedLog = ""};
}

std::string ShippedAs() { return InstalledFrom(ScriptPack(engine::Application::PersistentDataPath())); }

}  // namespace

void MobileLoader::loadBuiltint() {
  const std::string dir = engine::Application::PersistentDataPath();
  // An empty directory would make the target a relative "s.paks" in the working directory.
  if (dir.empty()) {
    engine::Log::Warning("[MobileLoader] no persistent data directory; the script pack is not installed");
    return;
  }
  InstallBuiltinPack(ScriptPack(dir));
}

// Adds to what `map` already holds, so a second pack replaces records of the same name and leaves
// the others.
void MobileLoader::loadFile(const std::string& filepath) {
  std::error_code ec;
  if (!fs::exists(fs::path(filepath), ec)) return;
  // Declared outside the try block so that the unload at the end also runs after a failure; it is
  // still null if opening failed.
  std::shared_ptr<engine::AssetBundle> bundle;
  try {
    engine::Log::Info("[MobileLoader] loadFile filepath: " + engine::Printable(filepath));
    auto data = engine::ReadFileIfExists(filepath);
    if (!data) return;
    engine::Log::Info(engine::Format("[MobileLoader] loadFile data: {0}", data->size()));
    engine::Bytes plain = std::move(*data);
    DecryptPackInPlace(plain);  // no second copy of the pack
    // Each record is taken once as raw entry bytes, which the bundle does not keep, and the
    // bundle frees the archive behind the records already taken: beside the filed sources only
    // the part of the pack still to be read and one record's text are alive.
    bundle = engine::AssetBundle::LoadFromMemoryOnePass(std::move(plain));
    if (!bundle) throw std::runtime_error("not an asset bundle: " + filepath);
    map.reserve(map.size() + bundle->AssetCount());
    for (size_t i = 0; i < bundle->AssetCount(); ++i) {
      const std::string name(bundle->AssetName(i));
      try {
        const std::optional<engine::Bytes> text = bundle->TakeEntry(name);
        // Thrown to the handler below, so an unreadable entry ends the reading just as a malformed
        // record does.
        if (!text) throw std::runtime_error("unreadable entry");
        const engine::Bytes& json = *text;
        LuaSourceFile record =
            LuaSourceFile::FromJson(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
        if (!IsSafeOutFile(record.OutFile)) {
          // No safe request can reach it: not filed, and the rest of the pack still loads.
          engine::Log::Error(engine::Format("[MobileLoader] loadFile record {0}: refused OutFile \"{1}\"{2}", name,
                                            record.OutFile, ShippedAs()));
          continue;
        }
        // Computed in its own statement because the order of argument evaluation is unspecified:
        // within the call, `record` could be moved from before its OutFile is read.
        std::string module = ModuleNameOf(record.OutFile);
        File(std::move(module), std::move(record));
      } catch (const std::exception& e) {
        // A damaged record ends the reading; the records filed before it stay.
        engine::Log::Error(engine::Format("[MobileLoader] loadFile record {0}: {1}{2}", engine::Printable(name),
                                          e.what(), ShippedAs()));
        break;
      }
    }
  } catch (const std::exception& e) {
    engine::Log::Error(
        engine::Format("[MobileLoader] loadFile {0}: {1}{2}", engine::Printable(filepath), e.what(), ShippedAs()));
  }
  if (bundle) bundle->Unload(true);
}

const LuaSourceFile* MobileLoader::Find(const std::string& module) const {
  // Finds the first entry not less than `module`, which may be another one: a search for "ui.main"
  // can land on "ui.menu", hence the equality test. The pointer returned is good only until `map`
  // next changes.
  auto it = std::lower_bound(map.begin(), map.end(), module,
                             [](const auto& entry, const std::string& name) { return entry.first < name; });
  return it != map.end() && it->first == module ? &it->second : nullptr;
}

void MobileLoader::File(std::string module, LuaSourceFile record) {
  auto it = std::lower_bound(map.begin(), map.end(), module,
                             [](const auto& entry, const std::string& name) { return entry.first < name; });
  if (it != map.end() && it->first == module) {
    engine::Log::Warning("[MobileLoader] replace record: " + engine::Printable(module) + " (" +
                         engine::Printable(it->second.OutFile) + " => " + engine::Printable(record.OutFile) + ")");
    it->second = std::move(record);
    return;
  }
  // Inserting at the position found keeps `map` sorted and its names unique, as the binary search
  // requires.
  map.emplace(it, std::move(module), std::move(record));
}

void MobileLoader::Init() {
  if (isInited) return;
  loadBuiltint();
  const std::string dir = engine::Application::PersistentDataPath();
  if (!dir.empty()) loadFile(loaders::JoinDir(dir, "s.paks"));
  // Set last, so an exception thrown out of the installation leaves the next Load to try again. A
  // missing directory or a pack that loadFile could not read still counts as done.
  isInited = true;
}

std::optional<engine::Bytes> MobileLoader::Load(std::string& filepath) {
  Init();
  // Looks up a converted copy, so a name served from the pack goes back to the caller as it came;
  // only the loose-file path rewrites it.
  if (const LuaSourceFile* record = Find(LookupNameOf(filepath))) {
    if (!record->IsEncrypted()) return record->code;
    // The record stays encrypted in `map`, and decryption is repeated at each request for it.
    return DecryptRecordCode(record->code);
  }
  const std::string dir = engine::Application::PersistentDataPath();
  if (dir.empty()) return std::nullopt;
  // The trailing "/" is needed because the path is plain concatenation: "/data/scripts/" +
  // "ui/main" + ".lua".
  return TryLoadByPath(loaders::JoinDir(dir, "scripts/"), filepath);
}

std::optional<engine::Bytes> MobileLoader::TryLoadByPath(const std::string& filepath, std::string& filename) {
  if (!loaders::CheckModuleName(filename, "MobileLoader")) return std::nullopt;
  loaders::DotsToSlashes(filename);
  const std::string path = filepath + filename + ".lua";
  try {
    std::error_code ec;
    if (!fs::exists(fs::path(path), ec)) return std::nullopt;
    engine::Log::Info("Try load: " + engine::Printable(path));
    return engine::ReadFileIfExists(path);
  } catch (const std::exception& e) {
    engine::Log::Error(engine::Format("[MobileLoader] TryLoadByPath {0}: {1}", engine::Printable(path), e.what()));
    return std::nullopt;
  }
}

// Swapping with a temporary vector also gives back its storage, whereas clear() would keep the
// capacity.
void MobileLoader::Release() { RecordMap().swap(map); }

}  // namespace Vesperin
