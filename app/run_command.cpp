#include "run_command.h"

#include <cctype>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "demo_scene.h"
#include "engine/assets/builtin_resources.h"
#include "engine/core/log.h"
#include "engine/data/prefs.h"
#include "engine/http/http_client.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_file.h"
#include "game_loop.h"

#include "host/game_app.h"
#include "http/cacheable_download_handler.h"

#ifndef VESPERIN_VERSION
#define VESPERIN_VERSION "0.0.0"
#endif
#ifndef VESPERIN_SOURCE_DIR
#define VESPERIN_SOURCE_DIR ""
#endif

namespace app {

namespace fs = std::filesystem;

const char* const kRunUsage =
    "usage: vesperin run [GAME_DIR] [options]\n"
    "\n"
    "Runs a game folder (scene.json, builtin/, streaming/) in real time. Without GAME_DIR the\n"
    "sample game installed with the program runs.\n"
    "\n"
    "options:\n"
    "  --frames N        stop after N frames\n"
    "  --seconds S       stop after S seconds\n"
    "  --data-dir DIR    persistent data directory (default $XDG_DATA_HOME/<app-id>)\n"
    "  --cache-dir DIR   temporary cache directory (default $XDG_CACHE_HOME/<app-id>)\n"
    "  --platform NAME   platform name the game sees (default Android)\n"
    "  --version V       application version (default " VESPERIN_VERSION ")\n"
    "  --app-id ID       application identifier (default com.vesperin.sample)\n"
    "  --demo            run the built-in demo scene instead of a game folder\n"
    "  --require-quit    fail (exit 3) when a limit is reached before the game quits\n"
    "  --help            this text\n";

namespace {

volatile std::sig_atomic_t gStop = 0;

extern "C" void OnStopSignal(int) { gStop = 1; }

// SIGINT and SIGTERM ask for a quit while the run lasts; the previous handlers come back after.
class StopSignals {
 public:
  StopSignals() {
    gStop = 0;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sa.sa_flags = SA_RESETHAND;  // a second signal is not caught: it ends a run that hangs
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt_);
    sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// Goes into the "platform" and "version" request headers: no spaces or control characters.
bool IsHeaderToken(const std::string& s, bool alnumOnly) {
  if (s.empty() || s.size() > 64) return false;
  for (unsigned char c : s) {
    if (alnumOnly ? !std::isalnum(c) : (c <= 0x20 || c >= 0x7F)) return false;
  }
  return true;
}

engine::AssetKind AssetKindFor(engine::FieldKind kind) {
  switch (kind) {
    case engine::FieldKind::TextAsset: return engine::AssetKind::TextAsset;
    case engine::FieldKind::Texture: return engine::AssetKind::Texture;
    case engine::FieldKind::Sprite: return engine::AssetKind::Sprite;
    case engine::FieldKind::Material: return engine::AssetKind::Material;
    case engine::FieldKind::AudioClip: return engine::AssetKind::AudioClip;
    default: return engine::AssetKind::Object;
  }
}

void EnsureHttpPumped() { engine::HttpClient::EnsurePumped(); }

bool StartupFailed() {
  return Vesperin::GameApp::StartupFailed();
}

bool MakeDir(const fs::path& dir, const char* what) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) {
    engine::Log::Error(std::string("cannot create the ") + what + " directory " + dir.string());
    return false;
  }
  return true;
}

// Everything a game run needs before its scene loads; false (logged) when it cannot be set up.
struct Setup {
  fs::path gameDir, dataDir, cacheDir;
};

std::optional<Setup> Prepare(const RunOptions& o, const Environment& env) {
  Setup s;
  if (!o.demo) {
    if (o.gameDir) {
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
  }
  try {
    s.dataDir = o.dataDir ? fs::absolute(*o.dataDir) : DefaultDataDir(env, o.appId);
    s.cacheDir = o.cacheDir ? fs::absolute(*o.cacheDir) : DefaultCacheDir(env, o.appId);
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
    return std::nullopt;
  }
  if (!MakeDir(s.dataDir, "persistent data") || !MakeDir(s.cacheDir, "temporary cache")) return std::nullopt;
  return s;
}

void SetFacts(const RunOptions& o, const Setup& s, const std::string& deviceId) {
  using engine::Application;
  Application::SetPersistentDataPath(s.dataDir.string());
  Application::SetTemporaryCachePath(s.cacheDir.string());
  if (!s.gameDir.empty()) {
    Application::SetStreamingAssetsPath((s.gameDir / "streaming").string());
    Application::SetDataPath(s.gameDir.string());
  }
  Application::SetDeviceUniqueIdentifier(deviceId);
  Application::SetPlatformName(o.platform);
  Application::SetVersion(o.version);
  Application::SetIdentifier(o.appId);
  Application::SetIsPlaying(true);
  // Until the game sets its own rate the loop paces at 60 rather than spinning a core.
  Application::SetTargetFrameRate(60);
}

// Loads GAME_DIR/scene.json as the engine's scene "scene"; false (logged) on any problem.
bool LoadStartScene(engine::Engine& eng, const fs::path& gameDir) {
  const std::string file = (gameDir / "scene.json").string();
  auto error = std::make_shared<std::string>();
  eng.RegisterScene("scene", [file, error] {
    try {
      engine::LoadSceneFile(file);
    } catch (const std::exception& e) {
      *error = e.what();
      throw;
    }
  });
  if (!eng.LoadScene("scene")) {
    engine::Log::Error("cannot load the scene: " + (error->empty() ? file : *error));
    return false;
  }
  return true;
}

const char* EndText(LoopEnd end) {
  switch (end) {
    case LoopEnd::Quit: return "the game quit";
    case LoopEnd::FrameLimit: return "frame limit reached";
    case LoopEnd::TimeLimit: return "time limit reached";
    case LoopEnd::Stopped: return "stopped by a signal";
    case LoopEnd::StartupFailed: return "the start-up step failed";
  }
  return "";
}

}  // namespace

RunOptions ParseRunOptions(int argc, char** argv) {
  Args a = ParseArgs(argc, argv, 0,
                     {"frames", "seconds", "data-dir", "cache-dir", "platform", "version", "app-id"},
                     {"demo", "require-quit", "help"});
  RunOptions o;
  o.version = VESPERIN_VERSION;
  if (a.positional.size() > 1) throw UsageError("run takes one GAME_DIR, got " + std::to_string(a.positional.size()));
  if (!a.positional.empty()) {
    if (a.positional[0].empty()) throw UsageError("GAME_DIR is empty");
    o.gameDir = a.positional[0];
  }
  if (a.Get("frames")) {
    long n = a.GetInt("frames", 0);
    if (n < 1) throw UsageError("--frames needs a whole number of at least 1, got '" + *a.Get("frames") + "'");
    o.frames = n;
  }
  if (a.Get("seconds")) {
    double s = a.GetDouble("seconds", 0);
    if (!std::isfinite(s) || s <= 0) throw UsageError("--seconds needs a number above 0, got '" + *a.Get("seconds") + "'");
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
  o.demo = a.Has("demo");
  o.requireQuit = a.Has("require-quit");
  if (o.demo && o.gameDir) throw UsageError("--demo takes no GAME_DIR");
  return o;
}

int RunGame(const RunOptions& o, const Environment& env) {
  auto setup = Prepare(o, env);
  if (!setup) return kExitFailure;
  std::string deviceId;
  try {
    deviceId = DeviceIdentifier(setup->dataDir);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("device identifier: ") + e.what());
    return kExitFailure;
  }
  SetFacts(o, *setup, deviceId);
  engine::Prefs::Open((setup->dataDir / "prefs.json").string());
  if (!setup->gameDir.empty()) engine::BuiltinResources::SetRoot((setup->gameDir / "builtin").string());
  engine::SetAssetResolver([](const std::string& path, engine::FieldKind kind) {
    return engine::BuiltinResources::Load(path, AssetKindFor(kind));
  });
  EnsureHttpPumped();

  int code = 0;
  {
    StopSignals signals;
    engine::Engine eng;
    bool loaded = true;
    if (o.demo) {
      engine::Log::Info("running the built-in demo");
      BuildDemoScene();
    } else {
      engine::Log::Info("running " + setup->gameDir.string() + " (data " + setup->dataDir.string() + ", cache " +
                        setup->cacheDir.string() + ")");
      loaded = LoadStartScene(eng, setup->gameDir);
    }
    if (!loaded) {
      code = kExitFailure;
    } else {
      LoopHooks hooks;
      hooks.stopRequested = [] { return gStop != 0; };
      hooks.startupFailed = [] { return StartupFailed(); };
      LoopResult r = RunLoop(eng, {o.frames, o.seconds}, hooks);
      engine::Log::Info(std::string("run ended after ") + std::to_string(r.frames) + " frames: " + EndText(r.end));
      switch (r.end) {
        case LoopEnd::Quit: code = engine::Application::ExitCode(); break;
        case LoopEnd::StartupFailed: code = kExitFailure; break;
        case LoopEnd::Stopped: code = 0; break;
        case LoopEnd::FrameLimit:
        case LoopEnd::TimeLimit:
          code = 0;
          if (o.requireQuit) {
            engine::Log::Error("the game did not quit before the limit");
            code = kExitNoQuit;
          }
          break;
      }
    }
  }
  engine::Prefs::Save();
  engine::SetAssetResolver({});
  engine::Log::Flush();
  return code;
}

int RunCommand(int argc, char** argv) {
  RunOptions o;
  try {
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
