#pragma once
// Pieces shared by the script library's own sources; not for bindings.

#include <lua.hpp>

#include <memory>
#include <string>

#include "script/class_info.h"
#include "script/reference.h"

namespace script::detail {

// Registry slots of an environment's state.
void InstallStateKeys(lua_State* L, std::shared_ptr<StateLink>* link);
// Pushes the class table of `cls` (built on first use) and publishes it at its dotted name.
void PublishClass(lua_State* L, const ClassInfo* cls);
// Pushes the C function of a member (one overload, or the overload choice among several).
void PushMemberFunction(lua_State* L, const Member& m);
// Pushes a C function reading (fn(obj)) or writing (fn(obj, value)) an accessor; statics take no
// object (fn() and fn(value)).
void PushAccessorFunction(lua_State* L, const Accessor& a, bool set, bool isStatic);
// Pushes the instance metatable of `cls`, building it on first use.
void PushMetatable(lua_State* L, const ClassInfo* cls);
// The traceback of the innermost host-to-Lua call on the main thread, or empty.
std::string ActiveTraceback();
// Keeps the traceback handler in the registry so calls need no closure per call.
void InstallTraceback(lua_State* L, StateLink& link);
// Logs the refusal of a call made off the main thread.
void RefuseOffThread(const char* what);

}  // namespace script::detail
