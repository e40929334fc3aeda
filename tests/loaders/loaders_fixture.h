#pragma once
// The resources fixture plus builders for script records and packs.

#include <string>
#include <vector>

#include "hostbase/game_conf.h"
#include "loaders/lua_source_file.h"
#include "loaders/mobile_loader.h"
#include "loaders/script_pack.h"
#include "resources/resources_fixture.h"
#include "security/aes_helper.h"

namespace loaders_test {

inline Vesperin::LuaSourceFile Record(std::string outFile, std::string_view source, int state = 0) {
  Vesperin::LuaSourceFile r;
  r.OutFile = std::move(outFile);
  r.code = state == 1 ? Vesperin::EncryptRecordCode(engine::AsSpan(source)) : engine::ToBytes(source);
  r.State = state;
  return r;
}

inline engine::Bytes Encrypt(const engine::Bytes& data) {
  return *AESHelper::Encrypt(Vesperin::GameConf::EncryptPassword(), data);
}

class LoaderFixture : public res_test::Fixture {
 protected:
  std::string PackPath() const { return (Data() / "s.paks").string(); }
  void InstallPack(const engine::Bytes& pack) { Write(Data() / "s.paks", pack); }
  void ShipBuiltinPack(const engine::Bytes& pack) {
    Write(dir_ / "builtin/builtint/paks/s.bytes", pack);
    engine::BuiltinResources::SetRoot((dir_ / "builtin").string());  // forgets what was cached
  }
  std::string Loose(const std::string& module, std::string_view source) {
    return WriteText(Data() / "scripts" / (module + ".lua"), source);
  }
  // Load through a fresh copy of the name, as the script environment passes it.
  static std::optional<std::string> LoadText(Vesperin::Loader& loader, std::string name) {
    auto bytes = loader.Load(name);
    if (!bytes) return std::nullopt;
    return engine::ToText(*bytes);
  }
};

}  // namespace loaders_test
