#pragma once
// The browser loader: loose files of the application's script folders (GameConf::PACK_INCLUDE_LUA,
// in order) under the application's data directory.

#include <optional>
#include <string>

#include "loaders/loader.h"

namespace Vesperin {

class WebGLLoader final : public Loader {
 public:
  std::optional<engine::Bytes> Load(std::string& filepath) override;
  void Release() override {}
};

}  // namespace Vesperin
