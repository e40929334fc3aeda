// LuaFunc for scripts: SyncCall(fn, ...) with the arguments separately or as one table.

#include "sched/lua_func.h"
#include "script/bind.h"

namespace Vesperin {
namespace {

const script::Registrar kLuaFuncBindings([] {
  script::Bind<LuaFunc>("Vesperin.LuaFunc").Static("SyncCall", [](script::Function fn, script::Variadic<script::Value> args) {
    LuaFunc::SyncCall(std::move(fn), std::vector<script::Value>(std::make_move_iterator(args.begin()),
                                                                std::make_move_iterator(args.end())));
  });
  // What WaitForFrames gives scripts; they pass it to RunRoutineOnMainThread or executeRoutine.
  script::Bind<ScriptRoutine>("Vesperin.ScriptRoutine").Info().published = false;
});

}  // namespace
}  // namespace Vesperin
