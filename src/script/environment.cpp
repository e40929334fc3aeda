#include "script/environment.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/core/log.h"
#include "script/boundary.h"
#include "script/class_info.h"
#include "script/internal.h"
#include "script/modules/builtin_modules.h"

namespace script {

namespace {

// print(...): one info line per call, the arguments through tostring, joined by tabs.
int Print(lua_State* L) {
  const int n = lua_gettop(L);
  lua_getglobal(L, "tostring");
  const int tostring = n + 1;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, tostring);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (!lua_isstring(L, -1)) return luaL_error(L, "'tostring' must return a string to 'print'");
    if (i > 1) luaL_addchar(&b, '\t');
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  size_t len = 0;
  const char* s = lua_tolstring(L, -1, &len);
  detail::Boundary(L, "print", 1, [&] {
    engine::Log::Info(std::string_view(s, len));
    return 0;
  });
  lua_settop(L, n);
  return 0;
}

// `require` as the scripts see it. The standard one reads the module name as a C string for
// package.loaded and for every searcher, so a name holding a NUL would be looked up cut short
// ("ok\0../../x" as "ok"): such a name is refused before anything looks it up.
int RequireRefusingNul(lua_State* L) {
  size_t n = 0;
  if (const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &n) : nullptr;
      name && std::memchr(name, '\0', n) != nullptr) {
    const std::string shown = engine::Printable(std::string_view(name, n));
    return luaL_error(L, "module name '%s' holds a NUL byte", shown.c_str());
  }
  const int args = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, args, LUA_MULTRET);
  return lua_gettop(L);
}

// The package searcher that asks the host loader; installed right after package.preload's.
int HostSearcher(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  auto* loader = static_cast<std::shared_ptr<Environment::Loader>*>(lua_touserdata(L, lua_upvalueindex(1)));
  return detail::Boundary(L, "require", 1, [&] {
    if (!*loader || !**loader) {
      lua_pushliteral(L, "\n\tno host loader");
      return 1;
    }
    std::string path = name;
    std::optional<engine::Bytes> bytes = (**loader)(path);
    if (!bytes) {
      lua_pushfstring(L, "\n\tno module '%s' in the host loader", name);
      return 1;
    }
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(bytes->data()), bytes->size(), path.c_str()) != 0) {
      std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
      lua_pop(L, 1);
      throw std::runtime_error("error loading module '" + std::string(name) + "' from the host loader:\n\t" + msg);
    }
    return 1;
  });
}

void InstallProviderOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  engine::Log::SetStackTraceProvider([] { return detail::ActiveTraceback(); });
}

}  // namespace

Environment::Environment() {
  L_ = luaL_newstate();
  if (!L_) throw std::runtime_error("cannot create a Lua state");
  luaL_openlibs(L_);
  // Only what the game adds serves `require`: LuaJIT's defaults ("./?.lua", the system folders,
  // "./?.so") would let a file in the current directory stand in for a game module or load native
  // code. The boot code then appends the game's folders to the empty paths.
  lua_getglobal(L_, "package");
  lua_pushliteral(L_, "");
  lua_setfield(L_, -2, "path");
  lua_pushliteral(L_, "");
  lua_setfield(L_, -2, "cpath");
  lua_pop(L_, 1);
  link_ = std::make_shared<StateLink>();
  link_->L = L_;
  loader_ = std::make_shared<Loader>();
  detail::InstallStateKeys(L_, &link_);
  detail::InstallTraceback(L_, *link_);

  lua_pushcfunction(L_, Print);
  lua_setglobal(L_, "print");

  lua_getglobal(L_, "package");
  lua_getfield(L_, -1, "loaders");
  const int loaders = lua_gettop(L_);
  const int n = static_cast<int>(lua_objlen(L_, loaders));
  for (int i = n; i >= 2; --i) {
    lua_rawgeti(L_, loaders, i);
    lua_rawseti(L_, loaders, i + 1);
  }
  lua_pushlightuserdata(L_, &loader_);
  lua_pushcclosure(L_, HostSearcher, 1);
  lua_rawseti(L_, loaders, 2);
  lua_settop(L_, 0);

  lua_getglobal(L_, "require");
  lua_pushcclosure(L_, RequireRefusingNul, 1);
  lua_setglobal(L_, "require");

  InstallProviderOnce();
  RunRegistrars();
  PublishClasses();
  for (SetupHook hook : SetupHooks()) hook(*this);
}

Environment::~Environment() {
  {
    std::lock_guard lock(link_->mutex);
    link_->alive = false;
    link_->pending.clear();
  }
  lua_close(L_);
  link_->L = nullptr;
}

std::vector<Environment::SetupHook>& Environment::SetupHooks() {
  static std::vector<SetupHook> hooks;
  return hooks;
}

void Environment::AddSetupHook(SetupHook hook) {
  auto& hooks = SetupHooks();
  if (std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

void Environment::SetLoader(Loader loader) { *loader_ = std::move(loader); }

void Environment::AddBuiltin(const std::string& name, lua_CFunction open) {
  lua_getglobal(L_, "package");
  lua_getfield(L_, -1, "preload");
  lua_pushcfunction(L_, open);
  lua_setfield(L_, -2, name.c_str());
  lua_pop(L_, 2);
}

void Environment::AddBuiltinModules() {
  for (const auto& [name, open] : BuiltinModules()) AddBuiltin(std::string(name), open);
}

std::vector<Value> Environment::DoString(std::string_view code, std::string_view chunkName) {
  return DoBytes(engine::AsSpan(code), chunkName);
}

std::vector<Value> Environment::DoBytes(engine::ByteSpan code, std::string_view chunkName) {
  if (!engine::Log::IsMainThread()) {
    detail::RefuseOffThread("a script chunk");
    return {};
  }
  const int base = lua_gettop(L_);
  detail::CallScope scope(L_, base);
  detail::PushTracebackHandler(L_);
  std::string name(chunkName);
  if (luaL_loadbuffer(L_, reinterpret_cast<const char*>(code.data()), code.size(), name.c_str()) != 0) {
    const char* msg = lua_tostring(L_, -1);
    throw LuaError(msg ? msg : "cannot load chunk " + name, "");
  }
  detail::PCall(L_, 0, LUA_MULTRET, base + 1);
  std::vector<Value> out;
  for (int i = base + 2, top = lua_gettop(L_); i <= top; ++i) out.push_back(Value::FromStack(L_, i));
  return out;
}

void Environment::PublishClasses() {
  RunRegistrars();
  if (publishedGeneration_ == ClassRegistry::Generation()) return;
  ClassRegistry::ResolveBases();
  std::vector<const ClassInfo*> all = ClassRegistry::All();
  // Outer names first, so a class replaces the namespace table made for its nested classes.
  std::stable_sort(all.begin(), all.end(), [](const ClassInfo* a, const ClassInfo* b) {
    return std::count(a->name.begin(), a->name.end(), '.') < std::count(b->name.begin(), b->name.end(), '.');
  });
  for (const ClassInfo* c : all) {
    if (!c->published) continue;
    detail::PublishClass(L_, c);
    lua_pop(L_, 1);
  }
  publishedGeneration_ = ClassRegistry::Generation();
}

void Environment::Tick() {
  if (!engine::Log::IsMainThread()) {
    detail::RefuseOffThread("Environment::Tick");
    return;
  }
  link_->ReleasePending();
  lua_gc(L_, LUA_GCSTEP, 0);
}

void Environment::FullGc() {
  if (!engine::Log::IsMainThread()) {
    detail::RefuseOffThread("Environment::FullGc");
    return;
  }
  link_->ReleasePending();
  lua_gc(L_, LUA_GCCOLLECT, 0);
  lua_gc(L_, LUA_GCCOLLECT, 0);
}

size_t Environment::PendingReleases() const {
  std::lock_guard lock(link_->mutex);
  return link_->pending.size();
}

}  // namespace script
