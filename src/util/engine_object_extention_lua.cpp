// Script face of Vesperin.EngineObjectExtention: IsNull(o) is true for nil and for an engine object
// the engine destroyed. It reads the Lua value itself, since converting a destroyed object to a
// C++ reference would already fail.

#include <lua.hpp>

#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "util/engine_object_extention.h"
#include "util/util_lua.h"

namespace Vesperin {
namespace {

int IsNullFromLua(lua_State* L) {
  lua_pushboolean(L, script::IsNullObject(L, 1));
  return 1;
}

std::string ObjectName() { return "Engine.Object|nil"; }
std::string BooleanName() { return "boolean"; }

const script::Registrar kEngineObjectExtentionBindings([] {
  script::Bind<EngineObjectExtention> b("Vesperin.EngineObjectExtention");
  script::Signature sig;
  sig.params = {&ObjectName};
  sig.results = {&BooleanName};
  script::AddRawStatic(b.Info(), "IsNull", &IsNullFromLua, 0, 1, std::move(sig));
  script::engine_lua::Prepare(b.Info());
});

}  // namespace
}  // namespace Vesperin
