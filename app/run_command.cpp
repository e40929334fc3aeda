/*
 * Reads the options of a game run, prepares the process for it and drives the game loop until it
 * ends, yielding an exit code. RunCommand parses the words, and RunGame then resolves folders and
 * identity, publishes them through the engine's static state, and creates a renderer if one is
 * needed. Each pass of its loop builds a fresh engine, loads the scene and runs frames; a watched
 * game that changes goes round again with static state cleared. The order matters: the facts,
 * preferences and asset resolver are in place before a scene loads.
 */
#include "run_command.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "demo_scene.h"
#include "engine/assets/builtin_resources.h"
#include "engine/assets/field_asset_kind.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/data/prefs.h"
#include "engine/assets/texture.h"
#include "engine/http/http_client.h"
#include "engine/render/renderer.h"
#include "engine/render/window_input.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_file.h"
#include "engine/scene/screen.h"
#include "file_watch.h"
#include "game_loop.h"
#include "game_settings.h"
#include "stop_guard.h"

#include "host/game_app.h"
#include "http/cacheable_download_handler.h"
#include "resources/resource_manager.h"

#ifndef VESPERIN_VERSION
// Used when the build defines no version. It must be a string literal, because the usage text
// below joins it to its neighbours by concatenation.
#define VESPERIN_VERSION "0.0.0"
#endif
#ifndef VESPERIN_SOURCE_DIR
#define VESPERIN_SOURCE_DIR ""
#endif

namespace app {

namespace fs = std::filesystem;

// Goes to stdout when asked for with --help and to stderr after a usage error.
const char* const kRunUsage =
    "usage: vesperin run [GAME_DIR] [options]\n"
    "\n"
    "Runs a game folder (scene.json, game.json, builtin/, streaming/) in real time. Without\n"
    "GAME_DIR the sample game installed with the program runs.\n"
    "\n"
    "options:\n"
    "  --dev             development run: scripts from the game's loose sources, built-in packs\n"
    "                    not installed\n"
    "  --watch           with --dev: restart the game when one of its files changes\n"
    "  --frames N        stop after N frames\n"
    "  --seconds S       stop after S seconds\n"
    "  --require-quit    fail (exit 3) when a limit is reached before the game quits\n"
    "  --exit-on-error   end the run with exit code 1 after the first error logged\n"
    "  --log-level L     what the console shows: debug, info (default), warning or error\n"
    "  --quiet           the console shows errors only (--log-level error)\n"
    "  --data-dir DIR    persistent data directory (default $XDG_DATA_HOME/<app-id>)\n"
    "  --cache-dir DIR   temporary cache directory (default $XDG_CACHE_HOME/<app-id>)\n"
    "  --app-id ID       application identifier (default: game.json's, else the folder's name)\n"
    "  --version V       application version (default: game.json's, else " VESPERIN_VERSION
    ")\n"
    "  --platform NAME   platform name the game sees (default Android)\n"
    "  --demo            run the built-in demo scene instead of a game folder\n"
    "  --size WxH        screen size in pixels (default 1080x1920)\n"
    "  --window          draw into a window, with mouse, touch, keyboard and text input; a\n"
    "                    resize changes the screen size\n"
    "  --screenshot FILE write the last frame drawn as a PNG when the run ends (drawn offscreen\n"
    "                    without --window; give --frames N for the frame)\n"
    "  --help            this text\n";

namespace {

// Goes into the "platform" and "version" request headers: no spaces or control characters.
bool IsHeaderToken(const std::string& s, bool alnumOnly) {
  // At most 64 characters, and never empty.
  if (s.empty() || s.size() > 64) return false;
  // The unsigned type matters: std::isalnum is undefined for negative values, and a plain char
  // above 0x7F may be negative.
  for (unsigned char c : s) {
    // With alnumOnly just letters and digits pass. Otherwise 0x21 to 0x7E passes, so "1.2-beta" is
    // accepted while a space, a control character or any non-ASCII byte is not.
    if (alnumOnly ? !std::isalnum(c) : (c <= 0x20 || c >= 0x7F)) return false;
  }
  return true;
}

void EnsureHttpPumped() { engine::HttpClient::EnsurePumped(); }

bool StartupFailed() { return Vesperin::GameApp::StartupFailed(); }

bool MakeDir(const fs::path& dir, const char* what) {
  std::error_code ec;
  // The return value is no use here, as it is false for a folder that already exists. The error
  // code and the is_directory test decide instead.
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) {
    engine::Log::Error(std::string("cannot create the ") + what + " directory " + dir.string());
    return false;
  }
  return true;
}

// Everything a game run needs before its scene loads; false (logged) when it cannot be set up.
struct Setup {
  // gameDir stays empty for the demo, and later steps test for that to skip whatever needs a game
  // folder. The other two are set and exist on disk once Prepare succeeds.
  fs::path gameDir, dataDir, cacheDir;
  Identity identity;
};

// Checks go from the game folder to the identity to the data folders, because the default data and
// cache paths are derived from the application id. Each failure logs its own message, so the
// caller only has to return.
std::optional<Setup> Prepare(const RunOptions& o, const Environment& env) {
  Setup s;
  if (!o.demo) {
    if (o.gameDir) {
      // Made absolute so that the path keeps its meaning if the working directory changes later.
      s.gameDir = fs::absolute(*o.gameDir).lexically_normal();
    } else if (auto found = FindSampleGame(ExecutableDir(), VESPERIN_SOURCE_DIR)) {
      s.gameDir = fs::absolute(*found).lexically_normal();
    } else {
      engine::Log::Error("no GAME_DIR given and the sample game was not found next to the program");
      return std::nullopt;
    }
    std::error_code ec;
    if (!fs::is_directory(s.gameDir, ec)) {
      engine::Log::Error("the game folder " + s.gameDir.string() + " does not exist");
      return std::nullopt;
    }
    if (!fs::exists(s.gameDir / "scene.json", ec)) {
      engine::Log::Error("no scene.json in " + s.gameDir.string() + " (`vesperin new DIR` makes a game folder)");
      return std::nullopt;
    }
  }
  try {
    // Throws for an unusable version, among other things; the handler below turns that into a
    // logged failure.
    s.identity = ResolveIdentity(o, s.gameDir);
    s.dataDir = o.dataDir ? fs::absolute(*o.dataDir) : DefaultDataDir(env, s.identity.appId);
    s.cacheDir = o.cacheDir ? fs::absolute(*o.cacheDir) : DefaultCacheDir(env, s.identity.appId);
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
    return std::nullopt;
  }
  if (!MakeDir(s.dataDir, "persistent data") || !MakeDir(s.cacheDir, "temporary cache")) return std::nullopt;
  return s;
}

// Publishes the run's settings as static application state. It has to run before the scene loads,
// since objects created then may already read these values.
void SetFacts(const RunOptions& o, const Setup& s, const std::string& deviceId) {
  using engine::Application;
  Application::SetPersistentDataPath(s.dataDir.string());
  Application::SetTemporaryCachePath(s.cacheDir.string());
  // The demo has no folder, so its streaming and data paths are not set here.
  if (!s.gameDir.empty()) {
    Application::SetStreamingAssetsPath((s.gameDir / "streaming").string());
    Application::SetDataPath(s.gameDir.string());
  }
  Application::SetDeviceUniqueIdentifier(deviceId);
  Application::SetPlatformName(o.platform);
  Application::SetVersion(s.identity.version);
  Application::SetIdentifier(s.identity.appId);
  Application::SetIsPlaying(true);
  Application::SetDevelopmentRun(o.dev);
  // Until the game sets its own rate the loop paces at 60 rather than spinning a core.
  Application::SetTargetFrameRate(60);
}

// Loads GAME_DIR/scene.json as the engine's scene "scene"; false (logged once) on any problem.
bool LoadStartScene(engine::Engine& eng, const fs::path& gameDir) {
  const std::string file = (gameDir / "scene.json").string();
  // Shared rather than a plain local, because the engine keeps the registered callback after this
  // function has returned.
  auto error = std::make_shared<std::optional<std::string>>();
  eng.RegisterScene("scene", [file, error] {
    // The exception stops here instead of passing through the engine; its text travels out through
    // the shared error.
    try {
      engine::LoadSceneFile(file);
    } catch (const std::exception& e) {
      *error = e.what();  // reported below, once
    }
  });
  // Both tests are needed: LoadScene itself can refuse, or it can run the callback and leave a
  // message behind. Without a message the log names the file instead.
  if (!eng.LoadScene("scene") || *error) {
    engine::Log::Error("cannot load the scene: " + (error->has_value() ? **error : file));
    return false;
  }
  return true;
}

// There is no default case, so a compiler can warn when a new way of ending is added without a
// text.
const char* EndText(LoopEnd end) {
  switch (end) {
    case LoopEnd::Quit: return "the game quit";
    case LoopEnd::FrameLimit: return "frame limit reached";
    case LoopEnd::TimeLimit: return "time limit reached";
    case LoopEnd::Stopped: return "stopped by a signal";
    case LoopEnd::StartupFailed: return "the start-up step failed";
    case LoopEnd::ScriptError: return "an error was logged (--exit-on-error)";
    case LoopEnd::Restart: return "restarting";
  }
  return "";
}

// The state scripts run in now, for the stop guard's report of where a script hangs.
lua_State* ScriptState() {
  Vesperin::GameApp* gameApp = Vesperin::GameApp::Instance.Get();
  // Null until the game object exists and has created its Lua side, so callers must accept a null
  // state.
  if (gameApp && gameApp->lua) return gameApp->lua->State();
  return nullptr;
}

// What the console shows; the log's subscribers still get every line.
class ConsoleLevelScope {
 public:
  // Debug and Info share the same minimum level and differ only in the separate debug switch.
  explicit ConsoleLevelScope(ConsoleLevel level) {
    engine::Log::SetStderrDebug(level == ConsoleLevel::Debug);
    switch (level) {
      case ConsoleLevel::Debug:
      case ConsoleLevel::Info: engine::Log::SetStderrMinimum(engine::LogType::Log); break;
      case ConsoleLevel::Warning: engine::Log::SetStderrMinimum(engine::LogType::Warning); break;
      case ConsoleLevel::Error: engine::Log::SetStderrMinimum(engine::LogType::Error); break;
    }
  }
  // Goes back to fixed defaults, not to the settings found at construction, so these scopes are
  // not meant to be nested.
  ~ConsoleLevelScope() {
    engine::Log::SetStderrDebug(false);
    engine::Log::SetStderrMinimum(engine::LogType::Log);
  }
  ConsoleLevelScope(const ConsoleLevelScope&) = delete;
  ConsoleLevelScope& operator=(const ConsoleLevelScope&) = delete;
};

// Marks the first line logged at error level while it lives (for --exit-on-error).
class ErrorWatch {
 public:
  explicit ErrorWatch(bool enabled) {
    if (!enabled) return;
    // The callback holds this object's address, which is why copying is deleted and the destructor
    // unsubscribes.
    id_ = engine::Log::Subscribe([this](const std::string&, const std::string&, engine::LogType type) {
      if (type == engine::LogType::Error || type == engine::LogType::Exception || type == engine::LogType::Assert)
        seen_ = true;
    });
  }
  ~ErrorWatch() {
    if (id_) engine::Log::Unsubscribe(id_);
  }
  ErrorWatch(const ErrorWatch&) = delete;
  ErrorWatch& operator=(const ErrorWatch&) = delete;
  [[nodiscard]] bool Seen() const noexcept { return seen_; }

 private:
  // Zero means no subscription was made, and the destructor then has nothing to undo.
  uint64_t id_ = 0;
  // Stays true once set, so it can be polled between frames without missing a short-lived error.
  bool seen_ = false;
};

// Between two runs of a watched game: what the last run left in static state goes.
void ResetForRestart() {
  Vesperin::ResourceManager::UnloadAll(true);
  engine::BuiltinResources::UnloadAll();
  engine::Application::ClearQuitRequest();
}

}  // namespace

// For both values the command line wins over game.json, and the fallback comes last. With an app
// id in game.json and --app-id given, the option is used.
Identity ResolveIdentity(const RunOptions& o, const fs::path& gameDir) {
  GameSettings settings;
  if (!gameDir.empty()) settings = ReadGameSettings(gameDir);
  Identity id;
  if (o.appId)
    id.appId = *o.appId;
  else if (settings.appId)
    id.appId = *settings.appId;
  else if (o.demo)
    id.appId = "com.vesperin.demo";
  else
    id.appId = AppIdFromFolderName(gameDir.filename().string());
  if (o.version)
    id.version = *o.version;
  else if (settings.version)
    id.version = *settings.version;
  else
    id.version = VESPERIN_VERSION;
  // ParseRunOptions has already checked a version given as an option, so for a command-line run a
  // failure here points to the settings file, which is the one the message names.
  if (!IsHeaderToken(id.version, false))
    throw std::runtime_error("the version '" + id.version + "' of " + (gameDir / kSettingsFile).string() +
                             " must be printable characters without spaces");
  return id;
}

// Fills the options and rejects bad values and contradictory combinations before anything starts.
// Optional fields stay empty when their option is absent, which later code reads as "no limit" or
// "use the default".
RunOptions ParseRunOptions(int argc, char** argv) {
  Args a = ParseArgs(argc, argv, 0,
                     {"frames", "seconds", "data-dir", "cache-dir", "platform", "version", "app-id", "log-level", "size",
                      "screenshot"},
                     {"demo", "require-quit", "help", "dev", "watch", "exit-on-error", "quiet", "window"});
  RunOptions o;
  if (a.positional.size() > 1) throw UsageError("run takes one GAME_DIR, got " + std::to_string(a.positional.size()));
  if (!a.positional.empty()) {
    if (a.positional[0].empty()) throw UsageError("GAME_DIR is empty");
    o.gameDir = a.positional[0];
  }
  if (a.Get("frames")) {
    // The fallback 0 is below the accepted range, so it cannot pass for a real frame count.
    long n = a.GetInt("frames", 0);
    if (n < 1) throw UsageError("--frames needs a whole number of at least 1, got '" + *a.Get("frames") + "'");
    o.frames = n;
  }
  if (a.Get("seconds")) {
    double s = a.GetDouble("seconds", 0);
    // The isfinite test is needed for NaN, which would slip through a plain s <= 0 comparison.
    if (!std::isfinite(s) || s <= 0)
      throw UsageError("--seconds needs a number above 0, got '" + *a.Get("seconds") + "'");
    o.seconds = s;
  }
  for (const char* name : {"data-dir", "cache-dir"}) {
    if (auto v = a.Get(name); v && v->empty()) throw UsageError(std::string("--") + name + " is empty");
  }
  if (auto v = a.Get("data-dir")) o.dataDir = *v;
  if (auto v = a.Get("cache-dir")) o.cacheDir = *v;
  if (auto v = a.Get("platform")) {
    if (!IsHeaderToken(*v, true)) throw UsageError("--platform needs a name of letters and digits, got '" + *v + "'");
    o.platform = *v;
  }
  if (auto v = a.Get("version")) {
    if (!IsHeaderToken(*v, false))
      throw UsageError("--version needs printable characters without spaces, got '" + *v + "'");
    o.version = *v;
  }
  if (auto v = a.Get("app-id")) {
    if (auto problem = CheckAppId(*v)) throw UsageError("--app-id " + *problem + ", got '" + *v + "'");
    o.appId = *v;
  }
  if (auto v = a.Get("log-level")) {
    if (*v == "debug")
      o.logLevel = ConsoleLevel::Debug;
    else if (*v == "info")
      o.logLevel = ConsoleLevel::Info;
    else if (*v == "warning")
      o.logLevel = ConsoleLevel::Warning;
    else if (*v == "error")
      o.logLevel = ConsoleLevel::Error;
    else
      throw UsageError("--log-level needs debug, info, warning or error, got '" + *v + "'");
  }
  if (a.Has("quiet")) {
    // Refused even when both ask for the same level, so that neither silently overrides the other.
    if (a.Get("log-level")) throw UsageError("--quiet and --log-level both say what the console shows: give one");
    o.logLevel = ConsoleLevel::Error;
  }
  if (auto v = a.Get("size")) {
    int w = 0, h = 0;
    char x = 0, extra = 0;
    // Exactly three conversions must succeed. "1080x1920" gives 3, "1080" gives 1, and
    // "1080x1920px" gives 4 because the extra character catches trailing text.
    if (std::sscanf(v->c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w < 1 || h < 1 ||
        w > 16384 || h > 16384) {
      throw UsageError("--size needs WIDTHxHEIGHT in pixels (1..16384 each), got '" + *v + "'");
    }
    o.width = w;
    o.height = h;
  }
  if (auto v = a.Get("screenshot")) {
    if (v->empty()) throw UsageError("--screenshot is empty");
    o.screenshot = *v;
  }
  o.window = a.Has("window");
  o.demo = a.Has("demo");
  o.requireQuit = a.Has("require-quit");
  o.dev = a.Has("dev");
  o.watch = a.Has("watch");
  o.exitOnError = a.Has("exit-on-error");
  if (o.demo && o.gameDir) throw UsageError("--demo takes no GAME_DIR");
  if (o.demo && o.dev) throw UsageError("--demo has no sources for --dev");
  // Together with the two checks above this means a watched run always has a game folder and is
  // never the demo, since --watch needs --dev and --dev excludes --demo.
  if (o.watch && !o.dev) throw UsageError("--watch needs --dev (a packed game does not change with its sources)");
  return o;
}

namespace {

// The renderer's last frame as a PNG at `path` (written beside it, then renamed into place).
bool WriteScreenshot(engine::render::Renderer& renderer, const fs::path& path) {
  engine::render::RenderTarget& target = renderer.Target();
  // The rectangle covers the whole target, whatever size it has by now; a window may have been
  // resized since the start.
  engine::Image image = target.ReadPixels(
      engine::Rect(0, 0, static_cast<float>(target.Width()), static_cast<float>(target.Height())));
  if (image.width <= 0) {
    engine::Log::Error("--screenshot: the frame could not be read");
    return false;
  }
  engine::Texture2D texture(image.width, image.height);
  // The image is moved from here, so the log line at the end takes its size from the target.
  texture.SetImage(std::move(image));
  const engine::Bytes png = texture.EncodeToPNG();
  std::error_code ec;
  // Next to the final path, so the rename stays within one file system and any older picture is
  // replaced only by a complete one.
  const fs::path tmp = path.string() + ".tmp";
  {
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    // A failed open leaves f null and short-circuits to false before fwrite.
    bool ok = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // Buffered bytes may only reach the disk on close, so a full disk can show up here first.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
      engine::Log::Error("--screenshot: cannot write " + path.string());
      fs::remove(tmp, ec);
      return false;
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    engine::Log::Error("--screenshot: cannot write " + path.string() + ": " + ec.message());
    fs::remove(tmp, ec);
    return false;
  }
  engine::Log::Info("screenshot written to " + path.string() + " (" + std::to_string(target.Width()) + "x" +
                    std::to_string(target.Height()) + ")");
  return true;
}

}  // namespace

int RunGame(const RunOptions& o, const Environment& env) {
  // Comes first so that messages from the preparation already follow the chosen console level.
  ConsoleLevelScope console(o.logLevel);
  auto setup = Prepare(o, env);
  if (!setup) return kExitFailure;
  std::string deviceId;
  try {
    // Needs the data directory, which Prepare has created by now.
    deviceId = DeviceIdentifier(setup->dataDir);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("device identifier: ") + e.what());
    return kExitFailure;
  }
  SetFacts(o, *setup, deviceId);
  engine::Prefs::Open((setup->dataDir / "prefs.json").string());
  if (!setup->gameDir.empty()) engine::BuiltinResources::SetRoot((setup->gameDir / "builtin").string());
  // Lets scene fields that name an asset by path find it among the built-in resources, after the
  // field's kind is mapped to an asset kind. It is removed again at the end of the run.
  engine::SetAssetResolver([](const std::string& path, engine::FieldKind kind) {
    return engine::BuiltinResources::Load(path, engine::AssetKindForField(kind));
  });
  EnsureHttpPumped();

  engine::Screen::SetSize(o.width, o.height);
  // Declared outside the loop so that one window or offscreen target serves all restarts. The
  // input object comes second and is therefore destroyed first, while the target it was built on
  // still exists.
  std::unique_ptr<engine::render::Renderer> renderer;
  std::unique_ptr<engine::render::WindowInput> windowInput;
  // A screenshot without --window still needs something to draw into. With neither option no
  // renderer is created.
  if (o.window || o.screenshot) {
    try {
      renderer = std::make_unique<engine::render::Renderer>(
          o.window ? engine::render::RenderTarget::Window(setup->identity.appId, o.width, o.height)
                   : engine::render::RenderTarget::Offscreen(o.width, o.height));
    } catch (const std::exception& e) {
      engine::Log::Error(std::string(o.window ? "cannot open a window: " : "cannot draw offscreen: ") + e.what());
      return kExitFailure;
    }
    renderer->Attach();
    if (o.window) windowInput = std::make_unique<engine::render::WindowInput>(renderer->Target());
  }

  int code = 0;
  {
    // Lives in this inner block together with the error watch and the file watch, so all three are
    // gone before the closing steps after it.
    StopGuard guard(o.seconds, kExitHung);
    ErrorWatch errors(o.exitOnError);
    std::optional<FileWatch> watch;
    if (o.watch) watch.emplace(setup->gameDir);
    // Taken once, before the first pass, so that time spent in earlier passes and in waiting
    // counts towards --seconds.
    const double start = engine::Clock::Current().Now();
    for (bool restart = true; restart;) {
      restart = false;
      // A new engine for each pass, destroyed at the end of the pass, so a restarted game does not
      // inherit the previous one's scene.
      engine::Engine eng;
      bool loaded = true;
      if (o.demo) {
        engine::Log::Info("running the built-in demo");
        BuildDemoScene();
      } else {
        engine::Log::Info(std::string(o.dev ? "running (development) " : "running ") + setup->gameDir.string() +
                          " as " + setup->identity.appId + " (data " + setup->dataDir.string() + ", cache " +
                          setup->cacheDir.string() + ")");
        loaded = LoadStartScene(eng, setup->gameDir);
      }
      // LoadStartScene has already logged the reason. Without a watch nothing could change the
      // outcome, so the run ends.
      if (!loaded && !watch) {
        code = kExitFailure;
        break;
      }
      LoopHooks hooks;
      // The hooks capture locals by reference. This works because RunLoop is called within the
      // same pass, while they are all alive.
      hooks.stopRequested = [&guard] { return guard.Signal() != 0; };
      hooks.startupFailed = [] { return StartupFailed(); };
      hooks.beforeFrame = [&guard, &windowInput] {
        // Refreshed on every frame because the script state may not exist yet when the loop
        // starts.
        guard.SetScriptState(ScriptState());
        if (windowInput) windowInput->Pump();
      };
      double nextScan = 0;
      hooks.endRequested = [&]() -> std::optional<LoopEnd> {
        // Tested before the scan interval below, so an error ends the run without waiting for the
        // next file scan.
        if (o.exitOnError && errors.Seen()) return LoopEnd::ScriptError;
        if (!watch) return std::nullopt;
        const double now = engine::Clock::Current().Now();
        // Scans start at least 0.25 seconds apart, so the files are not checked on every frame.
        if (now < nextScan) return std::nullopt;
        nextScan = now + 0.25;
        if (auto changed = watch->Poll()) {
          engine::Log::Info("changed: " + *changed + "; restarting the game");
          return LoopEnd::Restart;
        }
        return std::nullopt;
      };
      // Limits cover the whole run, restarts included.
      LoopLimits limits{o.frames, o.seconds};
      // Hands the loop only what is left: with --seconds 60 and a restart after 20 seconds, the
      // next pass gets 40.
      if (o.seconds) limits.seconds = *o.seconds - (engine::Clock::Current().Now() - start);
      if (!loaded) {
        // A broken scene while watching: wait for the next edit instead of ending the run.
        engine::Log::Info("waiting for a change to the game");
        // Ends on a signal, on the time limit or on a changed file. The tests that follow tell
        // these apart, and what remains is a change.
        while (!guard.Signal() && !(o.seconds && engine::Clock::Current().Now() - start >= *o.seconds)) {
          if (auto changed = watch->Poll()) {
            engine::Log::Info("changed: " + *changed + "; restarting the game");
            break;
          }
          engine::Clock::Current().SleepFor(0.25);
        }
        if (guard.Signal()) {
          // The shell's convention for a process ended by a signal: an interrupt, signal 2, gives
          // 130.
          code = 128 + guard.Signal();
          break;
        }
        if (o.seconds && engine::Clock::Current().Now() - start >= *o.seconds) {
          // The time ran out with the scene still broken, so this counts as a failure and not as a
          // normal time limit.
          code = kExitFailure;
          break;
        }
        ResetForRestart();
        restart = true;
        continue;
      }
      LoopResult r = RunLoop(eng, limits, hooks);
      // No script runs past the loop (a game that quit has closed its state): the watchdog must
      // not hook a closed state while the screenshot is written.
      guard.SetScriptState(nullptr);
      engine::Log::Info(std::string("run ended after ") + std::to_string(r.frames) + " frames: " + EndText(r.end));
      switch (r.end) {
        // A game that quits chooses the exit code itself.
        case LoopEnd::Quit: code = engine::Application::ExitCode(); break;
        case LoopEnd::StartupFailed: code = kExitFailure; break;
        case LoopEnd::ScriptError: code = kExitFailure; break;
        case LoopEnd::Stopped: code = 128 + guard.Signal(); break;
        case LoopEnd::Restart:
          ResetForRestart();
          restart = true;
          break;
        case LoopEnd::FrameLimit:
        case LoopEnd::TimeLimit:
          code = 0;
          // Reaching a limit is a success by default; this option makes it a failure with its own
          // exit code.
          if (o.requireQuit) {
            engine::Log::Error("the game did not quit before the limit");
            code = kExitNoQuit;
          }
          break;
      }
      // The renderer exists whenever a screenshot was asked for. The code test comes last so that
      // the picture is written after a failed run too, and a failed write replaces only a 0, never
      // an earlier error code.
      if (o.screenshot && r.end != LoopEnd::Restart && !WriteScreenshot(*renderer, *o.screenshot) && code == 0) {
        code = kExitFailure;
      }
      guard.SetScriptState(nullptr);
    }
  }
  // Runs for each ending of the loop above; the early returns during preparation do not come this
  // way.
  engine::Prefs::Save();
  // The resolver and the development flag are static state that would otherwise outlive this run.
  engine::SetAssetResolver({});
  engine::Application::SetDevelopmentRun(false);
  engine::Log::Flush();
  return code;
}

int RunCommand(int argc, char** argv) {
  RunOptions o;
  try {
    // Searched before parsing, so the help appears with exit code 0 even when other options on the
    // line are wrong.
    for (int i = 0; i < argc; ++i) {
      if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
        std::fputs(kRunUsage, stdout);
        return 0;
      }
    }
    o = ParseRunOptions(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "vesperin run: %s\n%s", e.what(), kRunUsage);
    return kExitUsage;
  }
  return RunGame(o, Environment::FromProcess());
}

}  // namespace app
