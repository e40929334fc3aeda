/*
 * Runs Lua functions and coroutines as engine routines. StartRoutineFromLua checks the behaviour,
 * puts the body and its arguments on a coroutine's stack and starts RunLuaCoroutine on that
 * behaviour. From there a loop resumes the coroutine, turns what it yields into an engine wait,
 * and ends when the body returns, fails or can no longer be resumed. The arguments must be in
 * place before the start, because the first resume takes them.
 */
#include "script/engine/lua_routine.h"

#include <stdexcept>
#include <string>

#include "engine/core/log.h"
#include "engine/scene/behaviour.h"
#include "script/convert.h"
#include "script/reference.h"

namespace script::engine_lua {

namespace {

// A fresh coroutine (its body on the stack, not started) or one suspended in a yield.
bool Resumable(lua_State* co) {
  int status = lua_status(co);
  if (status == LUA_YIELD) return true;
  if (status != 0) return false;
  lua_Debug ar;
  return lua_getstack(co, 0, &ar) == 0 && lua_gettop(co) > 0;
}

}  // namespace

// The parameters are taken by value so that they live in the coroutine frame across waits;
// references could dangle after the first co_await.
engine::Routine RunLuaCoroutine(Reference thread, int firstArgs, std::string owner) {
  int nargs = firstArgs;
  for (;;) {
    // Looked up again on each pass, since the script environment may close during a wait.
    lua_State* main = thread.MainState();
    if (!main) co_return;  // the script environment is gone
    thread.Push(main);
    lua_State* co = lua_tothread(main, -1);
    lua_pop(main, 1);
    if (!co || !Resumable(co)) {
      if (co && lua_status(co) == 0 && lua_gettop(co) == 0) co_return;  // finished elsewhere
      engine::Log::Warning("[Engine.Behaviour] routine on \"" + owner + "\" ended: its coroutine is not suspended");
      co_return;
    }
    int status = lua_resume(co, nargs);
    // Arguments go in once; on later passes the script's yield returns nothing.
    nargs = 0;
    if (status == LUA_YIELD) {
      int t = lua_gettop(co) >= 1 ? lua_type(co, 1) : LUA_TNIL;
      double seconds = t == LUA_TNUMBER ? lua_tonumber(co, 1) : 0;
      // Yielded values must be gone before the next resume, so the type and the seconds are read
      // first.
      lua_settop(co, 0);
      if (t == LUA_TNUMBER) {
        co_await engine::WaitSeconds(seconds);
      } else {
        if (t != LUA_TNIL)
          engine::Log::Warning("[Engine.Behaviour] routine on \"" + owner + "\" yielded a " + lua_typename(co, t) +
                               "; it waits one frame");
        co_await engine::WaitFrame();
      }
      continue;
    }
    if (status != 0) {
      const char* msg = lua_tostring(co, -1);
      // Copied now, because clearing the coroutine's stack below may free the Lua string.
      std::string text = msg ? msg : "(error object is not a string)";
      luaL_traceback(main, co, nullptr, 0);
      std::string traceback = lua_tostring(main, -1) ? lua_tostring(main, -1) : "";
      lua_pop(main, 1);
      lua_settop(co, 0);
      engine::Log::Write(engine::LogType::Error, "[Engine.Behaviour] routine on \"" + owner + "\" failed: " + text,
                         std::move(traceback));
    }
    co_return;
  }
}

namespace {
RoutineValueAdapter gRoutineValueAdapter = nullptr;
}  // namespace

void SetRoutineValueAdapter(RoutineValueAdapter adapter) { gRoutineValueAdapter = adapter; }

int StartRoutineFromLua(lua_State* L) {
  Box* b = detail::ToBox(L, 1);
  const ClassInfo* target = ClassSlot<engine::Behaviour>();
  void* p = b ? detail::Upcast(b->cls, b->ptr, target) : nullptr;
  if (!p)
    throw std::runtime_error("bad self (Engine.Behaviour expected, got " + detail::TypeOf(L, 1) +
                             "); call it as obj:StartRoutine(...)");
  // The lock is held to the end of the function, so the owner outlives a first resume that
  // destroys it.
  auto keep = b->weak.lock();
  if (!keep || keep->IsDestroyed()) detail::ThrowDestroyed(b->cls);
  auto& owner = *static_cast<engine::Behaviour*>(p);

  const int top = lua_gettop(L);
  // Slots 1 and 2 are self and the body: obj:StartRoutine(f, 5, 6) has top 4 and passes 2.
  const int nargs = top - 2;
  lua_State* co = nullptr;
  if (lua_type(L, 2) == LUA_TFUNCTION) {
    co = lua_newthread(L);
    lua_pushvalue(L, 2);
    lua_xmove(L, co, 1);
  } else if (lua_type(L, 2) == LUA_TTHREAD) {
    co = lua_tothread(L, 2);
    if (co == L || !Resumable(co)) throw std::runtime_error("the coroutine is running or dead");
    lua_pushvalue(L, 2);
  } else {
    engine::Routine routine = gRoutineValueAdapter ? gRoutineValueAdapter(L, 2) : engine::Routine();
    if (!routine.Valid()) throw ArgError(2, "function or coroutine", detail::TypeOf(L, 2));
    Convert<engine::RoutineHandle>::Push(L, owner.StartRoutine(std::move(routine)));
    return 1;
  }
  // The reference is taken before the pop, or a new thread would have nothing to keep it from
  // collection.
  Reference thread(L, -1);  // the coroutine, kept by the routine
  lua_pop(L, 1);
  if (nargs > 0) {
    if (!lua_checkstack(co, nargs + 1)) throw std::runtime_error("too many arguments");
    for (int i = 3; i <= top; ++i) lua_pushvalue(L, i);
    lua_xmove(L, co, nargs);
  }
  engine::RoutineHandle h = owner.StartRoutine(RunLuaCoroutine(std::move(thread), nargs, owner.GetName()));
  Convert<engine::RoutineHandle>::Push(L, h);
  return 1;
}

}  // namespace script::engine_lua
