/*
 * Finds assets by path in the bundles added as search files, and reads loose image files into
 * sprites. Adding a file opens its bundle through AssetBundleLoader, then Accept records the
 * bundle and indexes its asset names; LookUp later turns a path into a key of the same form and
 * loads the asset on first request. The loaded-file map and the asset index are process-wide and
 * change together, so unloading a file also takes its names out of the index. OnCreate installs
 * the built-in pack, and OnQuit unloads what was added.
 */
#include "resources/resource_manager.h"

#include <exception>
#include <system_error>

#include "engine/core/ascii.h"
#include "engine/core/log.h"
#include "engine/data/format.h"
#include "engine/http/http_client.h"
#include "engine/http/http_request.h"
#include "engine/http/texture_handler.h"
#include "engine/scene/application.h"
#include "engine/scene/class_registry.h"
#include "resources/asset_bundle_loader.h"
#include "resources/builtin_pack.h"

namespace Vesperin {

namespace fs = std::filesystem;

namespace {

const engine::ClassRegistration kResourceManagerClass = engine::Describe<ResourceManager>("Vesperin.ResourceManager")
                                                            .Base("Vesperin.IManager")
                                                            .Field("IsReady", &ResourceManager::IsReady)
                                                            .Field("exts", &ResourceManager::exts);

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(fs::path(path), ec);
}

}  // namespace

std::mutex ResourceManager::m;

std::map<std::string, ResourceManager::Bundle>& ResourceManager::loadedAssetBundles() {
  static std::map<std::string, Bundle> map;
  return map;
}

// Callers waiting on an asynchronous open, by file. A key exists from the first AddSearchFile
// until FinishPending, and that is how a second request for the file knows not to start another
// open.
std::map<std::string, std::vector<ResourceManager::Waiter>>& ResourceManager::pendingAdds() {
  static std::map<std::string, std::vector<Waiter>> map;
  return map;
}

std::map<std::string, AssetCache>& ResourceManager::cache() {
  static std::map<std::string, AssetCache> map;
  return map;
}

void ResourceManager::OnCreate() { loadBuiltint(); }

void ResourceManager::OnQuit() { UnloadAll(true); }

namespace {

// Shared by the install and by InstalledSuffix, so that the messages compare against the very path
// that was installed.
BuiltinPack ResourcePack(const std::string& dir) {
  return {.target = fs::path(dir) / "r.pak",
          .versionKey = "__r_version__",
          .builtinPath = "builtint/paks/r",
          .owner = "ResourceManager",
          .oldPackLog = "Detected old R pack",
          .keptLog = "",
          .copiedLog = "copy r pak"};
}

// Messages about the installed resource pack also name the file it was shipped as.
std::string InstalledSuffix(const std::string& file) {
  const std::string dir = engine::Application::PersistentDataPath();
  if (dir.empty()) return "";
  const BuiltinPack pack = ResourcePack(dir);
  // Both paths are normalised as text, so "/data/./r.pak" matches "/data/r.pak"; links are not
  // followed.
  return fs::path(file).lexically_normal() == pack.target.lexically_normal() ? InstalledFrom(pack) : "";
}

std::string Shown(const std::string& file) { return engine::Printable(file) + InstalledSuffix(file); }

}  // namespace

void ResourceManager::loadBuiltint() {
  std::lock_guard lock(m);
  const std::string dir = engine::Application::PersistentDataPath();
  // An empty directory would make the target the relative path "r.pak", in whatever the working
  // directory is.
  if (dir.empty()) {
    engine::Log::Warning("[ResourceManager] no persistent data directory; the resource pack is not installed");
    return;
  }
  InstallBuiltinPack(ResourcePack(dir));
}

// ---- keys

std::string ResourceManager::MakeKey(const std::string& path) {
  // The key is lower-case and starts with "assets/": "UI/Icon" and "Assets/UI/Icon" both give
  // "assets/ui/icon". Nothing strips an extension here while KeyOfAssetName does, so a path is
  // looked up without one.
  return engine::ascii::Lower(path.rfind("Assets/", 0) == 0 ? path : "Assets/" + path);
}

std::string ResourceManager::KeyOfAssetName(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a directory: "assets/v1.2/icon" stays whole, while
  // "assets/ui/icon.png" becomes "assets/ui/icon". The case is kept, so an asset can be found only
  // if the bundle lists its name in lower case, the form MakeKey produces.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
  return name.substr(0, dot);
}

std::string ResourceManager::FileUri(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(path), ec);
  const std::string text = (ec ? fs::path(path) : absolute).lexically_normal().generic_string();
  static const char* kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : text) {
    if (engine::ascii::IsAlnum(static_cast<char>(c)) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      // Each byte becomes two hexadecimal digits: a space, 0x20, gives "%20". `c` is unsigned, so
      // a byte of a UTF-8 name still indexes kHex within 0 to 15.
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

// ---- search files

void ResourceManager::postLoadResourceAssetbundle(const Bundle& ab) {
  auto& index = cache();
  for (const std::string& name : ab->GetAllAssetNames()) {
    const std::string key = KeyOfAssetName(name);
    auto it = index.find(key);
    // Assets that differ only in extension share a key: "a/x.png" and then "a/x.mat" leave only
    // the second reachable. The same holds between bundles, where the file added last wins.
    if (it != index.end()) {
      engine::Log::Warning("[ResourceManager] replace res: " + engine::Printable(it->second.fullname) + " => " +
                           engine::Printable(name));
      it->second.isAlive = false;
    }
    AssetCache entry;
    entry.isAlive = true;
    entry.prefix = key;
    entry.fullname = name;
    entry.assetBundle = ab;
    index.insert_or_assign(key, std::move(entry));
  }
}

int ResourceManager::Accept(const std::string& file, const Bundle& ab) {
  loadedAssetBundles()[file] = ab;
  postLoadResourceAssetbundle(ab);
  return kOk;
}

void ResourceManager::AddSearchFileSync(const std::string& file, ResultCallback cb) {
  int code = kOk;
  try {
    if (!FileExists(file)) {
      engine::Log::Warning("[ResourceManager] file not exist:" + engine::Printable(file));
      code = kNotExist;
    } else if (loadedAssetBundles().count(file)) {
      // Already added counts as success here, whereas AddSearchFile reports kAlreadyLoaded.
      engine::Log::Warning("[ResourceManager] Already Loaded:" + engine::Printable(file));
      code = kOk;
    } else if (Bundle ab = AssetBundleLoader::LoadFromFile(file)) {
      code = Accept(file, ab);
    } else {
      engine::Log::Warning("[ResourceManager] load failed: " + Shown(file));
      code = kNotBundle;
    }
  } catch (const std::exception& e) {
    engine::Log::Error(engine::Format("[ResourceManager] Exception: {0}{1}", e.what(), InstalledSuffix(file)));
    code = kException;
  }
  // Called outside the try, so an exception from the callback goes to the caller instead of being
  // reported as kException.
  if (cb) cb(code);
}

void ResourceManager::AddSearchFile(const std::string& file, ResultCallback cb, Progress onProgress) {
  int code = kOk;
  try {
    engine::Log::Info("[ResourceManager] AddSearchFiles: " + engine::Printable(file));
    if (!FileExists(file)) {
      engine::Log::Warning("[ResourceManager] file not exist:" + engine::Printable(file));
      code = kNotExist;
    } else if (loadedAssetBundles().count(file)) {
      engine::Log::Warning("[ResourceManager] Already Loaded:" + engine::Printable(file));
      code = kAlreadyLoaded;
    } else if (auto pending = pendingAdds().find(file); pending != pendingAdds().end()) {
      // The open under way will report to this caller too, so `cb` is not called here.
      pending->second.push_back(Waiter{std::move(cb), std::move(onProgress)});
      return;
    } else {
      engine::Log::Info("[ResourceManager] load file:" + engine::Printable(file));
      // Queued before the open starts, because a bundle already in the registry calls back before
      // LoadFromFileAsync returns and FinishPending must find the waiter.
      pendingAdds()[file].push_back(Waiter{std::move(cb), std::move(onProgress)});
      // Progress goes to every caller waiting on the file.
      Progress fanOut = [file](float p) {
        auto it = pendingAdds().find(file);
        if (it == pendingAdds().end()) return;
        // Walks a copy, since a progress callback may add a waiter for this file and reallocate
        // the list.
        for (const Waiter& w : std::vector<Waiter>(it->second))
          if (w.onProgress) w.onProgress(p);
      };
      struct Abandon {  // a start that throws reports to every waiter, not to the first alone
        const std::string& file;
        bool started = false;
        // Runs during unwinding, before the catch below. If the completion had already reported,
        // the entry is gone and FinishPending does nothing.
        ~Abandon() {
          if (!started) FinishPending(file, kException);
        }
      } abandon{file};
      AssetBundleLoader::LoadFromFileAsync(
          file,
          [file](Bundle ab) {
            int result = kOk;
            if (!ab) {
              engine::Log::Warning("[ResourceManager] load failed: " + Shown(file));
              result = kNotBundle;
            } else if (loadedAssetBundles().count(file)) {
              // A synchronous add of the same file finished first; its bundle stays the search file.
              engine::Log::Warning("[ResourceManager] Already Loaded:" + engine::Printable(file));
              result = kAlreadyLoaded;
            } else {
              // The registry keeps the first bundle opened under a path; index that one.
              Bundle registered = AssetBundleLoader::GetCached(file);
              // UnloadBundleResoruce closes the registry's bundle, so the index has to point at
              // that same one.
              result = Accept(file, registered ? registered : ab);
            }
            FinishPending(file, result);
          },
          std::move(fanOut));
      abandon.started = true;
      return;
    }
  } catch (const std::exception& e) {
    engine::Log::Error(engine::Format("[ResourceManager] Exception: {0}{1}", e.what(), InstalledSuffix(file)));
    code = kException;
  }
  if (cb) cb(code);
}

void ResourceManager::FinishPending(const std::string& file, int code) {
  auto it = pendingAdds().find(file);
  if (it == pendingAdds().end()) return;
  // Taken out before any callback runs: a callback may add the same file again, which would
  // otherwise append to the list being walked and wait on an open that has ended.
  std::vector<Waiter> waiters = std::move(it->second);
  pendingAdds().erase(it);
  // Every caller hears the code, even when an earlier caller's callback fails.
  for (const Waiter& w : waiters) {
    if (!w.cb) continue;
    try {
      w.cb(code);
    } catch (const std::exception& e) {
      engine::Log::Error(engine::Format("[ResourceManager] Exception: {0}", e.what()));
    }
  }
}

ResourceManager::Bundle ResourceManager::GetLoadedBundle(const std::string& name) {
  auto& map = loadedAssetBundles();
  auto it = map.find(name);
  return it == map.end() ? nullptr : it->second;
}

void ResourceManager::UnloadBundleResoruce(const std::string& key, bool unloadAllObjects) {
  auto& map = loadedAssetBundles();
  auto it = map.find(key);
  if (it == map.end()) return;
  // Keeps the bundle alive to list its names, which happens before the registry unloads it.
  Bundle ab = it->second;
  map.erase(it);
  auto& index = cache();
  for (const std::string& name : ab->GetAllAssetNames()) {
    auto entry = index.find(KeyOfAssetName(name));
    if (entry == index.end()) continue;
    entry->second.isAlive = false;
    index.erase(entry);
  }
  AssetBundleLoader::Unload(key, unloadAllObjects);
}

void ResourceManager::UnloadAll(bool unloadAllObjects) {
  auto& map = loadedAssetBundles();
  const auto files = SearchFiles();
  // Goes through the search files alone; other bundles opened straight through AssetBundleLoader
  // stay registered. The index is emptied below, so LookUp finds nothing until a file is added.
  for (const std::string& file : files) AssetBundleLoader::Unload(file, unloadAllObjects);
  map.clear();
  auto& index = cache();
  for (auto& [key, entry] : index) entry.isAlive = false;
  index.clear();
}

std::vector<std::string> ResourceManager::SearchFiles() {
  std::vector<std::string> files;
  for (const auto& [file, ab] : loadedAssetBundles()) files.push_back(file);
  return files;
}

// ---- loads

std::shared_ptr<engine::Object> ResourceManager::LookUp(const std::string& path, engine::AssetKind kind,
                                                        bool (*isKind)(const engine::Object&)) {
  try {
    auto& index = cache();
    auto it = index.find(MakeKey(path));
    if (it == index.end()) return nullptr;
    AssetCache& entry = it->second;
    // Once loaded, the object answers later requests for the path directly. A destroyed object, or
    // one that is not of the wanted type, gives null with no second load from the bundle.
    if (entry.go) {
      if (!engine::IsAlive(entry.go.get()) || !isKind(*entry.go)) return nullptr;
      return entry.go;
    }
    if (!entry.isAlive || !entry.assetBundle) return nullptr;
    std::shared_ptr<engine::Object> obj = entry.assetBundle->LoadAsset(entry.fullname, kind);
    // Only an object that fits is remembered, so after a miss or a wrong type the next call asks
    // the bundle again.
    if (!obj || !isKind(*obj)) return nullptr;
    entry.go = obj;
    return obj;
  } catch (const std::exception& e) {
    engine::Log::Error(engine::Format("[ResourceManager] Exception: {0}", e.what()));
    return nullptr;
  }
}

std::shared_ptr<engine::Object> ResourceManager::LoadBuiltin(const std::string& fullpath, engine::AssetKind kind) {
  try {
    // The built-in store is addressed without the prefix and with the case unchanged:
    // "Assets/UI/Icon" becomes "UI/Icon".
    const std::string path = fullpath.rfind("Assets/", 0) == 0 ? fullpath.substr(7) : fullpath;
    return engine::BuiltinResources::Load(path, kind);
  } catch (const std::exception& e) {
    engine::Log::Error(engine::Format("[ResourceManager] Exception: {0}", e.what()));
    return nullptr;
  }
}

// The typed loads differ only in the type argument that LoadObject gets, and through it in the
// type their callback receives.
void ResourceManager::LoadTexture(const std::string& path, Callback<engine::Texture> func) {
  LoadObject<engine::Texture>(path, std::move(func));
}
void ResourceManager::LoadTexture2D(const std::string& path, Callback<engine::Texture2D> func) {
  LoadObject<engine::Texture2D>(path, std::move(func));
}
void ResourceManager::LoadTexture3D(const std::string& path, Callback<engine::Texture3D> func) {
  LoadObject<engine::Texture3D>(path, std::move(func));
}
void ResourceManager::LoadSprite(const std::string& path, Callback<engine::Sprite> func) {
  LoadObject<engine::Sprite>(path, std::move(func));
}
void ResourceManager::LoadAudioClip(const std::string& path, Callback<engine::AudioClip> func) {
  LoadObject<engine::AudioClip>(path, std::move(func));
}
void ResourceManager::LoadObject(const std::string& path, Callback<engine::Object> func) {
  // The explicit argument picks the template; without it this would call itself.
  LoadObject<engine::Object>(path, std::move(func));
}
void ResourceManager::LoadMaterial(const std::string& path, Callback<engine::Material> func) {
  LoadObject<engine::Material>(path, std::move(func));
}
void ResourceManager::LoadAnimationClip(const std::string& path, Callback<engine::AnimationClip> func) {
  LoadObject<engine::AnimationClip>(path, std::move(func));
}
void ResourceManager::LoadTextAsset(const std::string& path, Callback<engine::TextAsset> func) {
  LoadObject<engine::TextAsset>(path, std::move(func));
}
void ResourceManager::LoadSpriteAtlas(const std::string& path, Callback<engine::SpriteAtlas> func) {
  LoadObject<engine::SpriteAtlas>(path, std::move(func));
}

// ---- direct loads

void ResourceManager::LoadLoaclSprite(const std::string& path, Callback<engine::Sprite> func) {
  if (!FileExists(path)) {
    if (func) func(nullptr);
    return;
  }
  // `func` is copied into the routine so that it can still be called here when the routine does
  // not start.
  if (StartRoutine(LoadLoaclSpriteStart(path, func)).IsEmpty() && func) func(nullptr);
}

// Takes its parameters by value, because the routine runs on after LoadLoaclSprite has returned
// and references to the caller's objects could dangle. If Send throws, the text is kept in
// `error`, the wait is skipped and control goes on to the one failure report at the end.
engine::Routine ResourceManager::LoadLoaclSpriteStart(std::string path, Callback<engine::Sprite> func) {
  const std::string uri = FileUri(path);
  auto request = std::make_shared<engine::HttpRequest>(uri, "GET");
  auto handler = std::make_shared<engine::TextureHandler>(true);
  std::shared_ptr<engine::AsyncOperation> op;
  std::string error;
  try {
    request->SetDownloadHandler(handler);
    op = request->Send();
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Pumps the HTTP client itself, so the load completes whether or not the application
  // registered the client's frame service.
  if (op) {
    // A named wait: a temporary with a capturing predicate in the co_await operand is destroyed
    // twice by the compiler we build with.
    engine::Wait wait = engine::WaitUntil([request] {
      engine::HttpClient::PumpMainThread();
      return request->IsDone();
    });
    co_await wait;
  }
  op.reset();
  std::shared_ptr<engine::Sprite> sprite;
  if (error.empty() && request->GetResult() == engine::RequestResult::Success) {
    if (auto texture = handler->GetTexture()) {
      sprite = engine::Sprite::Create(
          texture, engine::Rect(0, 0, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())),
          engine::Vector2(0, 0));
    }
  }
  // A request that succeeded but yielded no texture may have no error text of its own, hence the
  // fallback. The text is read before Dispose ends the request.
  if (!sprite && error.empty()) error = request->GetError().empty() ? "no texture" : request->GetError();
  request->Dispose();
  if (sprite) {
    if (func) func(std::move(sprite));
  } else {
    engine::Log::Error(engine::Format("err:{0} url:{1}", error, engine::Printable(uri)));
    if (func) func(nullptr);
  }
}

}  // namespace Vesperin
