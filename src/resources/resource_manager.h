#pragma once
// The manager that lets scripts load assets by project path without knowing which bundle holds
// them. Search files (asset bundles on disk) are indexed by asset key: the bundle's lower-case
// asset name without its extension (assets/abs/ui/icon.png -> assets/abs/ui/icon). A later search
// file replaces the entries of an earlier one key by key, which is how downloaded bundles
// override the resource pack. A request is answered from the index; the first successful load of
// an entry is kept in it (`go`), so the same key asked for as another kind falls through. When
// the index has nothing usable, the built-in resources answer.
//
// The index and the search files are static, shared by every instance and kept across scene
// loads. Creating the component installs the built-in resource pack "r.pak" into the persistent
// data directory when it is missing or belongs to another application version. Main thread only;
// the lock `m` guards the pack install alone.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/assets/animation_clip.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/builtin_resources.h"
#include "engine/assets/material.h"
#include "engine/assets/sprite.h"
#include "engine/assets/sprite_atlas.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/core/object.h"
#include "engine/scene/routine.h"
#include "hostbase/i_manager.h"

namespace Vesperin {

// One indexed asset.
struct AssetCache {
  bool isAlive = false;
  std::string prefix;                  // the asset key
  std::string fullname;                // the name inside the bundle, with extension
  std::shared_ptr<engine::Object> go;  // what the first successful request loaded
  std::shared_ptr<engine::AssetBundle> assetBundle;
};

class ResourceManager : public IManager {
 public:
  using Bundle = std::shared_ptr<engine::AssetBundle>;
  using ResultCallback = std::function<void(int)>;
  using Progress = std::function<void(float)>;
  template <class T>
  using Callback = std::function<void(std::shared_ptr<T>)>;

  // Result codes of the search-file operations.
  static constexpr int kOk = 0;
  static constexpr int kNotExist = -1;
  static constexpr int kAlreadyLoaded = -2;
  static constexpr int kNotBundle = -3;
  static constexpr int kException = -7;

  // Read and written by the scripts only.
  bool IsReady = false;
  // Extensions of asset files. The engine's own kinds: ".template" scene object template,
  // ".object" generic asset, ".animation" animation clip, ".animator" animator controller,
  // ".atlas" and ".atlas2" sprite atlas, ".material" material.
  std::vector<std::string> exts = {
      ".png",      ".bmp",    "gif",        ".psd",      ".tif", ".tga",   ".jpg",    ".mp3",      ".ogg", ".wav",
      ".aif",      ".xm",     ".mod",       ".it",       ".s3m", ".fbx",   ".obj",    ".dae",      ".3ds", ".dxf",
      ".template", ".object", ".animation", ".animator", ".ttf", ".atlas", ".atlas2", ".material", ".txt"};

  void OnCreate() override;
  void OnQuit() override;

  // ---- search files (codes kOk, kNotExist, kAlreadyLoaded, kNotBundle, kException)
  static void AddSearchFileSync(const std::string& file, ResultCallback cb = {});
  static void AddSearchFile(const std::string& file, ResultCallback cb = {}, Progress onProgress = {});
  [[nodiscard]] static Bundle GetLoadedBundle(const std::string& name);
  static void UnloadBundleResoruce(const std::string& key, bool unloadAllObjects);
  static void UnloadAll(bool unloadAllObjects);

  // ---- typed loads: the callback gets the object or null, once, before the call returns
  static void LoadTexture(const std::string& path, Callback<engine::Texture> func);
  static void LoadTexture2D(const std::string& path, Callback<engine::Texture2D> func);
  static void LoadTexture3D(const std::string& path, Callback<engine::Texture3D> func);
  static void LoadSprite(const std::string& path, Callback<engine::Sprite> func);
  static void LoadAudioClip(const std::string& path, Callback<engine::AudioClip> func);
  static void LoadObject(const std::string& path, Callback<engine::Object> func);
  static void LoadMaterial(const std::string& path, Callback<engine::Material> func);
  static void LoadAnimationClip(const std::string& path, Callback<engine::AnimationClip> func);
  static void LoadTextAsset(const std::string& path, Callback<engine::TextAsset> func);
  static void LoadSpriteAtlas(const std::string& path, Callback<engine::SpriteAtlas> func);

  // ---- generic loads
  template <class T>
  static void LoadObject(const std::string& path, Callback<T> action) {
    AssetBundleLoad<T>(path, std::move(action));
  }
  // The index first, then the built-in resources.
  template <class T>
  static void AssetBundleLoad(const std::string& path, Callback<T> action) {
    std::shared_ptr<T> found;
    LoadAssetAsync<T>(path, [&found](std::shared_ptr<T> obj) { found = std::move(obj); });
    if (found) {
      if (action) action(std::move(found));
      return;
    }
    LoadResources<T>(path, std::move(action));
  }
  // The index only.
  template <class T>
  static void LoadAssetAsync(const std::string& path, Callback<T> action) {
    std::shared_ptr<T> obj =
        std::dynamic_pointer_cast<T>(LookUp(path, engine::AssetKindOf<T>::value, [](const engine::Object& o) {
          if constexpr (std::is_same_v<T, engine::Object>) {
            return true;
          } else {
            return dynamic_cast<const T*>(&o) != nullptr;
          }
        }));
    if (action) action(std::move(obj));
  }
  // The built-in resources, with a leading "Assets/" removed.
  template <class T>
  static void LoadResources(const std::string& fullpath, Callback<T> action) {
    std::shared_ptr<T> obj = std::dynamic_pointer_cast<T>(LoadBuiltin(fullpath, engine::AssetKindOf<T>::value));
    if (action) action(std::move(obj));
  }
  // Loading straight from the project belongs to the editor; there is no such source here.
  template <class T>
  static std::shared_ptr<T> EditorLoad(const std::string& /*path*/) {
    return nullptr;
  }

  // ---- direct loads
  // A sprite over the whole picture of a local image file, pivot bottom-left; func(null) when the
  // file is missing or does not decode.
  void LoadLoaclSprite(const std::string& path, Callback<engine::Sprite> func);
  engine::Routine LoadLoaclSpriteStart(std::string path, Callback<engine::Sprite> func);

  // ---- keys
  // Request path -> key: "Assets/" prefixed unless present (case-sensitive), then lower case.
  [[nodiscard]] static std::string MakeKey(const std::string& path);
  // Bundle asset name -> key: the extension of the last step removed.
  [[nodiscard]] static std::string KeyOfAssetName(const std::string& name);
  // A file:// URL of a local path (made absolute, percent-encoded).
  [[nodiscard]] static std::string FileUri(const std::string& path);

  // For tests and tools: the index and the search files.
  [[nodiscard]] static const std::map<std::string, AssetCache>& Index() { return cache(); }
  [[nodiscard]] static std::vector<std::string> SearchFiles();
  [[nodiscard]] static const std::map<std::string, Bundle>& LoadedBundles() { return loadedAssetBundles(); }

  // Installs "r.pak" from the built-in copy when needed (runs in OnCreate).
  static void loadBuiltint();

 private:
  static std::map<std::string, Bundle>& loadedAssetBundles();
  static std::map<std::string, AssetCache>& cache();
  static std::mutex m;
  // Files whose asynchronous add is under way, with the callers waiting for its code: a second add
  // of such a file joins the first and gets the same report, and the file is indexed once.
  struct Waiter {
    ResultCallback cb;
    Progress onProgress;
  };
  static std::map<std::string, std::vector<Waiter>>& pendingAdds();
  // Hands `code` to every caller waiting on `file` and forgets the pending add.
  static void FinishPending(const std::string& file, int code);

  static void postLoadResourceAssetbundle(const Bundle& ab);
  // Records and indexes a bundle that opened; the code for the callback.
  static int Accept(const std::string& file, const Bundle& ab);
  static std::shared_ptr<engine::Object> LookUp(const std::string& path, engine::AssetKind kind,
                                                bool (*isKind)(const engine::Object&));
  static std::shared_ptr<engine::Object> LoadBuiltin(const std::string& fullpath, engine::AssetKind kind);
};

}  // namespace Vesperin
