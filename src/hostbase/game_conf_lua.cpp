// Vesperin.GameConf for scripts: the build configuration, read-only (its values are fixed when
// the application is built). EncryptPassword is computed on every read, as in C++.

#include "hostbase/game_conf.h"
#include "script/bind.h"

namespace Vesperin {
namespace {

const script::Registrar kGameConfBinding([] {
  script::Bind<GameConf>("Vesperin.GameConf")
      .StaticField("LUA_TEMP_PATH", &GameConf::LUA_TEMP_PATH)
      .StaticField("PACK_INCLUDE_LUA", &GameConf::PACK_INCLUDE_LUA)
      .StaticField("PACK_EXCLUED_LUA", &GameConf::PACK_EXCLUED_LUA)
      .StaticProperty("ResEnc", [] { return GameConf::ResEnc; })
      .StaticField("AB_PATH", &GameConf::AB_PATH)
      .StaticProperty("EncryptPassword", &GameConf::EncryptPassword);
});

}  // namespace
}  // namespace Vesperin
