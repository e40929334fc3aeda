// LuaFunc for scripts: SyncCall(fn, ...) with the arguments separately or as one table.

#include "sched/lua_func.h"
#include "script/bind.h"
#include "script/engine/lua_routine.h"

namespace Vesperin {
namespace {

const script::Registrar kLuaFuncBindings([] {
  script::Bind<LuaFunc>("Vesperin.LuaFunc")
      .Static("SyncCall", [](script::Function fn, script::Variadic<script::Value> args) {
        LuaFunc::SyncCall(std::move(fn), std::vector<script::Value>(std::make_move_iterator(args.begin()),
                                                                    std::make_move_iterator(args.end())));
      });
  // What WaitForFrames gives scripts; they pass it to RunRoutineOnMainThread or executeRoutine.
  script::Bind<ScriptRoutine>("Vesperin.ScriptRoutine").Info().published = false;
  // Behaviour:StartRoutine (and the starters built on it) take these values too.
  script::engine_lua::SetRoutineValueAdapter([](lua_State* L, int index) -> engine::Routine {
    if (lua_type(L, index) != LUA_TUSERDATA) return {};
    auto make = LuaFunc::ToRoutine(script::Value::FromStack(L, index));
    return make ? make() : engine::Routine();
  });
});

}  // namespace
}  // namespace Vesperin
