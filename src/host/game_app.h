#pragma once
// The application root. One GameApp sits on a scene object of the first scene and owns the script
// environment. Boot, in a fixed order:
//   constructed: the environment and the empty manager registry exist;
//   OnCreate:    Instance, the main-thread dispatcher (hidden), 60 frames per second, the built-in
//                modules, the low-memory listener, the optional file logger, and `runMoniter`
//                (ticks the environment now and then every second);
//   OnStart:     PerfomLuaStart, once: InitLua (loader, search path, the global GameApp, the
//                managers) then RunLua (the text asset, else the boot chunk fetched from
//                `remoteCodeURLs` and retried every second until one answers 200, else
//                "require('framework.init')" and the main module under pcall).
// Afterwards it forwards focus, pause, low memory and quit to the script handlers, and host
// events to `onEventDispatch` (EmitEventArgs). At quit the engine has already called the scripts'
// "quit" notification handlers (Engine.Application.Add); OnQuit then calls `onApplicationQuit` and
// releases the script state. Everything here is main-thread only.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/assets/text_asset.h"
#include "engine/core/object.h"
#include "engine/scene/application.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/routine.h"
#include "engine/scene/scene_object.h"
#include "hostbase/i_manager.h"
#include "script/environment.h"
#include "script/function.h"
#include "script/value.h"

namespace Vesperin {

class Loader;

class GameApp : public engine::Behaviour {
 public:
  // Editor-set fields, in this order.
  std::shared_ptr<engine::TextAsset> textAsset;
  std::string MainGameApp;
  std::string CustomSearchPath;  // kept for the scripts
  int32_t urlIndex = 0;
  std::vector<std::string> remoteCodeURLs;
  std::vector<std::string> customPostPrefs;
  std::string remoteAuthToken;
  bool remoteSkipVerifySSL = false;
  bool AutoInitLogger = false;

  // The live instance (reads as null once it is destroyed).
  static inline engine::Handle<GameApp> Instance;

  std::unique_ptr<script::Environment> lua;
  std::shared_ptr<Loader> luaLoader;  // shared: scripts may hold it too

  script::Function onLowMemory;
  script::Function onApplicationFocus;
  script::Function onApplicationPause;
  script::Function onApplicationQuit;
  script::Function onEventDispatch;

  bool isStart = false;
  std::map<std::string, engine::Handle<IManager>> managersMap;

  // The file logger's start and release; empty until the logger fills them.
  struct LoggerHooks {
    std::function<void()> init;
    std::function<void()> release;
  };
  static LoggerHooks& AutoInitLoggerHooks();

  GameApp();
  ~GameApp() override;

  void PerfomLuaStart();
  void InitLua();
  void RunLua();
  void InitManagers();

  template <class T>
  T* AddManager(const std::string& name) {
    static_assert(std::is_base_of_v<IManager, T>, "managers derive from IManager");
    T* manager = GetSceneObject()->AddComponent<T>();
    RegisterManager(name, manager);
    return manager;
  }
  // Registers a manager made elsewhere (the scripts' AddManager by class name).
  void RegisterManagerForScripts(const std::string& name, IManager* manager) { RegisterManager(name, manager); }
  // The manager registered under `name`, or null.
  [[nodiscard]] IManager* GetManager(const std::string& name) const;
  [[nodiscard]] std::string getNextUrl();
  // The boot-chunk request's headers, in order.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> BootRequestHeaders() const;

  // Calls `onEventDispatch` of the live instance with `args`; a handler error is logged.
  static void EmitEventArgs(const std::vector<script::Value>& args);
  static void EmitEventArgs(std::initializer_list<script::Value> args) {
    EmitEventArgs(std::vector<script::Value>(args));
  }

  void OnError(const std::string& err);
  void OnLowMemory();
  void Release();
  // Loads the scene now when `delay` <= 0, else after `delay` seconds of game time.
  static void LoadScene(const std::string& sceneName, double delay);

  // True once a start-up step threw (the command line turns it into its exit code).
  [[nodiscard]] static bool StartupFailed() noexcept;

  // A failed require's message with the searchers' list of places (one line each) replaced by
  // the file that would provide the module; the list goes to the debug log. Other text unchanged.
  [[nodiscard]] static std::string ShortenMissingModule(const std::string& text);

  // The search-path chunk InitLua runs, for the directories the engine reports now.
  [[nodiscard]] static std::string SearchPathChunk();
  // The entry chunk that requires `mainModule` under pcall.
  [[nodiscard]] static std::string MainEntryChunk(const std::string& mainModule);

  engine::Routine runMoniter();

  void OnCreate() override;
  void OnStart() override;
  void OnFocus(bool hasFocus) override;
  void OnPause(bool paused) override;
  void OnQuit() override;
  void OnDestroy() override;

 private:
  void RegisterManager(const std::string& name, IManager* manager);
  void FetchBootChunk(const std::string& url);
  void RetryRunLua();
  void DropEnvironment();

  engine::Application::ListenerId lowMemoryListener_ = 0;
};

}  // namespace Vesperin
