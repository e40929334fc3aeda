/*
 * Defers script calls to the main thread and adapts script values into routine factories.
 * ToRoutine only picks a factory by Lua type; calling that factory makes the routine, and both
 * threads and functions end up in ResumeEachFrame.
 */
#include "sched/lua_func.h"

#include <lua.hpp>

#include <string>
#include <utility>

#include "sched/main_thread.h"
#include "script/engine/lua_routine.h"
#include "script/lua_error.h"

namespace Vesperin {

void LuaFunc::SyncCall(script::Function fn, std::vector<script::Value> args) {
  // Checked here because the queue's own empty test sees only the wrapping lambda, which is never
  // empty.
  if (!fn) return;
  MainThread::executeInUpdate([fn = std::move(fn), args = std::move(args)] { fn.Call(args); });
}

engine::Routine LuaFunc::ResumeEachFrame(script::Reference thread) {
  // The one Lua-coroutine routine of the host: a yielded number waits game seconds, anything
  // else one frame; an error is logged with its traceback and ends the routine.
  return script::engine_lua::RunLuaCoroutine(std::move(thread), 0, "LooperManager");
}

std::function<engine::Routine()> LuaFunc::ToRoutine(const script::Value& obj) {
  if (obj.GetType() != script::Value::Type::Reference) return {};
  switch (obj.ReferenceType()) {
    // Each use shares this one coroutine, so a second routine continues it rather than restarting.
    case LUA_TTHREAD: return [ref = obj.Ref()] { return ResumeEachFrame(ref); };
    case LUA_TFUNCTION:
      return [fn = obj.Ref()]() -> engine::Routine {
        lua_State* L = fn.MainState();
        if (!L) return {};
        // The new thread stays on L's stack, safe from collection, until `thread` references it;
        // the pop then restores L's height.
        lua_State* co = lua_newthread(L);
        fn.Push(L);
        lua_xmove(L, co, 1);
        script::Reference thread(L, -1);
        lua_pop(L, 1);
        return ResumeEachFrame(std::move(thread));
      };
    case LUA_TUSERDATA: {
      lua_State* L = obj.Ref().MainState();
      if (!L) return {};
      obj.Ref().Push(L);
      std::function<engine::Routine()> make;
      // Copy `make` before the pop, while the stack still anchors the userdata.
      if (script::Convert<ScriptRoutine>::Check(L, -1)) make = script::Convert<ScriptRoutine>::Get(L, -1).make;
      lua_pop(L, 1);
      return make;
    }
    default: return {};
  }
}

}  // namespace Vesperin
