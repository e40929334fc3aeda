#pragma once
// Lua functions and coroutines as frame-stepped routines. The body runs in a Lua coroutine that
// the routine resumes: the first time inside StartRoutine, then once per frame. A yielded number
// waits that many seconds of game time; nil (or nothing) waits one frame; any other value waits
// one frame too, with a warning. An error ends the routine and is logged with its traceback.
// Stopping the routine (StopRoutine, disabling or destroying the behaviour) drops the coroutine.

#include <lua.hpp>

#include <string>

#include "engine/scene/routine.h"
#include "script/reference.h"

namespace script::engine_lua {

// The routine that drives the coroutine `thread` (its first resume passes the `nargs` values on
// top of the coroutine's stack); `owner` names it in log lines. Every host path that turns a Lua
// coroutine or function into a routine goes through here.
engine::Routine RunLuaCoroutine(Reference thread, int nargs, std::string owner);

// Lua: behaviour:StartRoutine(fnOrCoroutine, ...) -> Engine.RoutineHandle (args from index 2).
// A routine value of a higher layer (an unstarted routine a host call handed out) is taken too,
// through the adapter below.
int StartRoutineFromLua(lua_State* L);

// Turns the value at `index` into a routine, or gives an empty routine when it is none it knows.
// Set once by the layer that defines such values.
using RoutineValueAdapter = engine::Routine (*)(lua_State* L, int index);
void SetRoutineValueAdapter(RoutineValueAdapter adapter);

}  // namespace script::engine_lua
