// Opens arbitrary bytes as a bundle and loads every listed asset as every kind.

#include <cstddef>
#include <cstdint>

#include "engine/assets/asset_bundle.h"
#include "engine/core/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    engine::Log::SetStderrEnabled(false);
    engine::Log::SetMainThread();
    engine::AssetBundle::Limits limits;
    limits.maxEntrySize = 4 * 1024 * 1024;
    engine::AssetBundle::SetLimits(limits);
    return true;
  }();
  (void)quiet;
  auto bundle = engine::AssetBundle::LoadFromMemory(engine::Bytes(data, data + size));
  if (bundle) {
    for (const auto& name : bundle->GetAllAssetNames()) {
      for (int k = 0; k <= static_cast<int>(engine::AssetKind::SceneTemplate); ++k) {
        (void)bundle->LoadAsset(name, static_cast<engine::AssetKind>(k));
      }
    }
    bundle->Unload(true);
  }
  engine::Log::DeliverPending();
  return 0;
}
