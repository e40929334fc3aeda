// Opens arbitrary bytes as a bundle and loads every listed asset as every kind; then opens them
// again in one-pass mode (the archive freed as it is read) and takes every entry, in an order
// taken from the input, so the directory reader and the freeing meet every layout.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
  auto onePass = engine::AssetBundle::LoadFromMemoryOnePass(engine::Bytes(data, data + size));
  if (onePass) {
    const size_t n = onePass->AssetCount();
    std::vector<std::string> names;
    names.reserve(n);
    for (size_t i = 0; i < n; ++i) names.emplace_back(onePass->AssetName(i));
    // A stride from the input's first byte: forwards, backwards or skipping.
    const size_t stride = n ? (size > 0 ? data[0] % n : 0) + 1 : 1;
    for (size_t i = 0, at = 0; i < n; ++i, at = (at + stride) % n) (void)onePass->TakeEntry(names[at]);
    for (const auto& name : names) (void)onePass->TakeEntry(name);  // already taken: refused
    onePass->Unload(true);
  }
  engine::Log::DeliverPending();
  return 0;
}
