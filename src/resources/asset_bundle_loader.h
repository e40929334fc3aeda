#pragma once
// The process-wide registry of open asset bundles by path, so a bundle file is opened once and
// later requests for the same path get the open bundle back. The key is the path string exactly
// as the caller passed it. Only bundles that opened are registered: a failed or pending open
// leaves no entry, so a later attempt tries again. Asynchronous opens are not shared; each one
// registers its result on completion and the first registration wins.
//
// Asynchronous opens run on the engine's thread pool; the wait and the callbacks run on the main
// thread (Utility::Yield, a routine on the shared "SharedUtility" object). Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/core/bytes.h"

namespace Vesperin {

class AssetBundleLoader {
 public:
  using Bundle = std::shared_ptr<engine::AssetBundle>;
  using Callback = std::function<void(Bundle)>;
  using ListCallback = std::function<void(std::vector<Bundle>)>;
  using Progress = std::function<void(float)>;

  AssetBundleLoader() = delete;

  [[nodiscard]] static Bundle GetCached(const std::string& name);
  // The registered bundle, or the file opened now and registered; null when it does not open.
  static Bundle LoadFromFile(const std::string& name);
  // A registered path calls back before returning. Otherwise `cb` gets the bundle (or null) on a
  // later frame; `onProgress` is called every frame meanwhile, through a tick named `name`.
  static void LoadFromFileAsync(const std::string& name, Callback cb, Progress onProgress = {});
  // One callback with the bundles in the order of `names` (null slots for those that did not
  // open). An empty list calls back at once with an empty list. `onProgress` is not called.
  static void LoadFromFilesAsync(const std::vector<std::string>& names, ListCallback cb, Progress onProgress = {});
  // Keeps the first bundle registered under a name; a duplicate is logged.
  static void AddAssetbundle(const std::string& name, Bundle ab);
  static void Unload(const std::string& name, bool unloadAllObjects);
  // Unloads every registered bundle, going on past failures, and clears the registry.
  static void Reset(bool b);
  // 32 lowercase hexadecimal digits.
  [[nodiscard]] static std::string GetMD5(engine::ByteSpan data);

  // For tests and tools: the registered paths.
  [[nodiscard]] static std::vector<std::string> RegisteredNames();
  [[nodiscard]] static const std::map<std::string, Bundle>& Registered() { return assetBundles(); }

 private:
  static std::map<std::string, Bundle>& assetBundles();
};

}  // namespace Vesperin
