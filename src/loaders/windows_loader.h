#pragma once
// The desktop loader: loose files under "scripts/" of the persistent data directory only
// ("." -> "/", + ".lua"). A file that cannot be read yields nothing, without a log.

#include <optional>
#include <string>

#include "loaders/loader.h"

namespace Vesperin {

class WindowsLoader final : public Loader {
 public:
  std::optional<engine::Bytes> Load(std::string& filepath) override;
  void Release() override {}
};

}  // namespace Vesperin
