/*
 * Boots the script environment and ties it to the life of the application. OnCreate sets up the
 * singleton, the main thread and the low-memory listener; OnStart then runs InitLua, which must
 * finish before RunLua because scripts need the loader, the search path, the GameApp global and
 * the managers. RunLua takes its code from a text asset, a remote URL or the local modules, and a
 * failed remote fetch comes back to it through a delayed retry. Application events go to script
 * callbacks when these are set, and OnQuit or OnDestroy closes the environment, after which lua is
 * null.
 */
#include "host/game_app.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "diag/logger.h"
#include "engine/assets/builtin_resources.h"
#include "engine/core/log.h"
#include "engine/http/http_request.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/engine.h"
#include "host/export_lists.h"
#include "hostbase/game_conf.h"
#include "http/web_request_caching_extensions.h"
#include "loaders/loader.h"
#include "resources/resource_manager.h"
#include "sched/looper_manager.h"
#include "sched/main_thread.h"
#include "script/lua_error.h"
#include "security/player_prefs.h"

namespace Vesperin {

namespace {

// These fields can be filled in from scene data; RunLua's error text, for one, asks for
// MainGameApp to be named in scene.json.
const engine::ClassRegistration kGameAppClass =
    engine::Describe<GameApp>("Vesperin.GameApp")
        .Base("Engine.Behaviour")
        .Field("textAsset", &GameApp::textAsset, engine::FieldKind::TextAsset)
        .Field("MainGameApp", &GameApp::MainGameApp)
        .Field("CustomSearchPath", &GameApp::CustomSearchPath)
        .Field("remoteCodeURLs", &GameApp::remoteCodeURLs)
        .Field("customPostPrefs", &GameApp::customPostPrefs)
        .Field("remoteAuthToken", &GameApp::remoteAuthToken)
        .Field("remoteSkipVerifySSL", &GameApp::remoteSkipVerifySSL)
        .Field("AutoInitLogger", &GameApp::AutoInitLogger);

// Cleared when PerfomLuaStart begins and set when an exception leaves it; StartupFailed reports
// it.
bool gStartupFailed = false;

// Text placed inside a single-quoted Lua string: a quote, backslash or line break in a directory
// or module name must stay part of the text instead of ending the string.
std::string LuaQuoted(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
  return out;
}

// Where a module would come from, for messages: its loose file under the streaming assets.
std::string LooseFileOf(const std::string& module) {
  // With "/data/assets" as the streaming directory, "framework.init" becomes
  // "/data/assets/framework/init.lua".
  std::string path = module;
  for (char& c : path) {
    if (c == '.') c = '/';
  }
  std::string dir = engine::Application::StreamingAssetsPath();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + path + ".lua";
}

}  // namespace

// Replaces Lua's long list of searched places with one short sentence and sends the full list to
// the debug log. Text without the "module '...' not found:" pattern comes back unchanged, and
// RunLua relies on that equality to tell a missing module from other errors.
std::string GameApp::ShortenMissingModule(const std::string& text) {
  static const std::string kHead = "module '";
  static const std::string kTail = "' not found:";
  const size_t head = text.find(kHead);
  if (head == std::string::npos) return text;
  const size_t tail = text.find(kTail, head + kHead.size());
  if (tail == std::string::npos) return text;
  const std::string module = text.substr(head + kHead.size(), tail - head - kHead.size());
  // The searchers' list: one "\n\tno ..." line per place looked at.
  size_t end = tail + kTail.size();
  // Each pass starts on a line break and jumps to the next one. When end reaches text.size(),
  // compare sees an empty string and the loop stops without reading past the end.
  while (text.compare(end, 4, "\n\tno") == 0) {
    const size_t next = text.find('\n', end + 1);
    end = next == std::string::npos ? text.size() : next;
  }
  engine::Log::Debug("every place searched: " + text.substr(head, end - head));
  // The -1 drops the colon that ends kTail, since the text added next begins with its own.
  // Whatever followed the list, such as a traceback, is kept.
  return text.substr(0, tail + kTail.size() - 1) + ": no file " + LooseFileOf(module) + " and no record " + module +
         " in the script pack (--log-level debug lists every place searched)" + text.substr(end);
}

// Returns a reference to the one shared set of hooks, so a caller can replace them before the app
// is created. An empty hook is skipped by OnCreate and OnDestroy.
GameApp::LoggerHooks& GameApp::AutoInitLoggerHooks() {
  static LoggerHooks hooks{[] { Logger::Instance()->InitLogger(); }, [] { Logger::Instance()->Release(); }};
  return hooks;
}

GameApp::GameApp() : lua(std::make_unique<script::Environment>()) {}

GameApp::~GameApp() = default;

bool GameApp::StartupFailed() noexcept { return gStartupFailed; }

std::string GameApp::SearchPathChunk() {
  std::string chunk = "package.path=package.path .. '";
  chunk += LuaQuoted(engine::Application::PersistentDataPath());
  chunk += "?.lua;";
  chunk += LuaQuoted(engine::Application::StreamingAssetsPath());
  chunk += "?.lua;";
  for (const std::string& e : GameConf::PACK_INCLUDE_LUA) chunk += ";" + LuaQuoted(e) + "?.lua";
  chunk += ";'";
  return chunk;
}

// A protected call as the boot always made, with the traceback of the failure added to the
// message, so the "发生错误:" line says where the main module broke.
std::string GameApp::MainEntryChunk(const std::string& mainModule) {
  // xpcall catches a failure of the main module inside Lua and hands it to GameApp:OnError. Such a
  // failure therefore raises no exception in PerfomLuaStart and does not count as a failed
  // startup. The chunk needs the GameApp global that InitLua sets.
  return "local ok, ret = xpcall(require, debug and debug.traceback or tostring, '" + LuaQuoted(mainModule) +
         "')if not ok and GameApp then   GameApp:OnError(ret)end";
}

// ---------------------------------------------------------------- life cycle

void GameApp::OnCreate() {
  Instance = engine::Handle<GameApp>(this);
  MainThread::initMainThread(false);
  engine::Application::SetTargetFrameRate(60);
  lua->AddBuiltinModules();
  // The listener holds a handle instead of this, so a notice that arrives after the object is gone
  // finds null and does nothing.
  engine::Handle<GameApp> self(this);
  lowMemoryListener_ = engine::Application::SubscribeLowMemory([self] {
    if (GameApp* app = self.Get()) app->OnLowMemory();
  });
  if (AutoInitLogger && AutoInitLoggerHooks().init) AutoInitLoggerHooks().init();
  StartRoutine(runMoniter());
}

void GameApp::OnStart() { PerfomLuaStart(); }

engine::Routine GameApp::runMoniter() {
  for (;;) {
    // Tested on each pass because DropEnvironment may empty lua while the routine is still
    // running.
    if (lua) lua->Tick();
    co_await engine::WaitSeconds(1);
  }
}

void GameApp::PerfomLuaStart() {
  if (isStart) return;
  // Set before the work begins, so a second call does nothing, even after a failed first one.
  isStart = true;
  gStartupFailed = false;
  try {
    InitLua();
    RunLua();
  } catch (...) {
    gStartupFailed = true;
    throw;
  }
}

void GameApp::InitLua() {
  if (!lua) throw std::logic_error("GameApp: the script environment was released");
  luaLoader = Loader::Create();
  lua->SetLoader([this](std::string& filepath) -> std::optional<engine::Bytes> {
    // Release resets luaLoader while an environment whose closing was put off may still be
    // running; a module asked for then is answered as not found.
    if (!luaLoader) return std::nullopt;
    return luaLoader->Load(filepath);
  });
  const std::string chunk = SearchPathChunk();
  lua->SetGlobal("GameApp", *this);
  lua->DoString(chunk, "chunk");
  // The managers become Lua globals here, before RunLua starts code that may use them.
  InitManagers();
  CheckExportLists();
}

void GameApp::InitManagers() {
  AddManager<ResourceManager>("ResourceManager");
  AddManager<LooperManager>("LooperManager");
}

void GameApp::RegisterManager(const std::string& name, IManager* manager) {
  if (!manager) {
    engine::Log::Error("GameApp: cannot add manager " + name);
    return;
  }
  engine::Handle<GameApp> self(this);
  // Lets a manager look up the others by name through the app. The handle makes the lookup return
  // null once the app is gone.
  manager->getManagerHandler = [self](const std::string& n) -> IManager* {
    GameApp* app = self.Get();
    return app ? app->GetManager(n) : nullptr;
  };
  // A second manager under the same name takes the place of the first, both here and in the Lua
  // global.
  managersMap[name] = engine::Handle<IManager>(manager);
  // Pushed as IManager: the binding finds the most derived bound class of the object itself.
  if (lua) lua->SetGlobal(name, static_cast<IManager&>(*manager));
}

IManager* GameApp::GetManager(const std::string& name) const {
  auto it = managersMap.find(name);
  // Null means either an unknown name or a manager whose object no longer exists.
  return it == managersMap.end() ? nullptr : it->second.Get();
}

std::string GameApp::getNextUrl() {
  if (remoteCodeURLs.empty()) return "";
  // Wraps round to the start of the list. With three URLs the index runs 0, 1, 2 and is left at 3,
  // which the next call turns back into 0.
  if (urlIndex < 0 || static_cast<size_t>(urlIndex) >= remoteCodeURLs.size()) urlIndex = 0;
  return remoteCodeURLs[static_cast<size_t>(urlIndex++)];
}

void GameApp::RunLua() {
  if (!lua) return;
  // The sources are tried in order and the first one present ends the method: a text asset wins
  // over a remote URL, and either one means framework.init and MainGameApp are not required from
  // here.
  if (textAsset) {
    lua->DoBytes(textAsset->GetBytes(), "chunk");
    return;
  }
  const std::string url = getNextUrl();
  if (!url.empty()) {
    FetchBootChunk(url);
    return;
  }
  try {
    lua->DoString("require('framework.init')", "chunk");
  } catch (const script::LuaError& e) {
    const std::string text = e.what();
    const std::string shorter = ShortenMissingModule(text);
    // The same text back means this was not a missing module, so the original LuaError goes on
    // with its type and traceback intact.
    if (shorter == text) throw;
    // The traceback of a one-line chunk says nothing more.
    throw std::runtime_error(shorter.substr(0, shorter.find('\n')) +
                             "; GameApp requires framework.init before the main module");
  }
  if (MainGameApp.empty()) {
    engine::Log::Error(
        "GameApp: MainGameApp is empty: scene.json must name the main module in GameApp's fields "
        "(\"MainGameApp\": \"main\" runs " +
        LooseFileOf("main") + ")");
    return;
  }
  lua->DoString(MainEntryChunk(MainGameApp), "chunk");
}

void GameApp::RetryRunLua() {
  engine::Handle<GameApp> self(this);
  // RunLua asks getNextUrl again, so a retry one second later moves on to the next address in the
  // list.
  MainThread::executeDelayInUpdate(1.0, [self] {
    if (GameApp* app = self.Get()) app->RunLua();
  });
}

std::vector<std::pair<std::string, std::string>> GameApp::BootRequestHeaders() const {
  std::vector<std::pair<std::string, std::string>> headers;
  if (!remoteAuthToken.empty()) headers.emplace_back("Authorization", "Bearer " + remoteAuthToken);
  headers.emplace_back("deviceUniqueIdentifier", engine::Application::DeviceUniqueIdentifier());
  headers.emplace_back("platform", engine::Application::PlatformName());
  headers.emplace_back("version", engine::Application::Version());
  for (const std::string& key : customPostPrefs) {
    std::string value;
    // One unreadable preference costs its own header and not the whole request.
    try {
      value = PlayerPrefs::GetString(key, "");
    } catch (const std::exception& e) {
      engine::Log::Error("GameApp: preference " + key + " is unreadable: " + e.what());
      continue;
    }
    if (!value.empty()) headers.emplace_back(key, std::move(value));
  }
  return headers;
}

void GameApp::FetchBootChunk(const std::string& url) {
  auto request = engine::HttpRequest::Get(url);
  // A value the request refuses (a line break in a stored preference) is logged by name and
  // left out; the token's value is never logged.
  for (const auto& [name, value] : BootRequestHeaders()) {
    try {
      request->SetRequestHeader(name, value);
    } catch (const std::exception&) {
      engine::Log::Error("GameApp: boot request header " + name + " left out: refused by the request");
    }
  }
  if (remoteSkipVerifySSL) WebRequestCachingExtensions::SkipSSLVerify(request);

  engine::Handle<GameApp> self(this);
  WebRequestCachingExtensions::HTTPGet(request, url, CacheOption::kNotCache,
                                       [self](int32_t code, const ResponseHeaders*, std::optional<engine::Bytes> body) {
                                         GameApp* app = self.Get();
                                         // If the app or its environment has gone while the
                                         // request was under way, the answer is dropped and no
                                         // retry is planned.
                                         if (!app || !app->lua) return;
                                         if (code == 200) {
                                           if (!body || body->empty()) return;
                                           // A chunk that runs through returns from here. One that
                                           // throws is logged and falls through to the retry
                                           // below, just like a code other than 200.
                                           try {
                                             app->lua->DoBytes(*body, "chunk");
                                             return;
                                           } catch (const std::exception& e) {
                                             engine::Log::Error(e.what());
                                           }
                                         }
                                         engine::Log::Warning("retry running");
                                         app->RetryRunLua();
                                       });
}

// ---------------------------------------------------------------- events

void GameApp::EmitEventArgs(const std::vector<script::Value>& args) {
  GameApp* app = Instance.Get();
  // Without a live app or a dispatch callback the event is dropped. An error in the callback is
  // logged below and does not reach the caller, which may be in the middle of animation playback.
  if (!app || !app->onEventDispatch) return;
  try {
    app->onEventDispatch.Call(args);
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
  }
}

void GameApp::OnError(const std::string& err) { engine::Log::Error("发生错误:" + ShortenMissingModule(err)); }

void GameApp::OnLowMemory() {
  WebRequestCachingExtensions::OnLowMemory();
  engine::BuiltinResources::UnloadUnused();
  if (onLowMemory) onLowMemory.Call({});
}

void GameApp::OnFocus(bool hasFocus) {
  if (onApplicationFocus) onApplicationFocus.Call({hasFocus});
}

void GameApp::OnPause(bool paused) {
  if (onApplicationPause) onApplicationPause.Call({paused});
}

void GameApp::OnQuit() {
  // An error from the quit callback is held back so that the clean-up below still runs, and is
  // thrown again at the end.
  std::exception_ptr handlerError;
  try {
    if (onApplicationQuit) onApplicationQuit.Call({});
  } catch (...) {
    handlerError = std::current_exception();
  }
  engine::BuiltinResources::UnloadUnused();
  if (lua) lua->FullGc();
  Release();
  if (handlerError) std::rethrow_exception(handlerError);
}

void GameApp::DropEnvironment() {
  if (!lua) return;
  // Moving lua out makes it null at once, so the other methods already treat the environment as
  // released while the old state finishes its call. The shared_ptr keeps the lambda copyable,
  // which it would not be with the unique_ptr captured directly.
  if (script::detail::gCallDepth > 0) {
    // Called from inside a script: the state is still running below us, so it is closed once
    // the call has returned, at the next frame.
    auto held = std::make_shared<std::unique_ptr<script::Environment>>(std::move(lua));
    MainThread::executeInUpdate([held] { held->reset(); });
    return;
  }
  lua.reset();
}

void GameApp::Release() {
  try {
    if (lua) {
      lua->Tick();
      lua->FullGc();
    }
    // The environment goes before the loader that serves its module requests. Both steps test for
    // null, so a second Release finds nothing to do.
    DropEnvironment();
    if (luaLoader) luaLoader->Release();
    luaLoader.reset();
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
  }
}

void GameApp::OnDestroy() {
  // The id is set to 0 afterwards, which marks the listener as removed for a repeated call.
  if (lowMemoryListener_) engine::Application::Unsubscribe(lowMemoryListener_);
  lowMemoryListener_ = 0;
  // After OnQuit lua is already null and this part is skipped; it matters when the object is
  // destroyed without a quit.
  if (lua) {
    lua->Tick();
    lua->FullGc();
  }
  DropEnvironment();
  if (AutoInitLogger && AutoInitLoggerHooks().release) AutoInitLoggerHooks().release();
}

void GameApp::LoadScene(const std::string& sceneName, double delay) {
  if (delay > 0) {
    // The delayed call passes 0, so it takes the direct path below instead of being put off again.
    // The engine is looked up at that later time, not when the delay starts.
    MainThread::executeDelayInUpdate(delay, [sceneName] { LoadScene(sceneName, 0); });
    return;
  }
  engine::Engine* eng = engine::Engine::TryCurrent();
  if (!eng) {
    engine::Log::Error("GameApp.LoadScene: no engine is running");
    return;
  }
  eng->LoadScene(sceneName);
}

}  // namespace Vesperin
