#pragma once
// The network loads of the resource manager: a texture through the web cache and an asset bundle
// from a URL. They sit with the download code they use; scripts reach them as methods of
// Vesperin.ResourceManager.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/texture.h"
#include "engine/scene/routine.h"
#include "resources/resource_manager.h"

namespace Vesperin {

class ResourceWebLoads {
 public:
  using TextureResult = std::function<void(int32_t code, std::shared_ptr<engine::Texture2D> texture)>;
  using BundleResult = std::function<void(std::shared_ptr<engine::AssetBundle> bundle)>;

  ResourceWebLoads() = delete;

  // WebCache::LoadTexture: `func(code, texture)`, the texture null on failure.
  static void LoadNetworkImage(const std::string& url, TextureResult func);
  // Starts coLoadWebAssetbundle on `rm`.
  static void LoadWebAssetbundle(ResourceManager& rm, const std::string& url, BundleResult func);
  // A GET of `url` opened as a bundle (no cache; neither registered nor indexed): `func(bundle)`,
  // or after a logged error `func(nullptr)`.
  static engine::Routine coLoadWebAssetbundle(std::string url, BundleResult func);
};

}  // namespace Vesperin
