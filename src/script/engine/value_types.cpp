/*
 * Creates the FFI value types in a Lua state when one is first needed, then recognises their cdata
 * by comparing the ctype id in the cdata header with the id recorded for that state.
 * MakeValueClass fills process-wide class slots; Setup hands them to the embedded Lua chunk and
 * keeps the resulting ids and registry references in a userdata owned by the state. PushNew and
 * PushClassTable run Setup on demand, while Payload only looks the state up. Classes must be
 * described before a state's first Setup, which copies their members into Lua tables once.
 */
#include "script/engine/value_types.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "script/bind.h"
#include "script/internal.h"
#include "value_types_lua.h"

namespace script::ffi_values {

namespace {

// Only its address is used, as a light userdata key that cannot collide with another registry
// entry.
char kTypesKey;

// Where the ctype id of a cdata sits before its bytes: the cdata header ends with the 16-bit id,
// and the header is 8 bytes, or 16 with 64-bit GC references. Probed once against known ids; 0
// when neither holds, and the ids are then asked of LuaJIT itself (slower, still exact).
int gIdOffset = -1;
int gCdataType = 10;  // lua_type() of a cdata in LuaJIT; confirmed by the probe

struct ClassSetup {
  ClassInfo* info = nullptr;
  std::vector<std::pair<std::string, lua_CFunction>> operators;
};
ClassSetup gClasses[kKindCount];

// One per state, in its registry.
struct StateTypes {
  uint16_t ids[kKindCount] = {};
  // Unlike ids, which holds the ctype ids themselves, ctypes and classes hold luaL_ref references
  // into the registry.
  int ctypes[kKindCount] = {};
  int classes[kKindCount] = {};
  int istype = LUA_NOREF;  // function(kind, value) -> boolean, for the probe's fallback
};

// The last state asked about on this thread, keyed by its registry table.
thread_local const void* tRegistry = nullptr;
thread_local StateTypes* tTypes = nullptr;

// Clears the thread's cache when it points at the block being collected. Otherwise a later state
// whose registry lands at the same address would match the stale entry.
int TypesGc(lua_State* L) {
  auto* t = static_cast<StateTypes*>(lua_touserdata(L, 1));
  if (tTypes == t) {
    tTypes = nullptr;
    tRegistry = nullptr;
  }
  return 0;
}

// Returns null until Setup has run in this state. A miss is not cached, so the first lookup after
// Setup still finds the new entry. Coroutines share their state's registry and therefore its cache
// entry.
StateTypes* Find(lua_State* L) {
  const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
  if (registry == tRegistry && tTypes) return tTypes;
  lua_pushlightuserdata(L, &kTypesKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* t = static_cast<StateTypes*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (t) {
    tRegistry = registry;
    tTypes = t;
  }
  return t;
}

// natives[kind + 1] = {name, methods, getters, setters, statics, sgetters, ssetters, ctor, ops}
void PushNatives(lua_State* L) {
  lua_createtable(L, kKindCount, 0);
  for (int k = 0; k < kKindCount; ++k) {
    const ClassInfo* c = gClasses[k].info;
    lua_createtable(L, 0, 9);
    lua_pushstring(L, c ? c->name.c_str() : "cdata");
    lua_setfield(L, -2, "name");
    const char* groups[] = {"methods", "getters", "setters", "statics", "sgetters", "ssetters"};
    for (const char* g : groups) {
      lua_newtable(L);
      lua_setfield(L, -2, g);
    }
    if (c) {
      // Works on the class table at the top of the stack and leaves it there: each branch pushes
      // one group table, fills it and pops it again.
      auto fill = [&](const std::vector<std::unique_ptr<Member>>& list, bool isStatic) {
        for (const auto& m : list) {
          if (m->accessor) {
            lua_getfield(L, -1, isStatic ? "sgetters" : "getters");
            detail::PushAccessorFunction(L, *m->accessor, false, isStatic);
            lua_setfield(L, -2, m->name.c_str());
            lua_pop(L, 1);
            if (m->accessor->set) {
              lua_getfield(L, -1, isStatic ? "ssetters" : "setters");
              detail::PushAccessorFunction(L, *m->accessor, true, isStatic);
              lua_setfield(L, -2, m->name.c_str());
              lua_pop(L, 1);
            }
          } else if (!m->overloads.empty()) {
            lua_getfield(L, -1, isStatic ? "statics" : "methods");
            detail::PushMemberFunction(L, *m);
            lua_setfield(L, -2, m->name.c_str());
            lua_pop(L, 1);
          }
        }
      };
      fill(c->members, false);
      fill(c->statics, true);
      if (!c->constructor.overloads.empty()) {
        detail::PushMemberFunction(L, c->constructor);
        lua_setfield(L, -2, "ctor");
      }
    }
    lua_newtable(L);
    for (const auto& [name, fn] : gClasses[k].operators) {
      lua_pushcfunction(L, fn);
      lua_setfield(L, -2, name.c_str());
    }
    lua_setfield(L, -2, "ops");
    // Kinds count from 0 and Lua arrays from 1, so kVector2 (0) lands in natives[1].
    lua_rawseti(L, -2, k + 1);
  }
}

const char kIsType[] = R"(
  local ffi, ids = require('ffi'), ...
  return function(kind, v) return type(v) == 'cdata' and tonumber(ffi.typeof(v)) == ids[kind + 1] end
)";

void Probe(lua_State* L, StateTypes& t) {
  if (gIdOffset >= 0) return;
  int found = 0;
  // An offset of 2 reads bytes 6 and 7 of an 8-byte header; 6 reads bytes 10 and 11 of a 16-byte
  // one. All three kinds must match, so a chance hit on one id does not decide it.
  for (int offset : {2, 6}) {
    bool all = true;
    for (int k : {kVector2, kVector3, kColor32}) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, t.ctypes[k]);
      lua_call(L, 0, 1);
      gCdataType = lua_type(L, -1);
      uint16_t id = 0;
      std::memcpy(&id, static_cast<const char*>(lua_topointer(L, -1)) - offset, sizeof id);
      lua_pop(L, 1);
      all = all && id == t.ids[k];
    }
    if (all) {
      found = offset;
      break;
    }
  }
  gIdOffset = found;
}

StateTypes& Setup(lua_State* L) {
  if (StateTypes* t = Find(L)) return *t;
  const int top = lua_gettop(L);
  if (luaL_loadbuffer(L, kValueTypesLua, sizeof kValueTypesLua - 1, "=value types") != 0) {
    std::string e = lua_tostring(L, -1);
    lua_settop(L, top);
    throw std::logic_error("the value types do not load: " + e);
  }
  PushNatives(L);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    std::string e = lua_tostring(L, -1);
    lua_settop(L, top);
    throw std::logic_error("the value types do not load: " + e);
  }
  const int result = lua_gettop(L);
  // Lua owns this memory. The registry entry made below keeps it alive after the pop, so t stays
  // valid for the life of the state.
  auto* t = new (lua_newuserdata(L, sizeof(StateTypes))) StateTypes();
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, TypesGc);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, &kTypesKey);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  lua_createtable(L, kKindCount, 0);  // ids, for the fallback check
  for (int k = 0; k < kKindCount; ++k) {
    lua_rawgeti(L, result, k + 1);
    lua_getfield(L, -1, "id");
    t->ids[k] = static_cast<uint16_t>(lua_tointeger(L, -1));
    lua_rawseti(L, -3, k + 1);
    lua_getfield(L, -1, "ctype");
    t->ctypes[k] = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getfield(L, -1, "class");
    t->classes[k] = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
  }
  luaL_loadbuffer(L, kIsType, sizeof kIsType - 1, "=value types");
  // Moves the chunk below the ids table, which then becomes its single argument.
  lua_insert(L, -2);
  lua_call(L, 1, 1);
  t->istype = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_settop(L, top);
  // Has to come last, since the probe creates values through t->ctypes and compares them with
  // t->ids.
  Probe(L, *t);
  return *t;
}

bool SlowIsType(lua_State* L, int idx, Kind kind, const StateTypes& t) {
  // Turns a relative index into an absolute one before anything is pushed: with 5 values on the
  // stack, -1 becomes 5. Pseudo-indices stay as they are.
  idx = idx > 0 || idx <= LUA_REGISTRYINDEX ? idx : lua_gettop(L) + idx + 1;
  lua_rawgeti(L, LUA_REGISTRYINDEX, t.istype);
  lua_pushinteger(L, kind);
  lua_pushvalue(L, idx);
  lua_call(L, 2, 1);
  const bool same = lua_toboolean(L, -1);
  lua_pop(L, 1);
  return same;
}

void PushClassTable(lua_State* L, const ClassInfo* cls) {
  StateTypes& t = Setup(L);
  for (int k = 0; k < kKindCount; ++k) {
    if (gClasses[k].info == cls) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, t.classes[k]);
      return;
    }
  }
  throw std::logic_error(cls->name + " is not a value class");
}

// Fixes the kind at compile time, so each entry of SelfTable is a plain function pointer that fits
// info.valueSelf.
template <Kind K>
void* SelfOf(lua_State* L, int idx) {
  return Payload(L, idx, K);
}

template <int... K>
constexpr std::array<void* (*)(lua_State*, int), kKindCount> SelfTable(std::integer_sequence<int, K...>) {
  return {&SelfOf<static_cast<Kind>(K)>...};
}

}  // namespace

void* Payload(lua_State* L, int idx, Kind kind) noexcept {
  if (lua_type(L, idx) != gCdataType) return nullptr;
  StateTypes* t = Find(L);
  if (!t) return nullptr;  // no value type was ever made in this state
  const void* p = lua_topointer(L, idx);
  if (gIdOffset > 0) {
    uint16_t id;
    std::memcpy(&id, static_cast<const char*>(p) - gIdOffset, sizeof id);
    return id == t->ids[kind] ? const_cast<void*>(p) : nullptr;
  }
  // The function is noexcept, so anything thrown by the fallback has to become a refusal here
  // instead of ending the program.
  try {
    return SlowIsType(L, idx, kind, *t) ? const_cast<void*>(p) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

void* PushNew(lua_State* L, Kind kind) {
  StateTypes& t = Setup(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, t.ctypes[kind]);
  lua_call(L, 0, 1);
  // The bytes lie inside the cdata left on the stack, so the pointer is good only while Lua can
  // still reach that value.
  return const_cast<void*>(lua_topointer(L, -1));
}

void MakeValueClass(ClassInfo& info, Kind kind, std::vector<std::pair<std::string, lua_CFunction>> operators) {
  static constexpr auto kSelf = SelfTable(std::make_integer_sequence<int, kKindCount>{});
  // Keeps the address, not a copy: info has to outlive each state that is set up from it.
  gClasses[kind].info = &info;
  gClasses[kind].operators = std::move(operators);
  info.valueSelf = kSelf[kind];
  info.pushClassTable = &PushClassTable;
  ClassRegistry::Touch();
}

}  // namespace script::ffi_values
