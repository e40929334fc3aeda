/*
 * Carries calls between C++ and Lua in both directions. For a call into Lua, the traceback handler
 * sits below the function, runs while the failing frames still exist and parks the traceback in
 * the registry, where ThrowCallError collects it for the LuaError. The other way, a std::function
 * lives in a userdata that a C closure holds as its upvalue.
 */
#include "script/function.h"

#include <stdexcept>

#include "engine/core/log.h"
#include "script/boundary.h"
#include "script/internal.h"

namespace script {

namespace detail {

namespace {
char kTracebackKey;
char kNativeFnKey;

int TracebackHandler(lua_State* L) {
  if (!lua_isstring(L, 1)) {
    if (!(luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1)))
      lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    lua_replace(L, 1);
  }
  // Also drops the result of a __tostring that returned a non-string, so the message is what gets
  // returned.
  lua_settop(L, 1);
  lua_pushlightuserdata(L, &kTracebackKey);
  luaL_traceback(L, L, nullptr, 1);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return 1;
}

using NativeFn = std::function<int(lua_State*)>;

int NativeCall(lua_State* L) {
  auto* fn = static_cast<NativeFn*>(lua_touserdata(L, lua_upvalueindex(1)));
  return Boundary(L, "host function", 1, [&] { return (*fn)(L); });
}

int NativeGc(lua_State* L) {
  static_cast<NativeFn*>(lua_touserdata(L, 1))->~NativeFn();
  return 0;
}

}  // namespace

std::string ActiveTraceback() {
  // The depth is checked first because depth - 1 indexes gActiveCalls.
  if (gCallDepth <= 0 || gCallDepth > kMaxCallDepth || !engine::Log::IsMainThread()) return {};
  lua_State* L = gActiveCalls[gCallDepth - 1];
  luaL_traceback(L, L, nullptr, 0);
  size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  std::string out(s ? s : "", n);
  lua_pop(L, 1);
  return out;
}

void PushTracebackHandler(lua_State* L) {
  const std::shared_ptr<StateLink>* link = LinkOf(L);
  if (link && (*link)->tracebackRef != LUA_NOREF)
    lua_rawgeti(L, LUA_REGISTRYINDEX, (*link)->tracebackRef);
  else
    lua_pushcfunction(L, TracebackHandler);
}

void ThrowCallError(lua_State* L) {
  size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  // Passing the length keeps embedded NULs in the message; 30 is the length of the fallback text.
  std::string message(s ? s : "(error object is not a string)", s ? n : 30);
  lua_pushlightuserdata(L, &kTracebackKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  std::string traceback;
  if (const char* t = lua_tostring(L, -1)) traceback = t;
  lua_pop(L, 1);
  // Cleared so that a later error whose handler did not run cannot report this traceback.
  lua_pushlightuserdata(L, &kTracebackKey);
  lua_pushnil(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
  throw LuaError(std::move(message), std::move(traceback));
}

void InstallTraceback(lua_State* L, StateLink& link) {
  lua_pushcfunction(L, TracebackHandler);
  link.tracebackRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

void PushNativeFunction(lua_State* L, std::function<int(lua_State*)> call) {
  void* mem = lua_newuserdata(L, sizeof(NativeFn));
  new (mem) NativeFn(std::move(call));
  lua_pushlightuserdata(L, &kNativeFnKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  // The first call in a state builds the metatable; later ones share it through the registry.
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, NativeGc);
    lua_setfield(L, -2, "__gc");
    lua_pushlightuserdata(L, &kNativeFnKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_setmetatable(L, -2);
  // The upvalue keeps the userdata alive as long as the closure; once collected, NativeGc destroys
  // the std::function.
  lua_pushcclosure(L, NativeCall, 1);
}

}  // namespace detail

Function::Function(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  // Nil and a missing argument both give an empty Function.
  if (t <= LUA_TNIL) return;
  if (t != LUA_TFUNCTION) throw ArgError(idx, "function", detail::TypeOf(L, idx));
  ref_ = Reference(L, idx);
}

std::vector<Value> Function::Call(const std::vector<Value>& args) const {
  lua_State* L = detail::BeginCall(ref_);
  if (!L) return {};
  const int base = lua_gettop(L);
  detail::CallScope scope(L, base);
  detail::PushTracebackHandler(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_.Ref());
  if (!lua_checkstack(L, static_cast<int>(args.size()) + 8))
    throw std::length_error("too many arguments for a script function");
  for (const Value& v : args) v.Push(L);
  detail::PCall(L, static_cast<int>(args.size()), LUA_MULTRET, base + 1);
  std::vector<Value> out;
  const int top = lua_gettop(L);
  out.reserve(static_cast<size_t>(top - base - 1));
  // The handler stays at base + 1, so results start above it: with base 3 and two results, they
  // are at 5 and 6, and 6 - 3 - 1 reserves 2.
  for (int i = base + 2; i <= top; ++i) out.push_back(Value::FromStack(L, i));
  return out;
}

bool operator==(const Function& a, const Function& b) {
  // Two empty functions are equal. Separate references match if they hold the same Lua function in
  // one state, which is how EventBase::Remove finds a handler.
  if (!a.IsValid() || !b.IsValid()) return a.IsValid() == b.IsValid();
  if (a.ref_.Box() == b.ref_.Box()) return true;
  lua_State* L = a.ref_.MainState();
  if (!L || L != b.ref_.MainState()) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, a.ref_.Ref());
  lua_rawgeti(L, LUA_REGISTRYINDEX, b.ref_.Ref());
  bool same = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return same;
}

}  // namespace script
