#pragma once
// The editor's loader: records of the pack bundles in the folder "source/" of the persistent data
// directory (opened through the asset bundle loader, read once), then loose files of the
// project's script folders (GameConf::PACK_INCLUDE_LUA, in order) under the application's data
// directory. A module name filed twice is logged as an error and the first record stays.

#include <map>
#include <optional>
#include <string>

#include "loaders/loader.h"
#include "loaders/lua_source_file.h"

namespace Vesperin {

class EditorLoader final : public Loader {
 public:
  std::optional<engine::Bytes> Load(std::string& filepath) override;
  void Release() override;

  void Init();
  // The record of the module, else the file <data dir>/R + name + ".lua"; "." -> "/" in both.
  std::optional<engine::Bytes> TryLoadByPath(std::string R, std::string& filename);

  [[nodiscard]] bool IsInited() const noexcept { return isInited; }
  [[nodiscard]] const std::map<std::string, LuaSourceFile>& Records() const noexcept { return map; }

 private:
  bool isInited = false;
  std::map<std::string, LuaSourceFile> map;
};

}  // namespace Vesperin
