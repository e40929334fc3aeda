#pragma once
// The phone platforms' loader: scripts come from the script pack "s.paks" in the persistent data
// directory, then from loose files under its "scripts/" folder. At the first Load of the process
// the built-in copy of the pack ("builtint/paks/s") is installed when the installed file is
// missing or was copied for another application version ("__s_version__"), and the pack is read
// once into `map` (module name -> record). A pack that does not decrypt is opened as it is; a
// damaged record is logged and ends the reading, the records filed before it stay; a record whose
// OutFile no safe request can reach is logged and skipped; of two records with one module name
// the later one stays. A pack replaced on disk takes effect at the next start.
//
// `map` is a vector of (module name, record) pairs sorted by name and searched by halving: a
// pack holds hundreds of records, and a tree node per record would cost as much again as the
// vector. Packs are written in path order, so filing mostly appends.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "loaders/loader.h"
#include "loaders/lua_source_file.h"

namespace Vesperin {

class MobileLoader : public Loader {
 public:
  std::optional<engine::Bytes> Load(std::string& filepath) override;
  void Release() override;

  // Installs and reads the pack, once.
  void Init();
  // The loose file filepath + filename ("." -> "/", handed back) + ".lua", or nothing.
  std::optional<engine::Bytes> TryLoadByPath(const std::string& filepath, std::string& filename);

  [[nodiscard]] bool IsInited() const noexcept { return isInited; }
  using RecordMap = std::vector<std::pair<std::string, LuaSourceFile>>;
  [[nodiscard]] const RecordMap& Records() const noexcept { return map; }

  // Reads a pack file into `map`.
  void loadFile(const std::string& filepath);
  // Installs the built-in pack into the persistent data directory when needed.
  static void loadBuiltint();

 protected:
  bool isInited = false;
  RecordMap map;

 private:
  // The record filed under `module`, or null.
  [[nodiscard]] const LuaSourceFile* Find(const std::string& module) const;
  void File(std::string module, LuaSourceFile record);
};

class AndroidLoader final : public MobileLoader {};

class iOSLoader final : public MobileLoader {};

}  // namespace Vesperin
