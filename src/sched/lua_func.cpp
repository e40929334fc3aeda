#include "sched/lua_func.h"

#include <lua.hpp>

#include <string>
#include <utility>

#include "script/lua_error.h"
#include "sched/main_thread.h"

namespace Vesperin {

void LuaFunc::SyncCall(script::Function fn, std::vector<script::Value> args) {
  if (!fn) return;
  MainThread::executeInUpdate([fn = std::move(fn), args = std::move(args)] { fn.Call(args); });
}

engine::Routine LuaFunc::ResumeEachFrame(script::Reference thread) {
  for (;;) {
    lua_State* L = thread.MainState();
    if (!L) co_return;  // the environment is gone
    thread.Push(L);
    lua_State* co = lua_tothread(L, -1);
    lua_pop(L, 1);  // the reference keeps the coroutine alive
    if (!co) co_return;
    int status = lua_status(co);
    if (status == LUA_YIELD) {
      lua_settop(co, 0);  // what it yielded; resuming passes nothing back
    } else if (status != 0 || lua_gettop(co) == 0) {
      co_return;  // finished or failed before
    }
    int rc = lua_resume(co, 0);
    if (rc == 0) {
      lua_settop(co, 0);  // its results: an empty stack reads as finished
      co_return;
    }
    if (rc != LUA_YIELD) {
      const char* msg = lua_tostring(co, -1);
      std::string message = msg ? msg : "(error object is not a string)";
      luaL_traceback(L, co, nullptr, 0);
      std::string traceback = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
      lua_pop(L, 1);
      throw script::LuaError(std::move(message), std::move(traceback));
    }
    co_await engine::WaitFrame();
  }
}

std::function<engine::Routine()> LuaFunc::ToRoutine(const script::Value& obj) {
  if (obj.GetType() != script::Value::Type::Reference) return {};
  switch (obj.ReferenceType()) {
    case LUA_TTHREAD:
      return [ref = obj.Ref()] { return ResumeEachFrame(ref); };
    case LUA_TFUNCTION:
      return [fn = obj.Ref()]() -> engine::Routine {
        lua_State* L = fn.MainState();
        if (!L) return {};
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
      if (script::Convert<ScriptRoutine>::Check(L, -1)) make = script::Convert<ScriptRoutine>::Get(L, -1).make;
      lua_pop(L, 1);
      return make;
    }
    default:
      return {};
  }
}

}  // namespace Vesperin
