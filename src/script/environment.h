#pragma once
// One Lua state per application root, with the standard libraries, the bound classes published
// under their namespaces, `print` sent to the engine log, the host's module loader, and the
// traceback of the running script added to log lines written from inside a Lua call.
// Everything here is main-thread only.

#include <lua.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/bytes.h"
#include "script/convert.h"
#include "script/function.h"
#include "script/reference.h"
#include "script/value.h"

namespace script {

class Environment {
 public:
  // Asked for a module name before the file searchers; may rewrite `filepath`, which then becomes
  // the chunk name. No value: not found here.
  using Loader = std::function<std::optional<engine::Bytes>(std::string& filepath)>;

  Environment();
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  [[nodiscard]] lua_State* State() const noexcept { return L_; }

  void SetLoader(Loader loader);
  // Registers a module opener in package.preload, where it takes precedence over every loader.
  void AddBuiltin(const std::string& name, lua_CFunction open);
  // The runtime's native modules ("pb", "rapidjson", "lpeg", "ffi", "cmsgpack"), those present.
  void AddBuiltinModules();

  // Runs a chunk and returns its results; a load or run error throws LuaError.
  std::vector<Value> DoString(std::string_view code, std::string_view chunkName = "chunk");
  std::vector<Value> DoBytes(engine::ByteSpan code, std::string_view chunkName = "chunk");

  template <class T>
  void SetGlobal(const std::string& name, const T& value) {
    Convert<T>::Push(L_, value);
    lua_setglobal(L_, name.c_str());
  }
  template <class T>
  [[nodiscard]] T GetGlobal(const std::string& name) {
    lua_getglobal(L_, name.c_str());
    struct Pop {
      lua_State* L;
      ~Pop() { lua_pop(L, 1); }
    } pop{L_};
    if constexpr (BoundObject<T>)
      return T(Convert<T>::Get(L_, -1));
    else
      return Convert<T>::Get(L_, -1);
  }

  // Runs for every environment right after its classes are published (binding libraries use it
  // for per-state set-up such as operators on value types). Register before environments exist.
  using SetupHook = void (*)(Environment&);
  static void AddSetupHook(SetupHook hook);

  // Publishes classes bound since the last publish (the constructor publishes all known ones).
  void PublishClasses();

  // Once per second: releases references dropped off the main thread and runs a collector step.
  void Tick();
  // Full collection (twice, so objects freed by finalisers go too).
  void FullGc();
  // Registry slots waiting for Tick().
  [[nodiscard]] size_t PendingReleases() const;

 private:
  std::vector<Value> Run(int loadStatus, std::string_view chunkName);
  static std::vector<SetupHook>& SetupHooks();

  lua_State* L_ = nullptr;
  std::shared_ptr<StateLink> link_;
  std::shared_ptr<Loader> loader_;
  uint64_t publishedGeneration_ = 0;
};

}  // namespace script
