// Vesperin.AssetBundleLoader for scripts: every member is static. Callbacks are Lua functions and
// may be nil. LoadFromFilesAsync calls back with (bundles, count): a bundle that did not open
// leaves its slot nil, so `count` (the number of paths) is the length to loop over.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "resources/asset_bundle_loader.h"
#include "script/bind.h"

namespace Vesperin {
namespace {

using Bundle = AssetBundleLoader::Bundle;

AssetBundleLoader::Callback Optional(std::optional<AssetBundleLoader::Callback> cb) {
  return cb ? std::move(*cb) : AssetBundleLoader::Callback{};
}
AssetBundleLoader::Progress Optional(std::optional<AssetBundleLoader::Progress> p) {
  return p ? std::move(*p) : AssetBundleLoader::Progress{};
}

const script::Registrar kAssetBundleLoaderBindings([] {
  script::Bind<AssetBundleLoader>("Vesperin.AssetBundleLoader")
      .Static("GetCached", &AssetBundleLoader::GetCached)
      .Static("LoadFromFile", &AssetBundleLoader::LoadFromFile)
      .Static("LoadFromFileAsync",
              [](const std::string& name, std::optional<AssetBundleLoader::Callback> cb,
                 std::optional<AssetBundleLoader::Progress> onProgress) {
                AssetBundleLoader::LoadFromFileAsync(name, Optional(std::move(cb)), Optional(std::move(onProgress)));
              })
      .Static("LoadFromFilesAsync",
              [](const std::vector<std::string>& names, std::optional<script::Function> cb,
                 std::optional<AssetBundleLoader::Progress> onProgress) {
                AssetBundleLoader::ListCallback list;
                if (cb && *cb) {
                  list = [fn = std::move(*cb)](std::vector<Bundle> bundles) {
                    const int count = static_cast<int>(bundles.size());
                    fn.Invoke(bundles, count);
                  };
                }
                AssetBundleLoader::LoadFromFilesAsync(names, std::move(list), Optional(std::move(onProgress)));
              })
      .Static("AddAssetbundle", &AssetBundleLoader::AddAssetbundle)
      .Static("Unload",
              [](const std::string& name, std::optional<bool> unloadAllObjects) {
                AssetBundleLoader::Unload(name, unloadAllObjects.value_or(false));
              })
      .Static("Reset", [](std::optional<bool> b) { AssetBundleLoader::Reset(b.value_or(false)); })
      .Static("GetMD5", [](const engine::Bytes& data) { return AssetBundleLoader::GetMD5(data); })
      .Static("RegisteredNames", &AssetBundleLoader::RegisteredNames)
      // A read-only view: a table of path -> bundle, copied at each read.
      .StaticProperty("assetBundles", [] { return AssetBundleLoader::Registered(); })
      // Names and callback types for the editor stubs.
      .Params("LoadFromFileAsync", {"name", "cb", "onProgress: fun(progress: number)"})
      .Params("LoadFromFilesAsync",
              {"names", "cb: fun(bundles: Engine.AssetBundle[], count: integer)", "onProgress: fun(progress: number)"})
      .Params("AddAssetbundle", {"name", "bundle"})
      .Params("Reset", {"unloadAllObjects"});
});

}  // namespace
}  // namespace Vesperin
