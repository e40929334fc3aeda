// GameApp and IManager as the scripts see them: Vesperin.GameApp (also the global GameApp) and
// Vesperin.IManager, the base of the managers published as globals. `lua`, the environment the
// scripts run in, reads as an opaque value (nil once released): driving it from inside would pull
// the state out from under the running script. `luaLoader` is the loader itself (Vesperin.Loader).

#include <lua.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "engine/scene/scene_object.h"
#include "host/game_app.h"
#include "hostbase/i_manager.h"
#include "loaders/loader.h"
#include "sched/lua_func.h"
#include "script/bind.h"
#include "script/opaque.h"

namespace Vesperin {
namespace {

// tostring() of any script value, for error texts handed over from Lua.
std::string ToText(const script::Value& v) {
  switch (v.GetType()) {
    case script::Value::Type::Nil: return "nil";
    case script::Value::Type::Boolean: return v.AsBool() ? "true" : "false";
    case script::Value::Type::String: return v.AsString();
    case script::Value::Type::Number: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.14g", v.AsNumber());
      return buf;
    }
    default: break;
  }
  lua_State* L = v.Ref().MainState();
  if (!L) return "?";
  const int top = lua_gettop(L);
  lua_getglobal(L, "tostring");
  v.Push(L);
  std::string out = "?";
  if (lua_pcall(L, 1, 1, 0) == 0 && lua_isstring(L, -1)) {
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    out.assign(s, n);
  }
  lua_settop(L, top);
  return out;
}

engine::Routine TickWhileAlive(engine::Handle<GameApp> owner) {
  for (;;) {
    GameApp* app = owner.Get();
    if (!app) co_return;
    if (app->lua) app->lua->Tick();
    co_await engine::WaitSeconds(1);
  }
}

const script::Registrar kRegistrar([] {
  script::Bind<IManager>("Vesperin.IManager")
      .Extends<engine::Behaviour>()
      .Field("getManagerHandler", &IManager::getManagerHandler)
      .Method("GetManager", &IManager::GetManager);

  script::Bind<GameApp>("Vesperin.GameApp")
      .Extends<engine::Behaviour>()
      .Field("textAsset", &GameApp::textAsset)
      .Field("MainGameApp", &GameApp::MainGameApp)
      .Field("CustomSearchPath", &GameApp::CustomSearchPath)
      .Field("urlIndex", &GameApp::urlIndex)
      .Field("remoteCodeURLs", &GameApp::remoteCodeURLs)
      .Field("customPostPrefs", &GameApp::customPostPrefs)
      .Field("remoteAuthToken", &GameApp::remoteAuthToken)
      .Field("remoteSkipVerifySSL", &GameApp::remoteSkipVerifySSL)
      .Field("AutoInitLogger", &GameApp::AutoInitLogger)
      .StaticProperty("Instance", [] { return GameApp::Instance.Get(); })
      .Property("lua",
                [](const GameApp& app) {
                  return app.lua ? std::optional(script::MakeOpaque("script environment")) : std::nullopt;
                })
      .Property("luaLoader", [](const GameApp& app) { return app.luaLoader; })
      .Field("onLowMemory", &GameApp::onLowMemory)
      .Field("onApplicationFocus", &GameApp::onApplicationFocus)
      .Field("onApplicationPause", &GameApp::onApplicationPause)
      .Field("onApplicationQuit", &GameApp::onApplicationQuit)
      .Field("onEventDispatch", &GameApp::onEventDispatch)
      // Set by the host only: the start-up step runs once, and the registry only grows.
      .Property("isStart", [](const GameApp& app) { return app.isStart; })
      .Property("managersMap", [](const GameApp& app) { return app.managersMap; })
      .Method("PerfomLuaStart", &GameApp::PerfomLuaStart)
      .Method("InitLua", &GameApp::InitLua)
      .Method("RunLua", &GameApp::RunLua)
      .Method("InitManagers", &GameApp::InitManagers)
      // AddManager(name, className): a manager class named as scene files name it.
      .Method("AddManager",
              [](GameApp& app, const std::string& name, const std::string& className) -> IManager* {
                engine::SceneObject* so = app.GetSceneObject();
                auto* manager = so ? dynamic_cast<IManager*>(so->AddComponent(className)) : nullptr;
                if (!manager) throw std::invalid_argument(className + " is not a manager class");
                app.RegisterManagerForScripts(name, manager);
                return manager;
              })
      .Method("GetManager", &GameApp::GetManager)
      .Method("getNextUrl", &GameApp::getNextUrl)
      .Method("OnError", [](GameApp& app, const script::Value& err) { app.OnError(ToText(err)); })
      .Method("OnLowMemory", &GameApp::OnLowMemory)
      .Method("Release", &GameApp::Release)
      // The tick routine as a value (GameApp already runs one from the start). Wherever a script
      // starts it, it ticks this GameApp's environment and ends once the GameApp is gone.
      .Method("runMoniter",
              [](GameApp& app) {
                engine::Handle<GameApp> owner(&app);
                return ScriptRoutine{[owner] { return TickWhileAlive(owner); }};
              })
      .Static("EmitEventArgs",
              [](script::Variadic<script::Value> args) {
                GameApp::EmitEventArgs(static_cast<const std::vector<script::Value>&>(args));
              })
      .Static("LoadScene", [](const std::string& sceneName,
                              std::optional<double> delay) { GameApp::LoadScene(sceneName, delay.value_or(0)); })
      .Static("StartupFailed", &GameApp::StartupFailed);

  // Names and callback types for the editor stubs.
  script::Bind<IManager>("Vesperin.IManager")
      .Signature("getManagerHandler", "fun(name: string): Vesperin.IManager|nil");
  script::Bind<GameApp>("Vesperin.GameApp")
      .Params("EmitEventArgs", {"...: any"})
      .Signature("onLowMemory", "fun()|nil")
      .Signature("onApplicationFocus", "fun(hasFocus: boolean)|nil")
      .Signature("onApplicationPause", "fun(paused: boolean)|nil")
      .Signature("onApplicationQuit", "fun()|nil")
      .Signature("onEventDispatch", "fun(name: string, ...: any)|nil");
  // GameApp publishes itself and its two managers under these names before any script runs.
  script::DeclareGlobal("GameApp", "Vesperin.GameApp");
  script::DeclareGlobal("ResourceManager", "Vesperin.ResourceManager");
  script::DeclareGlobal("LooperManager", "Vesperin.LooperManager");
});

}  // namespace
}  // namespace Vesperin
