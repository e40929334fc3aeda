/*
 * Opens asset bundles by path and keeps the opened ones in a single map. The load methods look in
 * the map first, open the file on a miss and hand the result to AddAssetbundle, the one place that
 * inserts. The list load is built on the single load, and Unload and Reset take entries out again.
 * A file that does not open reaches the caller as a null bundle.
 */
#include "resources/asset_bundle_loader.h"

#include <exception>

#include "engine/core/log.h"
#include "engine/data/format.h"
#include "engine/scene/engine.h"
#include "sched/main_thread.h"
#include "security/digest.h"
#include "util/utility.h"

namespace Vesperin {

namespace {

using Bundle = AssetBundleLoader::Bundle;

}  // namespace

std::map<std::string, Bundle>& AssetBundleLoader::assetBundles() {
  static std::map<std::string, Bundle> map;
  return map;
}

Bundle AssetBundleLoader::GetCached(const std::string& name) {
  auto& map = assetBundles();
  auto it = map.find(name);
  return it == map.end() ? nullptr : it->second;
}

Bundle AssetBundleLoader::LoadFromFile(const std::string& name) {
  if (Bundle ab = GetCached(name)) return ab;
  try {
    Bundle ab = engine::AssetBundle::LoadFromFile(name);
    if (!ab) return nullptr;
    AddAssetbundle(name, ab);
    return ab;
  } catch (const std::exception& e) {
    engine::Log::Info(engine::Format("[AssetBundleLoader] Load [{0}] error: {1}", engine::Printable(name), e.what()));
    return nullptr;
  }
}

void AssetBundleLoader::LoadFromFileAsync(const std::string& name, Callback cb, Progress onProgress) {
  if (Bundle ab = GetCached(name)) {
    if (cb) cb(std::move(ab));
    return;
  }
  std::shared_ptr<engine::AssetBundleOpenOperation> op;
  try {
    op = engine::AssetBundle::LoadFromFileAsync(name);
  } catch (const std::exception& e) {
    engine::Log::Info(engine::Format("[AssetBundleLoader] Load [{0}] error: {1}", engine::Printable(name), e.what()));
  }
  if (!op) {
    if (cb) cb(nullptr);
    return;
  }
  // Without a current engine nothing would run the wait, so the caller is told at once.
  if (!engine::Engine::TryCurrent()) {
    engine::Log::Error(
        engine::Format("[AssetBundleLoader] Load [{0}] error: {1}", engine::Printable(name), "no engine to wait on"));
    if (cb) cb(nullptr);
    return;
  }
  if (onProgress) {
    MainThread::AddTick(name, [op, onProgress = std::move(onProgress)] { onProgress(op->Progress()); });
  }
  // On completion (main thread): register what the open brought, then report it.
  auto handle = Utility::Yield(op, [name, op, cb] {
    MainThread::RemoveTick(name);
    Bundle ab = op->GetAssetBundle();
    AddAssetbundle(name, ab);
    // This is the bundle this operation opened, even if another open of the same path registered
    // first; GetCached gives the registered one.
    if (cb) cb(std::move(ab));
  });
  // No wait was started, so the completion above will not run. `cb` was copied into it, not moved,
  // so that it can still be called here.
  if (handle.IsEmpty()) {
    MainThread::RemoveTick(name);
    if (cb) cb(nullptr);
  }
}

void AssetBundleLoader::LoadFromFilesAsync(const std::vector<std::string>& names, ListCallback cb,
                                           Progress /*onProgress*/) {
  if (names.empty()) {
    if (cb) cb({});
    return;
  }
  struct Gather {
    std::vector<Bundle> results;
    size_t done = 0;
    ListCallback cb;
  };
  auto gather = std::make_shared<Gather>();
  // Sized before the first load because a registered path calls back inside the loop: with 3 names
  // and the first one registered, `done` is 1 of 3 and the list waits. The index puts each bundle
  // in its own slot whatever order the opens end in.
  gather->results.resize(names.size());
  gather->cb = std::move(cb);
  for (size_t i = 0; i < names.size(); ++i) {
    LoadFromFileAsync(
        names[i],
        [gather, i](Bundle ab) {
          gather->results[i] = std::move(ab);
          if (++gather->done == gather->results.size() && gather->cb) gather->cb(gather->results);
        },
        [](float) {});
  }
}

void AssetBundleLoader::AddAssetbundle(const std::string& name, Bundle ab) {
  if (!ab) return;
  auto& map = assetBundles();
  if (map.count(name)) {
    engine::Log::Error("[AssetBundleLoader] AddAssetbundle exits:" + engine::Printable(name));
    return;
  }
  map.emplace(name, std::move(ab));
}

void AssetBundleLoader::Unload(const std::string& name, bool unloadAllObjects) {
  auto& map = assetBundles();
  auto it = map.find(name);
  if (it == map.end()) return;
  // The copy keeps the bundle alive once its entry is erased; erasing first means a throwing
  // Unload leaves no entry behind.
  Bundle ab = it->second;
  map.erase(it);
  if (ab) ab->Unload(unloadAllObjects);
}

void AssetBundleLoader::Reset(bool b) {
  // Walks a copy of the names, since Unload erases from the map.
  for (const auto& name : RegisteredNames()) {
    try {
      Unload(name, b);
    } catch (const std::exception& e) {
      engine::Log::Error(engine::Format("{0} {1}", engine::Printable(name), e.what()));
    }
  }
  assetBundles().clear();
}

std::string AssetBundleLoader::GetMD5(engine::ByteSpan data) { return security::Md5Hex(data); }

std::vector<std::string> AssetBundleLoader::RegisteredNames() {
  std::vector<std::string> names;
  for (const auto& [name, ab] : assetBundles()) names.push_back(name);
  return names;
}

}  // namespace Vesperin
