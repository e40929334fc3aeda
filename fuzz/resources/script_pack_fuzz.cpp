// Whole pack files as the loader and the inspect command open them: decrypt when possible, open
// the bundle, parse every record. Nothing may crash or escape as anything but a caught error.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "engine/assets/text_asset.h"
#include "engine/core/log.h"
#include "loaders/lua_source_file.h"
#include "loaders/script_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    engine::Log::SetStderrEnabled(false);
    return true;
  }();
  (void)quiet;
  Vesperin::OpenedPack pack = Vesperin::OpenPack(engine::Bytes(data, data + size));
  if (!pack.bundle) return 0;
  for (const auto& name : pack.bundle->GetAllAssetNames()) {
    try {
      auto text = pack.bundle->LoadAsset<engine::TextAsset>(name);
      if (text) (void)Vesperin::LuaSourceFile::FromJson(engine::ToText(text->GetBytes()));
    } catch (const std::exception&) {
    }
  }
  pack.bundle->Unload(true);
  return 0;
}
