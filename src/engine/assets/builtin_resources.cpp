/*
 * Serves assets from a single folder on disk. Load checks the path, Folder::Find turns it into a
 * file or manifest name, and the store builds and caches the object, calling back into Folder for
 * bytes, manifest data and references. The static functions share one Folder and take gMutex
 * before touching it. Until SetRoot has given a folder, Load finds nothing.
 */
#include "engine/assets/builtin_resources.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "engine/assets/asset_manifest.h"
#include "engine/assets/asset_store.h"
#include "engine/core/files.h"
#include "engine/core/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
constexpr const char* kPrefix = "[BuiltinResources] ";

// Accepts plain relative paths with forward slashes. Control characters, backslashes, a colon in
// second place as in "C:", and empty, "." or ".." segments are all refused.
bool SafeRelative(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fail the control character
  // test.
  for (unsigned char c : path) {
    if (c < 0x20 || c == '\\') return false;
  }
  size_t start = 0;
  // The "<=" lets a trailing slash be seen: for "a/" the second pass starts at 2, equal to the
  // size, and finds an empty segment. For "a/b" the start ends at 4, past the size of 3, and the
  // loop stops.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view segment(path.data() + start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

// "ui/icons/a" gives {"ui/icons", "a"} and "a" gives {"", "a"}. Join puts the two parts back
// together.
std::pair<std::string, std::string> SplitFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string Join(const std::string& folder, const std::string& name) {
  // An empty folder must not add a slash, because SafeRelative refuses a path that starts with
  // one.
  return folder.empty() ? name : folder + "/" + name;
}

// The store keeps a reference to the Folder that contains it, so a Folder has to stay at one
// address; State holds the single instance.
class Folder final : public AssetStore::Source {
 public:
  std::string root;
  AssetStore store{*this};
  std::map<std::string, AssetManifest> manifests;  // by folder; empty when the folder has none

  // Parses a folder's manifest on first use. A missing or broken one is remembered as empty, so
  // its error is not logged again and edits on disk go unseen until the map is cleared. Map nodes
  // do not move, so the reference, and the pointers the lookups below hand out, last until then.
  const AssetManifest& ManifestOf(const std::string& folder) {
    auto it = manifests.find(folder);
    if (it != manifests.end()) return it->second;
    AssetManifest manifest;
    const fs::path file = fs::path(root) / folder / kAssetManifestName;
    std::error_code ec;
    // Tested first because ReadFile logs a missing file as an error, and a folder without a
    // manifest is normal.
    if (fs::is_regular_file(file, ec)) {
      if (auto bytes = ReadFile(file)) {
        try {
          manifest = ParseAssetManifest(*bytes, file.string(), false);
        } catch (const std::exception& e) {
          Log::Error(std::string(kPrefix) + e.what());
        }
      }
    }
    return manifests.emplace(folder, std::move(manifest)).first->second;
  }

  static std::optional<Bytes> ReadFile(const fs::path& file) {
    try {
      auto bytes = ReadFileIfExists(file.string(), BuiltinResources::kMaxFileSize);
      if (!bytes) Log::Error(std::string(kPrefix) + "cannot read '" + Printable(file.string()) + "': no such file");
      return bytes;
    } catch (const FileError& e) {
      Log::Error(std::string(kPrefix) + e.what());
      return std::nullopt;
    }
  }

  bool HasEntry(const std::string& name) const override {
    std::error_code ec;
    // The path check runs first, so a refused name never reaches the disk. With the error code
    // overload a file system error counts as "no entry" instead of throwing.
    return SafeRelative(name) && fs::is_regular_file(fs::path(root) / name, ec);
  }
  std::optional<Bytes> ReadEntry(const std::string& name) override {
    if (!SafeRelative(name)) return std::nullopt;
    return ReadFile(fs::path(root) / name);
  }
  const SpriteSettings* SpriteSettingsFor(const std::string& name) const override {
    auto [folder, file] = SplitFolder(name);
    // The cast is needed because the lookup may fill the manifest cache from a const method.
    const auto& m = const_cast<Folder*>(this)->ManifestOf(folder);
    auto it = m.sprites.find(file);
    return it == m.sprites.end() ? nullptr : &it->second;
  }
  const std::vector<std::string>* ManifestAtlas(const std::string& name) const override {
    // The last segment is looked up whole: "ui/hud" finds an atlas keyed "hud", but the file name
    // "ui/hud.atlas" does not.
    auto [folder, stem] = SplitFolder(name);
    const auto& m = const_cast<Folder*>(this)->ManifestOf(folder);
    auto it = m.atlases.find(stem);
    return it == m.atlases.end() ? nullptr : &it->second;
  }
  const nlohmann::ordered_json* ManifestTemplate(const std::string& name) const override {
    auto [folder, stem] = SplitFolder(name);
    const auto& m = const_cast<Folder*>(this)->ManifestOf(folder);
    auto it = m.templates.find(stem);
    return it == m.templates.end() ? nullptr : &it->second;
  }
  std::shared_ptr<Object> ResolveReference(const std::string& name, AssetKind kind) override {
    // Goes back through the public Load, so a reference is a resource path from the root, without
    // extension, and not a file name.
    return BuiltinResources::Load(name, kind);
  }
  std::string Describe() const override { return "built-in resources '" + Printable(root) + "'"; }

  // The file (or manifest-only name) that answers `path` as `kind`.
  std::optional<std::string> Find(const std::string& path, AssetKind kind) {
    auto [folder, stem] = SplitFolder(path);
    std::vector<std::string> candidates;
    std::error_code ec;
    // A folder that cannot be opened sets the error code and leaves no candidates, with nothing
    // thrown.
    for (fs::directory_iterator it(fs::path(root) / folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const std::string file = it->path().filename().string();
      // Keeps the manifest itself from being served as a resource.
      if (file == kAssetManifestName) continue;
      if (AssetStore::Stem(file) == stem) candidates.push_back(Join(folder, file));
    }
    // Directory order is unspecified, so sorting makes the choice repeatable when several files
    // share a stem.
    std::sort(candidates.begin(), candidates.end());
    // A text asset prefers a file that is nothing else (icon.txt over icon.png).
    if (kind == AssetKind::TextAsset) {
      for (const auto& c : candidates) {
        if (store.NaturalKind(c) == AssetKind::TextAsset) return c;
      }
    }
    // With icon.png and icon.txt present, a sprite or untyped request gets icon.png, the first
    // that fits. A text request gets here when no candidate is naturally text, and then takes the
    // raw bytes of the first file.
    for (const auto& c : candidates) {
      if (store.CanMake(c, kind)) return c;
    }
    if ((ManifestTemplate(path) || ManifestAtlas(path)) && store.CanMake(path, kind)) return path;  // manifest only
    return std::nullopt;
  }
};

// Recursive because Load keeps it locked while the store builds an atlas or clip, whose references
// call Load again on the same thread.
std::recursive_mutex gMutex;

Folder& State() {
  static Folder folder;
  return folder;
}

}  // namespace

void BuiltinResources::SetRoot(const std::string& dir) {
  std::lock_guard lock(gMutex);
  auto& state = State();
  // Cache keys are relative to the root, so the old objects and manifests must go, or "ui/a.png"
  // from the previous folder would answer for the new one.
  state.store.Clear(true);
  state.manifests.clear();
  state.root = dir;
}

std::string BuiltinResources::Root() {
  std::lock_guard lock(gMutex);
  return State().root;
}

std::shared_ptr<Object> BuiltinResources::Load(const std::string& path, AssetKind kind) {
  std::lock_guard lock(gMutex);
  auto& state = State();
  if (!SafeRelative(path)) {
    Log::Error(std::string(kPrefix) + "refused resource path \"" + Printable(path) + "\"");
    return nullptr;
  }
  // With an empty root, a path such as "ui/a" would be searched for under the working directory.
  if (state.root.empty()) return nullptr;
  auto name = state.Find(path, kind);
  if (!name) return nullptr;
  return state.store.Load(*name, kind);
}

void BuiltinResources::Unload(const std::shared_ptr<Object>& asset) {
  if (!asset) return;
  std::lock_guard lock(gMutex);
  // The result is ignored: an asset that is not in the cache is still marked destroyed. Other
  // holders keep their pointer, but to a destroyed object.
  State().store.Forget(asset.get());
  if (!asset->IsDestroyed()) asset->MarkDestroyed();
}

void BuiltinResources::UnloadUnused() {
  std::lock_guard lock(gMutex);
  auto& store = State().store;
  // A sprite holds its texture, so dropping sprites can free textures: repeat until stable.
  for (bool dropped = true; dropped;) {
    dropped = false;
    // Collected first, since forgetting during the walk would change the map under it. With a
    // sprite and its texture cached and otherwise unused, round one drops the sprite, round two
    // the texture, and round three finds nothing and ends the loop.
    std::vector<const Object*> unused;
    store.ForEachLoaded([&](const std::shared_ptr<Object>& o) {
      if (o.use_count() == 1) unused.push_back(o.get());  // only the cache holds it
    });
    // Forget stands on the left of "||" so that it runs for each object; the other way round, the
    // first success would skip the rest.
    for (const Object* o : unused) dropped = store.Forget(o) || dropped;
  }
}

void BuiltinResources::UnloadAll() {
  std::lock_guard lock(gMutex);
  State().store.Clear(true);
  // The root stays set, so a later Load works and reads the manifests from disk again.
  State().manifests.clear();
}

size_t BuiltinResources::LoadedCount() {
  std::lock_guard lock(gMutex);
  return State().store.LoadedCount();
}

}  // namespace engine
