// Engine.Time, Engine.Application, Engine.Log and Engine.LogType.
//
// Handlers added from Lua (Engine.Log.Add, Engine.Application.Add) are kept per Lua state
// (engine_state.h): one engine subscription per state and notification calls the application
// handlers in the order they were added, each log handler is an engine subscription of its own,
// and the state's finaliser unsubscribes them all. A handler that raises an error is reported with an error line; that
// line is not given to the script log handlers again, so a failing log handler cannot feed itself.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/log.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/engine_types.h"
#include "script/environment.h"

namespace script::engine_lua {

namespace {

// Shared by the two ends of the loop guard: AddLogHandler's catch block puts this text in front of
// the error line, and the same lambda skips lines that begin with it. Both must use the same
// constant, and no script log handler sees a line with this prefix, whoever wrote it.
constexpr std::string_view kHandlerFailed = "[Engine.Log] a log handler failed: ";

// Empty tag types. Each gives Bind a distinct C++ type for a Lua table that has only static
// members, so no instance is needed.
struct TimeApi {};
struct ApplicationApi {};
struct LogApi {};

// Handlers are filed under the state this returns, so adding and removing the same function reach
// the same lists. A null state becomes an exception here, before StateOf is given it.
lua_State* StateOfFunction(const Function& fn) {
  lua_State* L = fn.Ref().MainState();
  if (!L) throw std::runtime_error("the function belongs to a closed script environment");
  return L;
}

// Erases the first match only, so a function added twice has to be removed twice: removing f from
// {f, g, f} leaves {g, f}. Returning right after the erase also avoids using the invalidated
// iterator.
void Remove(std::vector<Function>& list, const Function& fn) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == fn) {
      list.erase(it);
      return;
    }
  }
}

// Makes one engine subscription per call, so adding the same function twice runs it twice for each
// line. The lambda holds the handler lists weakly, so the subscription does not keep them alive.
void AddLogHandler(const Function& fn) {
  if (!fn) throw std::runtime_error("a log handler must be a function");
  auto handlers = StateOf(StateOfFunction(fn)).handlers;
  std::weak_ptr<Handlers> weak = handlers;
  const uint64_t id =
      engine::Log::Subscribe([weak, fn](const std::string& text, const std::string& stack, engine::LogType type) {
        auto h = weak.lock();
        // The lists may be gone, or still held somewhere but already marked closed, so both are
        // tested before Lua is entered. The prefix test applies to every script handler, not only
        // to the one that failed.
        if (!h || h->closed || std::string_view(text).starts_with(kHandlerFailed)) return;
        try {
          fn.Invoke<void>(text, stack, type);
        } catch (const std::exception& e) {
          // This line goes to the engine log like any other and so comes back to the script
          // subscriptions; the prefix is what stops it there.
          engine::Log::Error(std::string(kHandlerFailed) + e.what());
        }
      });
  // The id is stored beside the function because RemoveLogHandler needs it to end exactly this
  // subscription.
  handlers->log.push_back({fn, id});
}

// An empty function or one that was never added is ignored. With duplicates, the earliest entry
// and its subscription go first.
void RemoveLogHandler(const Function& fn) {
  if (!fn) return;
  auto& log = StateOf(StateOfFunction(fn)).handlers->log;
  auto it = std::find_if(log.begin(), log.end(), [&](const Handlers::LogHandler& h) { return h.fn == fn; });
  if (it == log.end()) return;
  // Must come before the erase, which invalidates the iterator the id is read through.
  engine::Log::Unsubscribe(it->subscription);
  log.erase(it);
}

// Calls the handlers of one application notification, reporting (not raising) their errors.
template <class... A>
void CallAppHandlers(const std::weak_ptr<Handlers>& weak, const std::string& name, const A&... args) {
  // The locked pointer keeps the lists alive until the loop ends, even if a handler drops the last
  // other reference.
  auto h = weak.lock();
  if (!h || h->closed) return;
  // Uses find, not operator[], which would create an empty entry that AddAppHandler would take for
  // an existing subscription.
  auto it = h->app.find(name);
  if (it == h->app.end()) return;
  // Handlers may call Add or Remove while they run, which changes the stored vector. Looping over
  // a copy keeps the iteration valid; a handler added during the pass waits for the next
  // notification, and one removed during it is still called this time.
  std::vector<Function> copy = it->second;
  for (const Function& f : copy) {
    // The try sits inside the loop, so one failing handler does not keep the later ones from
    // running.
    try {
      f.Invoke<void>(args...);
    } catch (const std::exception& e) {
      engine::Log::Error("[Engine.Application] a " + name + " handler failed: " + e.what());
    }
  }
}

// The presence of a map entry, even an empty one, means the engine subscription exists. Add
// "pause" f, remove f, add g: the entry is still there, so g joins it without a second
// subscription, which would have called g twice.
void AddAppHandler(const std::string& name, const Function& fn) {
  if (!fn) throw std::runtime_error("an application handler must be a function");
  using App = engine::Application;
  auto handlers = StateOf(StateOfFunction(fn)).handlers;
  std::weak_ptr<Handlers> weak = handlers;
  bool first = handlers->app.find(name) == handlers->app.end();
  uint64_t id = 0;
  if (first) {
    // The chain runs before the map entry is made. An unknown name therefore throws without
    // leaving an entry behind, and throws again on the next try.
    if (name == "lowMemory")
      id = App::SubscribeLowMemory([weak] { CallAppHandlers(weak, "lowMemory"); });
    else if (name == "focus")
      id = App::SubscribeFocus([weak](bool f) { CallAppHandlers(weak, "focus", f); });
    else if (name == "pause")
      id = App::SubscribePause([weak](bool p) { CallAppHandlers(weak, "pause", p); });
    else if (name == "quit")
      id = App::SubscribeQuit([weak] { CallAppHandlers(weak, "quit"); });
    else if (name == "deepLink")
      id = App::SubscribeDeepLink([weak](const std::string& url) { CallAppHandlers(weak, "deepLink", url); });
    else
      throw std::runtime_error("no application notification \"" + name +
                               "\" (lowMemory, focus, pause, quit, deepLink)");
    handlers->appSubscriptions.push_back(id);
  }
  handlers->app[name].push_back(fn);
}

// Only the function is taken out; the entry and the engine subscription stay for later additions.
// Unlike Add, an unknown name is ignored rather than raised.
void RemoveAppHandler(const std::string& name, const Function& fn) {
  if (!fn) return;
  auto handlers = StateOf(StateOfFunction(fn)).handlers;
  auto it = handlers->app.find(name);
  if (it != handlers->app.end()) Remove(it->second, fn);
}

// Entries with one function have only a getter. The fixed step, the maximum step and the time
// scale also have a setter, so scripts can assign those three.
void BindTime() {
  using engine::Time;
  Bind<TimeApi> b("Engine.Time");
  b.StaticProperty("time", &Time::GameTime)
      .StaticProperty("deltaTime", &Time::DeltaTime)
      .StaticProperty("unscaledTime", &Time::UnscaledTime)
      .StaticProperty("unscaledDeltaTime", &Time::UnscaledDeltaTime)
      .StaticProperty("fixedTime", &Time::FixedTime)
      .StaticProperty("fixedDeltaTime", &Time::FixedDeltaTime, &Time::SetFixedDeltaTime)
      .StaticProperty("maximumDeltaTime", &Time::MaximumDeltaTime, &Time::SetMaximumDeltaTime)
      .StaticProperty("timeScale", &Time::TimeScale, &Time::SetTimeScale)
      .StaticProperty("frameCount", &Time::FrameCount)
      .StaticProperty("realTime", &Time::RealTimeSinceStart);
  Prepare(b.Info());
}

void BindApplication() {
  using App = engine::Application;
  Bind<ApplicationApi> b("Engine.Application");
  b.StaticProperty("persistentDataPath", &App::PersistentDataPath)
      .StaticProperty("temporaryCachePath", &App::TemporaryCachePath)
      .StaticProperty("streamingAssetsPath", &App::StreamingAssetsPath)
      .StaticProperty("dataPath", &App::DataPath)
      .StaticProperty("version", &App::Version)
      .StaticProperty("identifier", &App::Identifier)
      .StaticProperty("platform", &App::PlatformName)
      .StaticProperty("deviceUniqueIdentifier", &App::DeviceUniqueIdentifier)
      .StaticProperty("isPlaying", &App::IsPlaying)
      .StaticProperty("targetFrameRate", &App::TargetFrameRate, &App::SetTargetFrameRate)
      .StaticProperty("absoluteURL", &App::AbsoluteURL)
      .StaticProperty("isQuitRequested", &App::IsQuitRequested)
      .Static("Quit",
              [](std::optional<int> exitCode) {
                // A missing code and 0 are different calls: Quit() uses the engine's overload
                // without arguments, Quit(0) passes 0 on.
                if (exitCode)
                  App::Quit(*exitCode);
                else
                  App::Quit();
              })
      .Static("Add", &AddAppHandler)
      .Static("Remove", &RemoveAppHandler);
  // The event names here are plain text, repeated from the chain in AddAppHandler and its error
  // message; a new notification has to be added in all three places.
  b.Params("Quit", {"exitCode"})
      .Params("Add", {"event: \"lowMemory\"|\"focus\"|\"pause\"|\"quit\"|\"deepLink\"", "handler: fun(value: any)"})
      .Params("Remove", {"event", "handler: fun(value: any)"});
  Prepare(b.Info());
}

void BindLog() {
  // Log handlers receive this enum as their third argument.
  Enum<engine::LogType>("Engine.LogType")
      .Value("Error", engine::LogType::Error)
      .Value("Assert", engine::LogType::Assert)
      .Value("Warning", engine::LogType::Warning)
      .Value("Log", engine::LogType::Log)
      .Value("Exception", engine::LogType::Exception);
  Bind<LogApi> b("Engine.Log");
  b.Static("Info", [](const std::string& text) { engine::Log::Info(text); })
      .Static("Warning", [](const std::string& text) { engine::Log::Warning(text); })
      .Static("Error", [](const std::string& text) { engine::Log::Error(text); })
      .Static("Add", &AddLogHandler)
      .Static("Remove", &RemoveLogHandler);
  b.Params("Info", {"text"})
      .Params("Add", {"handler: fun(condition: string, stackTrace: string, type: Engine.LogType)"})
      .Params("Remove", {"handler: fun(condition: string, stackTrace: string, type: Engine.LogType)"});
  Prepare(b.Info());
}

// The Bind functions above are reached only through this list, so a new one needs a call here.
static Registrar reg([] {
  BindTime();
  BindApplication();
  BindLog();
});

}  // namespace

}  // namespace script::engine_lua

// Every environment gets the value types' operators at once, before any script runs.
static const bool kSetupHook = [] {
  // The bool exists only so that its initialiser registers the hook; its value is not used.
  script::Environment::AddSetupHook([](script::Environment& env) { script::EngineTypes::Install(env); });
  return true;
}();
