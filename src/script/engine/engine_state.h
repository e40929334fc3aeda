#pragma once
// Per-state support shared by the engine bindings.
//
// Each Lua state gets one StateData, a userdata kept in the registry whose finaliser runs when the
// state closes: it holds the engine objects a script created (an engine object is only weakly held
// by its Lua value, so something must own a texture made by `Engine.Texture2D(4, 4)` until the
// script destroys it) and the log and application handlers added from Lua, which it unsubscribes.
// The first StateData of a state also writes the operators of the value types into their
// metatables. Prepare() wraps every member of an engine class so that it makes sure of this first;
// the check is one pointer compare for calls on the main Lua thread.

#include <lua.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "script/class_info.h"
#include "script/engine/value_types.h"
#include "script/function.h"

namespace script::engine_lua {

// Handlers added from Lua, shared with the engine subscriptions that call them.
struct Handlers {
  // Each log handler is an engine subscription of its own, so the log's delivery rules (a line
  // never goes back to the handler that logged it) hold between the handlers of one state too.
  struct LogHandler {
    Function fn;
    uint64_t subscription = 0;
  };
  std::vector<LogHandler> log;
  std::map<std::string, std::vector<Function>> app;  // by notification name
  std::vector<uint64_t> appSubscriptions;
  bool closed = false;
};

struct StateData {
  std::vector<std::shared_ptr<engine::Object>> owned;
  std::shared_ptr<Handlers> handlers = std::make_shared<Handlers>();
};

// The state's data, created on first use (which also installs the operators).
StateData& StateOf(lua_State* L);
inline void Ensure(lua_State* L);

// Keeps a script-created engine object alive until it is destroyed or the state closes.
void Adopt(lua_State* L, std::shared_ptr<engine::Object> object);

namespace detail {
std::vector<std::shared_ptr<engine::Object>>& JustCreated();
}
// Marks an object made by a binding for the calling script: the wrapped member that made it hands
// it to its state (Adopt) when the call ends.
template <class T>
std::shared_ptr<T> Created(std::shared_ptr<T> object) {
  if (object) detail::JustCreated().push_back(object);
  return object;
}

// Wraps the members of `info` (see the note above).
void Prepare(ClassInfo& info);

// Operators of a value class, written into its metatable in every state. `pushSample` pushes any
// value of the class (its metatable is read from it).
void AddOperators(const ClassInfo* cls, void (*pushSample)(lua_State*),
                  std::vector<std::pair<std::string, lua_CFunction>> operators);

namespace detail {
extern lua_State* gPrepared;
void EnsureSlow(lua_State* L);
}  // namespace detail

inline void Ensure(lua_State* L) {
  if (L != detail::gPrepared) detail::EnsureSlow(L);
}

}  // namespace script::engine_lua
