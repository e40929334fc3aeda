// Script faces of ObjectPool (with ObjectPool.Pool and ObjectPool.PoolMember), Pool and
// ListPoolForMirror. In Lua a Pool's objects are tables: Get makes a new empty table when none
// is free (what a default constructor gives a script), and ListPoolForMirror hands out empty
// tables and clears them on Recycle. One ListPoolForMirror exists per script environment.

#include <lua.hpp>

#include <memory>
#include <optional>
#include <utility>

#include "engine/math/quaternion.h"
#include "engine/math/vector.h"
#include "engine/scene/scene_object.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/value_types.h"
#include "script/function.h"
#include "script/value.h"
#include "util/object_pool.h"
#include "util/pool.h"

namespace {

using engine::Handle;
using engine::SceneObject;

// A script table in a pool, told apart by its address (stable while the pool holds it).
struct LuaEntry {
  // Holds the table itself, so a free table with no other user is not collected while it waits in
  // the pool.
  script::Value table;
  const void* id = nullptr;
};
// There is no Make here, because a new table needs a lua_State. Pool's Get without arguments
// therefore does not compile for this traits type; callers pass a maker instead.
struct LuaPoolTraits {
  using Element = LuaEntry;
  static const void* Identity(const LuaEntry& e) { return e.id; }
};

class LuaPool {
 public:
  using Action = Pool<LuaEntry, LuaPoolTraits>::Action;
  LuaPool(Action onGet, Action onRecycle) : pool(std::move(onGet), std::move(onRecycle)) {}
  Pool<LuaEntry, LuaPoolTraits> pool;
};

// A missing or empty script function becomes an empty Action, which Pool tests for and skips.
// Otherwise the lambda owns the function for as long as the pool lives and passes it the bare
// table, not the entry.
LuaPool::Action ScriptAction(std::optional<script::Function> fn) {
  if (!fn || !*fn) return {};
  return [fn = std::move(*fn)](const LuaEntry& e) { fn.Invoke(e.table); };
}

LuaEntry EntryAt(lua_State* L, int idx) {
  // Only tables get past this point, so the id is never null and two entries with equal ids are
  // the same table.
  if (lua_type(L, idx) != LUA_TTABLE) throw script::ArgError(idx, "table", script::detail::TypeOf(L, idx));
  return {script::Value::FromStack(L, idx), lua_topointer(L, idx)};
}

// Leaves the stack as it found it: the table is pushed, captured in the entry and popped. The
// entry's Value is what keeps it alive after the pop.
LuaEntry NewTable(lua_State* L) {
  lua_newtable(L);
  LuaEntry made = EntryAt(L, -1);
  lua_pop(L, 1);
  return made;
}

// The class ListPoolForMirror is in Lua: statics only.
struct LuaListPool {};

// pool:Get() and pool:Recycle(t), on the stack because a new table is made in the caller's state.
int PoolGet(lua_State* L) {
  LuaPool& p = script::Convert<LuaPool>::Get(L, 1);
  // The maker runs only when no table is free. The pool's get action has already run when the
  // table is pushed as the result.
  LuaEntry e = p.pool.Get([L] { return NewTable(L); });
  e.table.Push(L);
  return 1;
}

int PoolRecycle(lua_State* L) {
  LuaPool& p = script::Convert<LuaPool>::Get(L, 1);
  // The pool itself is argument 1, so the table is argument 2. A table that is free already gives
  // false, and the recycle action is not run on it a second time.
  lua_pushboolean(L, p.pool.Recycle(EntryAt(L, 2)));
  return 1;
}

// Recycle action of the list pool: removes every key in place, so the table keeps its identity and
// the id stored in the entry stays valid.
void ClearTable(const LuaEntry& e) {
  lua_State* L = e.table.Ref().MainState();
  // Without a main state there is no Lua stack to work on, so the table is left alone.
  if (!L) return;
  e.table.Push(L);
  lua_pushnil(L);
  // lua_next needs the previous key on top to go on. After a step the stack is table, key, value;
  // the value is popped, and a copy of the key and a nil are pushed, which puts the table at -4.
  // lua_rawset consumes those two and leaves the original key for the next step. Setting an
  // existing field to nil is allowed during a traversal, and the raw call keeps a __newindex
  // metamethod from running.
  while (lua_next(L, -2)) {
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    lua_pushnil(L);
    lua_rawset(L, -4);
  }
  lua_pop(L, 1);
}

// The environment's ListPoolForMirror, kept in the registry so it closes with the environment.
LuaPool& ListPoolOf(lua_State* L) {
  static const char kKey[] = "vesperin.ListPoolForMirror";
  lua_getfield(L, LUA_REGISTRYINDEX, kKey);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    script::Convert<std::shared_ptr<LuaPool>>::Push(L, std::make_shared<LuaPool>(LuaPool::Action{}, &ClearTable));
    // lua_setfield pops the value it stores, so a duplicate is pushed first. Both paths then reach
    // the lines below with exactly one value, the pool, on top.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kKey);
  }
  LuaPool& p = script::Convert<LuaPool>::Get(L, -1);
  // The reference outlives this pop because the registry entry still holds the pool.
  lua_pop(L, 1);
  return p;
}

int ListGet(lua_State* L) {
  LuaPool& p = ListPoolOf(L);
  LuaEntry e = p.pool.Get([L] { return NewTable(L); });
  e.table.Push(L);
  return 1;
}

int ListRecycle(lua_State* L) {
  // This is a static function with no self, so the table is argument 1 here and not 2 as in
  // PoolGet's counterpart PoolRecycle.
  LuaEntry e = EntryAt(L, 1);
  lua_pushboolean(L, ListPoolOf(L).pool.Recycle(e));
  return 1;
}

// Object parameters arrive as handles, and Get turns one whose object was destroyed into null. The
// C++ functions behind these bindings check for that themselves, so a stale script reference ends
// in their log line, a null result or no action.
void BindObjectPool() {
  script::Bind<ObjectPool::Pool> p("ObjectPool.Pool");
  p.Method("Spawn", [](ObjectPool::Pool& pool) { return pool.Spawn(); })
      .Method("Spawn", [](ObjectPool::Pool& pool, engine::Vector3 position,
                          engine::Quaternion rotation) { return pool.Spawn(position, rotation); })
      .Method("Despawn", [](ObjectPool::Pool& pool, Handle<SceneObject> go) { pool.Despawn(go.Get()); })
      .Property("template", [](const ObjectPool::Pool& pool) { return pool.Template(); })
      .Property("nextId", &ObjectPool::Pool::NextId)
      .Property("inactiveCount", &ObjectPool::Pool::InactiveCount);

  script::Bind<ObjectPool::PoolMember> m("ObjectPool.PoolMember");
  m.Extends<engine::Behaviour>().Property("pool", [](const ObjectPool::PoolMember& x) { return x.pool; });
  script::engine_lua::Prepare(m.Info());

  script::Bind<ObjectPool> o("ObjectPool");
  o.StaticProperty("defaultAmount", [] { return ObjectPool::defaultAmount; })
      .Static("Spawn", [](Handle<SceneObject> prefab) { return ObjectPool::Spawn(prefab.Get()); })
      .Static("Spawn",
              [](Handle<SceneObject> prefab, engine::Vector3 position, engine::Quaternion rotation) {
                return ObjectPool::Spawn(prefab.Get(), position, rotation);
              })
      .Static("Despawn", [](Handle<SceneObject> go) { ObjectPool::Despawn(go.Get()); })
      .Static("PoolOf", [](Handle<SceneObject> prefab) { return ObjectPool::PoolOf(prefab.Get()); });
  script::engine_lua::Prepare(o.Info());
}

void BindPools() {
  script::Bind<LuaPool> p("Pool");
  p.Factory([](std::optional<script::Function> actionOnGet, std::optional<script::Function> actionOnRecycle) {
     // Either callback may be left out on its own; ScriptAction maps each missing one to an empty
     // Action.
     return std::make_shared<LuaPool>(ScriptAction(std::move(actionOnGet)), ScriptAction(std::move(actionOnRecycle)));
   })
      .Method("Clear", [](LuaPool& x) { x.pool.Clear(); })
      .Property("count", [](const LuaPool& x) { return x.pool.count(); })
      .Property("activeCount", [](const LuaPool& x) { return x.pool.activeCount(); })
      .Property("inactiveCount", [](const LuaPool& x) { return x.pool.inactiveCount(); });
  // The raw functions take only a lua_State, so their C++ types say nothing about arguments or
  // results. These signatures state them, and the instance methods and the ListPoolForMirror
  // statics share them.
  script::Signature get;
  get.results.push_back([] { return std::string("table"); });
  script::AddRawMethod(p.Info(), "Get", &PoolGet, 0, 0, get);
  script::Signature recycle;
  recycle.params.push_back([] { return std::string("table"); });
  recycle.results.push_back([] { return std::string("boolean"); });
  script::AddRawMethod(p.Info(), "Recycle", &PoolRecycle, 1, 1, recycle);

  script::Bind<LuaListPool> l("ListPoolForMirror");
  script::AddRawStatic(l.Info(), "Get", &ListGet, 0, 0, get);
  script::AddRawStatic(l.Info(), "Recycle", &ListRecycle, 1, 1, recycle);
}

// The one place that uses the two binding functions. They have internal linkage, so without this
// object no script class from here would be registered.
const script::Registrar kPoolBindings([] {
  BindObjectPool();
  BindPools();
});

}  // namespace
