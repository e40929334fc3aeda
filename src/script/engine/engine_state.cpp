/*
 * Gives each Lua state one StateData and makes sure it exists before a wrapped engine member runs.
 * Prepare swaps the overloads and accessors of a class for wrappers, which call Ensure and then
 * the original; on first use that creates the data and installs the operators. Objects made during
 * a wrapped call wait in JustCreated and move to the state's owned list when the call ends. The
 * operator sets are shared by all states and copied at creation, so AddOperators must run before a
 * state's data is made.
 */
#include "script/engine/engine_state.h"

#include <algorithm>
#include <set>

#include "engine/core/log.h"
#include "engine/scene/application.h"
#include "script/convert.h"

namespace script::engine_lua {

namespace detail {
// Main thread of the state last found ready. Another state or a coroutine fails the comparison and
// merely costs a registry lookup.
lua_State* gPrepared = nullptr;
}

namespace {

// Only the address matters, as a registry key that no other code can produce by accident.
char kStateKey;

struct OperatorSet {
  const ClassInfo* cls;
  void (*pushSample)(lua_State*);
  std::vector<std::pair<std::string, lua_CFunction>> operators;
};

std::vector<OperatorSet>& OperatorSets() {
  static std::vector<OperatorSet> sets;
  return sets;
}

int StateGc(lua_State* L) {
  auto* d = static_cast<StateData*>(lua_touserdata(L, 1));
  Handlers& h = *d->handlers;
  // Set before anything is released, because the Handlers are shared and can outlive this
  // StateData.
  h.closed = true;
  for (const auto& handler : h.log) engine::Log::Unsubscribe(handler.subscription);
  for (uint64_t id : h.appSubscriptions) engine::Application::Unsubscribe(id);
  h.log.clear();
  h.app.clear();
  d->~StateData();
  // A later state could be allocated at the same address and would otherwise pass for prepared.
  detail::gPrepared = nullptr;
  return 0;
}

void InstallOperators(lua_State* L) {
  for (const OperatorSet& set : OperatorSets()) {
    set.pushSample(L);
    if (lua_getmetatable(L, -1)) {
      for (const auto& [name, fn] : set.operators) {
        lua_pushcfunction(L, fn);
        lua_setfield(L, -2, name.c_str());
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
}

StateData* Find(lua_State* L) {
  lua_pushlightuserdata(L, &kStateKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* d = static_cast<StateData*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return d;
}

StateData& Create(lua_State* L) {
  void* mem = lua_newuserdata(L, sizeof(StateData));
  auto* d = new (mem) StateData();
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, StateGc);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, &kStateKey);
  // Moves the key below the userdata, the order lua_rawset expects. The registry entry then keeps
  // the userdata from being collected until the state closes.
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  InstallOperators(L);
  return *d;
}

// A member wrapped so that the state is prepared before the original runs.
struct WrappedOverload {
  std::unique_ptr<Overload> inner;
};

// Hands the objects the call created to the state, however the call ends.
struct AdoptCreated {
  lua_State* L;
  ~AdoptCreated() {
    auto& made = detail::JustCreated();
    if (made.empty()) return;
    // The list is taken out first, so that Adopt works on a local copy and the shared one is
    // already empty.
    auto list = std::move(made);
    made.clear();
    for (auto& o : list) Adopt(L, std::move(o));
  }
};

int WrappedInvoke(lua_State* L, const Overload& o) {
  auto* w = static_cast<WrappedOverload*>(o.impl);
  Ensure(L);
  AdoptCreated adopt{L};
  return w->inner->invoke(L, *w->inner);
}

void Wrap(std::unique_ptr<Overload>& o) {
  // An overload that is already wrapped is left alone, so Prepare can run twice on one class
  // without stacking wrappers.
  if (!o || o->invoke == &WrappedInvoke) return;
  auto w = std::make_shared<WrappedOverload>();
  auto outer = std::make_unique<Overload>();
  outer->score = o->score;
  outer->first = o->first;
  outer->minArgs = o->minArgs;
  outer->maxArgs = o->maxArgs;
  outer->cls = o->cls;
  outer->qualified = o->qualified;
  outer->sig = o->sig;
  outer->invoke = &WrappedInvoke;
  // The original may only be moved now, after its fields have been copied. impl is a bare pointer
  // to the wrapper data, and keep is what owns it.
  w->inner = std::move(o);
  outer->impl = w.get();
  outer->keep = std::move(w);
  o = std::move(outer);
}

struct WrappedAccessor {
  std::unique_ptr<Accessor> inner;
};

int WrappedGet(lua_State* L, const Accessor& a, void* obj, Box* box) {
  auto* w = static_cast<WrappedAccessor*>(a.impl);
  Ensure(L);
  return w->inner->get(L, *w->inner, obj, box);
}

void WrappedSet(lua_State* L, const Accessor& a, void* obj, int idx) {
  auto* w = static_cast<WrappedAccessor*>(a.impl);
  Ensure(L);
  w->inner->set(L, *w->inner, obj, idx);
}

void Wrap(std::unique_ptr<Accessor>& a) {
  if (!a || a->get == &WrappedGet) return;
  auto outer = std::make_unique<Accessor>();
  outer->cls = a->cls;
  outer->qualified = a->qualified;
  outer->type = a->type;
  outer->get = &WrappedGet;
  // A read-only member keeps a null setter, so it still looks read-only from outside.
  outer->set = a->set ? &WrappedSet : nullptr;
  auto w = std::make_shared<WrappedAccessor>();
  w->inner = std::move(a);
  outer->impl = w.get();
  outer->keep = std::move(w);
  a = std::move(outer);
}

}  // namespace

void detail::EnsureSlow(lua_State* L) {
  if (!Find(L)) Create(L);
  if (lua_pushthread(L) == 1) gPrepared = L;  // only the main thread: coroutines come and go
  lua_pop(L, 1);
}

StateData& StateOf(lua_State* L) {
  if (StateData* d = Find(L)) return *d;
  StateData& d = Create(L);
  if (lua_pushthread(L) == 1) detail::gPrepared = L;
  lua_pop(L, 1);
  return d;
}

void Adopt(lua_State* L, std::shared_ptr<engine::Object> object) {
  if (!object || object->IsDestroyed()) return;
  auto& owned = StateOf(L).owned;
  // Each adoption also sweeps out destroyed objects, so the list does not grow with everything the
  // script ever made.
  std::erase_if(owned, [](const std::shared_ptr<engine::Object>& o) { return o->IsDestroyed(); });
  if (std::find(owned.begin(), owned.end(), object) == owned.end()) owned.push_back(std::move(object));
}

std::vector<std::shared_ptr<engine::Object>>& detail::JustCreated() {
  static std::vector<std::shared_ptr<engine::Object>> made;
  return made;
}

void Prepare(ClassInfo& info) {
  for (auto& m : info.members) {
    for (auto& o : m->overloads) Wrap(o);
    Wrap(m->accessor);
  }
  for (auto& m : info.statics) {
    for (auto& o : m->overloads) Wrap(o);
    Wrap(m->accessor);
  }
  for (auto& o : info.constructor.overloads) Wrap(o);
  ClassRegistry::Touch();
}

void AddOperators(const ClassInfo* cls, void (*pushSample)(lua_State*),
                  std::vector<std::pair<std::string, lua_CFunction>> operators) {
  OperatorSets().push_back({cls, pushSample, std::move(operators)});
}

}  // namespace script::engine_lua
