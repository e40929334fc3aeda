/*
 * Boots GameApp components on a test engine driven frame by frame and checks the result from both
 * sides, through C++ members and through Lua expressions evaluated in the app's own environment.
 * Creating the component only prepares it; the first frame runs the start-up step, so tests set
 * fields between the two. The small Lua games under the data folder record what ran in globals
 * such as boot and events, and the tests compare those with the captured log. The HTTP tests run
 * the same boot against a local nginx, with game time advanced by hand.
 */
#include "host/game_app.h"
#include "hostbase/game_conf.h"
#include "loaders/loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "diag/logger.h"
#include "engine/anim/animation.h"
#include "engine/scene/scene_file.h"
#include "engine/scene/scene_object.h"
#include "host/animation_event_convert.h"
#include "security/player_prefs.h"
#include "support/engine_test.h"
#include "support/http_pump.h"
#include "support/peer.h"

using Vesperin::GameApp;
namespace fs = std::filesystem;

namespace {

std::string DataDir(const std::string& game) {
  return std::string(VESPERIN_SOURCE_DIR) + "/tests/host/data/" + game + "/streaming/";
}

// An engine on the manual clock, a persistent folder of its own, the game's scripts as streaming
// assets, and a record of the log.
class GameAppTest : public test_support::EngineTest {
 protected:
  GameAppTest() { quietLog_ = true; }
  void SetUp() override {
    EngineTest::SetUp();
    engine::Application::SetPersistentDataPath(dir_.string());
    engine::Application::SetTemporaryCachePath((dir_ / "cache").string());
  }

  // The streaming folder is set before the component exists, so it already points at the right
  // game whenever the component reads it. MainGameApp can still be assigned afterwards, as nothing
  // boots until the next Frame; callers use the same gap to set URLs, tokens or a text asset.
  GameApp* MakeApp(const std::string& game, const std::string& main = "main") {
    engine::Application::SetStreamingAssetsPath(DataDir(game));
    auto* so = engine::SceneObject::Create("App");
    auto* app = so->AddComponent<GameApp>();
    app->MainGameApp = main;
    return app;
  }
  template <class T>
  T Eval(GameApp* app, const std::string& expr) {
    // The text is prefixed with return, so expr has to be an expression, not a statement. Only the
    // first result is kept, and a chunk that returns nothing is converted from a default value,
    // just as an empty result would be.
    auto r = app->lua->DoString("return " + expr, "test");
    return r.empty() ? script::Value().As<T>() : r.front().As<T>();
  }
  size_t Count(engine::LogType type, const std::string& needle) const { return CountLog(needle, type); }
};

TEST_F(GameAppTest, BootSetsSearchPathGlobalsAndManagersThenRunsFrameworkBeforeMain) {
  GameApp* app = MakeApp("basic");
  EXPECT_EQ(GameApp::Instance.Get(), app);
  EXPECT_EQ(engine::Application::TargetFrameRate(), 60);
  EXPECT_FALSE(app->isStart);
  // Start-up happens inside this frame, which is why isStart is false just before it and true just
  // after.
  Frame();
  ASSERT_TRUE(app->isStart);
  EXPECT_FALSE(GameApp::StartupFailed());

  // The whole string is compared, so the order of the folders, the doubled semicolon and the final
  // one all count. The persistent folder stands ahead of the streaming assets.
  const std::string expected = engine::Application::PersistentDataPath() + "?.lua;" + DataDir("basic") +
                               "?.lua;;Vesperin/lua/?.lua;Game/lua/?.lua;";
  EXPECT_EQ(Eval<std::string>(app, "package.path"), expected) << "the game's folders only";
  // An empty cpath leaves Lua's own searchers no place to look for native modules.
  EXPECT_EQ(Eval<std::string>(app, "package.cpath"), "");
  EXPECT_EQ(Eval<std::string>(app, "table.concat(boot, ',')"), "framework,main");

  EXPECT_TRUE(Eval<bool>(app, "GameApp == Vesperin.GameApp.Instance"));
  EXPECT_TRUE(Eval<bool>(app, "ResourceManager ~= nil and LooperManager ~= nil"));
  EXPECT_TRUE(Eval<bool>(app, "ResourceManager:GetManager('LooperManager') == LooperManager"));
  EXPECT_TRUE(Eval<bool>(app, "LooperManager:GetManager('ResourceManager') == ResourceManager"));
  EXPECT_TRUE(Eval<bool>(app, "GameApp:GetManager('Nope') == nil"));
  EXPECT_EQ(app->GetManager("Nope"), nullptr);
  ASSERT_NE(app->GetManager("ResourceManager"), nullptr);
  EXPECT_EQ(app->GetManager("ResourceManager")->GetManager("LooperManager"), app->GetManager("LooperManager"));
  EXPECT_EQ(app->managersMap.size(), 2u);

  // The start-up step runs once, from the engine or from a script.
  app->PerfomLuaStart();
  app->lua->DoString("GameApp:PerfomLuaStart()");
  // Two more calls, one from C++ and one from Lua, leave the counter at 1 and the map at two
  // managers, so neither the framework nor the managers are set up again.
  EXPECT_EQ(Eval<int>(app, "framework_runs"), 1);
  EXPECT_EQ(app->managersMap.size(), 2u);
}

// The members behind the boot as a script reaches them: the configuration, the loader in use,
// the environment as an opaque value.
TEST_F(GameAppTest, ConfigurationLoaderAndEnvironmentFromLua) {
  GameApp* app = MakeApp("basic");
  Frame();
  ASSERT_TRUE(app->isStart);
  EXPECT_EQ(Eval<std::string>(app, "Vesperin.GameConf.EncryptPassword"), Vesperin::GameConf::EncryptPassword());
  EXPECT_EQ(Eval<std::string>(app, "table.concat(Vesperin.GameConf.PACK_INCLUDE_LUA, ',')"), "Vesperin/lua/,Game/lua/");
  EXPECT_EQ(Eval<int>(app, "#Vesperin.GameConf.PACK_EXCLUED_LUA"), 0);
  EXPECT_EQ(Eval<std::string>(app, "Vesperin.GameConf.AB_PATH .. Vesperin.GameConf.LUA_TEMP_PATH"),
            "Assets/ABs/__lua_dir__/");
  EXPECT_EQ(Eval<bool>(app, "Vesperin.GameConf.ResEnc"), Vesperin::GameConf::ResEnc);

  const std::string cls = Vesperin::Loader::ClassFor(engine::Application::PlatformName());
  EXPECT_EQ(Eval<std::string>(app, "tostring(GameApp.luaLoader):match('^[%w.]+')"), "Vesperin." + cls);
  // The two operands are separate reads of the property, and both have to yield values that
  // compare equal.
  EXPECT_TRUE(Eval<bool>(app, "GameApp.luaLoader == GameApp.luaLoader"));
  EXPECT_EQ(Eval<std::string>(app, "GameApp.lua.kind"), "script environment");
  // Assignment is a statement in Lua, so it is wrapped in a function for pcall; a false result
  // means that the write to the property raised an error.
  EXPECT_FALSE(Eval<bool>(app, "pcall(function() GameApp.lua = nil end)"));
}

// Files in the current directory (a "main.lua" of its own, a native module) and names that a C
// string lookup would cut short at a NUL never reach the game's require.
TEST_F(GameAppTest, OnlyTheGamesFoldersServeRequire) {
  // The working directory belongs to the whole process, so the destructor puts it back however the
  // test body is left.
  struct Cwd {
    fs::path saved = fs::current_path();
    ~Cwd() { fs::current_path(saved); }
  } cwd;
  const fs::path here = dir_ / "cwd";
  fs::create_directories(here);
  const auto WriteFile = [](const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  };
  // If this file were picked up in place of the game's own main, its mark would show in the boot
  // list checked below.
  WriteFile(here / "main.lua", "boot[#boot + 1] = 'intruder'");
  WriteFile(here / "stray.lua", "return 'stray'");
  WriteFile(here / "native.so", "not a library");
  fs::current_path(here);
  // This one lies under the persistent folder and is meant to be found, which shows that the
  // refusals below are not simply a require that finds nothing.
  WriteFile(dir_ / "scripts/ok.lua", "return 'ok from scripts'");

  GameApp* app = MakeApp("basic");
  Frame();
  EXPECT_EQ(Eval<std::string>(app, "table.concat(boot, ',')"), "framework,main");
  EXPECT_FALSE(Eval<bool>(app, "pcall(require, 'stray')"));
  EXPECT_FALSE(Eval<bool>(app, "pcall(require, 'native')"));
  // The second result of pcall is the error text, which names the places that were tried. The
  // final true makes find treat the dot literally, and the absence of the name shows that the file
  // was not even looked for.
  EXPECT_EQ(Eval<std::string>(
                app, "select(2, pcall(require, 'native')):find('native.so', 1, true) and 'tried' or 'not tried'"),
            "not tried");

  // The inner parentheses cut the results of require down to the first one.
  EXPECT_EQ(Eval<std::string>(app, "(require('ok'))"), "ok from scripts");
  struct Case {
    const char* literal;
    const char* shown;
  } cases[] = {{R"('ok\0../../x')", R"(ok\0../../x)"}, {R"('\0ok')", R"(\0ok)"}, {R"('ok\0')", R"(ok\0)"}};
  // In the raw strings the backslash and the zero are two plain characters, so it is Lua that
  // turns them into a NUL when it reads the literal. The error has to show that byte as a visible
  // \0 again, wherever in the name it stands.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    // A loaded module is answered from package.loaded without a search. Clearing the entry means
    // that a name cut short to ok could not be served from that cache.
    app->lua->DoString("package.loaded.ok = nil");
    EXPECT_EQ(Eval<std::string>(app, std::string("select(2, pcall(require, ") + c.literal + "))"),
              std::string("module name '") + c.shown + "' holds a NUL byte");
  }
}

TEST_F(GameAppTest, AFailingMainModuleIsReportedThroughOnError) {
  GameApp* app = MakeApp("bad_main");
  Frame();
  // An error in the main module does not count as a failed start-up, unlike one in the framework's
  // init, and the framework's entry in the boot list stays.
  EXPECT_FALSE(GameApp::StartupFailed());
  EXPECT_EQ(Count(engine::LogType::Error, "发生错误:"), 1u);
  EXPECT_EQ(Count(engine::LogType::Error, "main exploded"), 1u);
  EXPECT_EQ(Eval<std::string>(app, "table.concat(boot, ',')"), "framework");
}

TEST_F(GameAppTest, AFailingFrameworkInitStopsTheStartUpStep) {
  GameApp* app = MakeApp("bad_framework");
  Frame();
  EXPECT_TRUE(GameApp::StartupFailed());
  // The framework's error arrives as an Exception entry and without the prefix that marks the
  // onError route, so the two kinds of failure can be told apart in the log.
  EXPECT_EQ(Count(engine::LogType::Exception, "framework exploded"), 1u);
  EXPECT_FALSE(Eval<bool>(app, "main_ran"));
  EXPECT_EQ(Count(engine::LogType::Error, "发生错误:"), 0u);
  // Another frame gives the start-up step a chance to run again; the count has to stay at 1.
  Frame();
  EXPECT_EQ(Count(engine::LogType::Exception, "framework exploded"), 1u) << "no retry";
}

TEST_F(GameAppTest, EmitEventArgsLogsAThrowingHandlerAndDeliversTheNextEvent) {
  GameApp::EmitEventArgs({"before", 1});  // no instance yet: nothing happens
  GameApp* app = MakeApp("basic");
  Frame();
  GameApp::EmitEventArgs({"bad"});
  GameApp::EmitEventArgs({"good", 2, true});
  app->lua->DoString("Vesperin.GameApp.EmitEventArgs('lua', 'side')");
  // Each delivered event is its arguments joined by a bar, and events are joined by semicolons.
  // The refused one leaves no entry, while the next one and the one sent from Lua arrive in order
  // with their number and boolean intact.
  EXPECT_EQ(Eval<std::string>(app, "table.concat(events, ';')"), "good|2|true;lua|side");
  EXPECT_EQ(Count(engine::LogType::Error, "handler refused bad"), 1u);

  app->onEventDispatch = {};
  GameApp::EmitEventArgs({"unheard"});
  // With the handler cleared the event is dropped quietly, so the list keeps its two entries.
  EXPECT_EQ(Eval<int>(app, "#events"), 2);
}

TEST_F(GameAppTest, ATextAssetIsTheWholeBootEvenWithUrlsConfigured) {
  GameApp* app = MakeApp("basic");
  app->textAsset = std::make_shared<engine::TextAsset>("entry", engine::ToBytes("from_text = GameApp ~= nil"));
  app->remoteCodeURLs = {"http://127.0.0.1:1/never"};
  Frame();
  EXPECT_TRUE(Eval<bool>(app, "from_text"));
  EXPECT_TRUE(Eval<bool>(app, "boot == nil"));
  // An index still at 0 shows that no URL was taken from the list, and the missing retry warning
  // below agrees with that.
  EXPECT_EQ(app->urlIndex, 0);
  EXPECT_EQ(Count(engine::LogType::Warning, "retry running"), 0u);
}

TEST_F(GameAppTest, NextUrlCyclesThroughTheList) {
  GameApp* app = MakeApp("basic");
  // An empty list yields an empty string instead of an index out of range.
  EXPECT_EQ(app->getNextUrl(), "");
  app->remoteCodeURLs = {"A", "B"};
  std::vector<std::string> got;
  for (int i = 0; i < 5; ++i) got.push_back(app->getNextUrl());
  EXPECT_EQ(got, (std::vector<std::string>{"A", "B", "A", "B", "A"}));
  // An index past the end starts over at the first URL and is not wrapped by remainder: 7 % 2 is
  // 1, which would have given B.
  app->urlIndex = 7;
  EXPECT_EQ(app->getNextUrl(), "A");
}

TEST_F(GameAppTest, BootHeadersComeInOrderAndSkipEmptyPreferences) {
  GameApp* app = MakeApp("basic");
  engine::Application::SetDeviceUniqueIdentifier("dev-1");
  engine::Application::SetVersion("2.3.4");
  Vesperin::PlayerPrefs::SetString("channel", "beta");
  Vesperin::PlayerPrefs::DeleteKey("absent");
  // The preference without a value comes first, so the test also shows that skipping it does not
  // stop the ones after it.
  app->customPostPrefs = {"absent", "channel"};
  using H = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(
      app->BootRequestHeaders(),
      (H{{"deviceUniqueIdentifier", "dev-1"}, {"platform", "Android"}, {"version", "2.3.4"}, {"channel", "beta"}}));
  // With a token set, the Authorization header goes ahead of the device headers; without one, as
  // above, it is left out altogether.
  app->remoteAuthToken = "t0k";
  EXPECT_EQ(app->BootRequestHeaders().front(), (std::pair<std::string, std::string>{"Authorization", "Bearer t0k"}));
  // Removed again so that the value does not carry over into a later test.
  Vesperin::PlayerPrefs::DeleteKey("channel");
}

TEST_F(GameAppTest, LoadSceneWaitsForItsDelay) {
  int loads = 0;
  engine_->RegisterScene("next", [&] { ++loads; });
  MakeApp("basic");
  Frame();
  GameApp::LoadScene("next", 0);
  EXPECT_EQ(loads, 1);
  // A negative delay is treated like zero: the scene loads within the call, with no frame in
  // between.
  GameApp::LoadScene("next", -1);
  EXPECT_EQ(loads, 2);
  MakeApp("basic");  // the scene load took the first one; the dispatcher survived
  Frame();
  GameApp::LoadScene("next", 2);
  // Nineteen frames of 0.1 add up to 1.9 seconds, just short of the delay of 2. The three that
  // follow reach 2.2, which leaves room for rounding in the repeated sums.
  for (int i = 0; i < 19; ++i) Frame(0.1);
  EXPECT_EQ(loads, 2);
  for (int i = 0; i < 3; ++i) Frame(0.1);
  EXPECT_EQ(loads, 3);
}

TEST_F(GameAppTest, AnimationEventsReachOnEventDispatch) {
  GameApp* app = MakeApp("basic");
  Frame();
  auto* so = engine::SceneObject::Create("Coin");
  auto clip = std::make_shared<engine::AnimationClip>("spin", 1.0f);
  engine::AnimationEvent win;
  win.time = 0.01f;
  win.functionName = "EmitLuaEvent";
  win.stringParameter = "win";
  // Copied from win, so it keeps the function name; only the time and the parameters change. The
  // string has to be emptied for the integer 3 to be what is delivered.
  engine::AnimationEvent three = win;
  three.time = 0.5f;
  three.stringParameter.clear();
  three.intParameter = 3;
  clip->AddEvent(win);
  clip->AddEvent(three);
  // The clip has to be in place before the converter is added, because the next check expects the
  // clip's events to refer to the converter as soon as AddComponent returns.
  so->AddComponent<engine::Animation>()->clip = clip;
  auto* convert = so->AddComponent<Vesperin::AnimationEventConvert>();
  EXPECT_EQ(clip->Events()[0].objectReference.get(), convert);

  // Forty frames of 0.05 make 2 seconds, twice the length of the clip, so an event that fired
  // again after the end would show up as an extra entry.
  for (int i = 0; i < 40; ++i) Frame(0.05);
  EXPECT_EQ(Eval<std::string>(app, "table.concat(events, ';')"), "game.AnimationEvent|win;game.AnimationEvent|3");
  // The first count matches any text after the colon and the second only win. Both being 1 means
  // that the event carrying an integer writes no such line.
  EXPECT_EQ(Count(engine::LogType::Log, "EmitLuaEvent:"), 1u);
  EXPECT_EQ(Count(engine::LogType::Log, "EmitLuaEvent:win"), 1u);
}

// The script's quit handlers run while its state is alive: the notification handlers in the order
// they were added, then onApplicationQuit; a failing one stops neither the others nor the release.
TEST_F(GameAppTest, QuitRunsEveryScriptHandlerThenReleasesTheEnvironment) {
  GameApp* app = MakeApp("basic");
  Frame();
  app->lua->DoString(R"(
    Engine.Application.Add("quit", function() print("quit: first") end)
    Engine.Application.Add("quit", function() error("quit handler failed") end)
    Engine.Application.Add("quit", function() print("quit: third") end)
    GameApp.onApplicationQuit = function() print("quit: onApplicationQuit"); error('onApplicationQuit failed') end
  )");
  engine::Application::Quit();
  // Step returns false once the quit has been handled, and by then the environment is gone, so
  // from here on the log is the only witness of what the handlers did.
  EXPECT_FALSE(engine_->Step());
  EXPECT_EQ(app->lua, nullptr);
  std::vector<std::string> order;
  for (const auto& line : logs_) {
    if (line.text.starts_with("quit: ")) order.push_back(line.text);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"quit: first", "quit: third", "quit: onApplicationQuit"}));
  // The two failures are logged at different levels: a notification handler's as Error, that of
  // onApplicationQuit as Exception.
  EXPECT_EQ(Count(engine::LogType::Error, "quit handler failed"), 1u);
  EXPECT_EQ(Count(engine::LogType::Exception, "onApplicationQuit failed"), 1u);
}

TEST_F(GameAppTest, ASceneFileCreatesGameAppWithItsFields) {
  // MakeApp is not used here, because the scene file itself creates the component; the streaming
  // folder therefore has to be set by hand before loading.
  engine::Application::SetStreamingAssetsPath(DataDir("basic"));
  auto roots = engine::LoadSceneText(
      R"({"objects": [{"name": "GameApp", "components": [{"type": "Vesperin.GameApp",
          "fields": {"MainGameApp": "main", "remoteCodeURLs": [], "AutoInitLogger": false}}]}]})",
      "scene.json");
  ASSERT_EQ(roots.size(), 1u);
  auto* app = roots[0]->GetComponent<GameApp>();
  ASSERT_NE(app, nullptr);
  Frame();
  EXPECT_EQ(Eval<std::string>(app, "table.concat(boot, ',')"), "framework,main");
}

// The boot chunk over HTTP against nginx: failures alternate between the two URLs one second
// apart until one answers 200, and the fetched chunk replaces the local boot.
TEST_F(GameAppTest, BootChunkFetchRetriesThroughTheUrlsUntilOneAnswers) {
  test_support::NginxPeer nginx;
  test_support::NoStallTimeout noStall;  // retries are paced in game time, nginx answers in real time
  GameApp* app = MakeApp("basic");
  app->remoteCodeURLs = {nginx.BaseUrl() + "/a.lua", nginx.BaseUrl() + "/b.lua"};
  Frame();
  // Counts the GET lines in nginx's access log; the comparison adds 1 or 0 for each line.
  auto requests = [&] {
    size_t n = 0;
    for (const auto& line : nginx.AccessLog()) n += line.find(" GET /") != std::string::npos;
    return n;
  };
  // Each round of polling advances the game by 0.05 seconds, while the limit of 20 seconds is real
  // time, since nginx answers in real time.
  auto pumpUntil = [&](auto done) {
    return test_support::PollUntil(
        done, [&] { Frame(0.05); }, std::chrono::seconds(20));
  };
  // Neither file exists yet, so each request gets a 404. Waiting for three warnings before writing
  // a.lua lets the order a, b, a, b show in the log before a later request to a.lua succeeds.
  ASSERT_TRUE(pumpUntil([&] { return Count(engine::LogType::Warning, "retry running") >= 3; }));
  nginx.WriteFile("a.lua", "fetched = (fetched or 0) + 1");
  ASSERT_TRUE(pumpUntil([&] { return Eval<bool>(app, "fetched ~= nil"); }));
  // The chunk can already have run before nginx writes its log line, so the log is read only once
  // the 200 is in it.
  ASSERT_TRUE(nginx.WaitForAccess("/a.lua 200"));
  const auto lines = nginx.AccessLog();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_NE(lines[0].find("/a.lua 404"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("/b.lua 404"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("/a.lua 404"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("/b.lua 404"), std::string::npos) << lines[3];
  EXPECT_NE(lines.back().find("/a.lua 200"), std::string::npos) << lines.back();
  EXPECT_TRUE(Eval<bool>(app, "boot == nil"));
  const size_t before = requests();
  // Sixty frames of 0.05 are 3 seconds of game time, three times the pause between retries, so a
  // retry still pending would have sent a request by now.
  for (int i = 0; i < 60; ++i) Frame(0.05);
  EXPECT_EQ(requests(), before) << "a 200 ends the retries";
  EXPECT_EQ(Eval<int>(app, "fetched"), 1);
}

TEST_F(GameAppTest, TheBootTokenIsNeverLogged) {
  test_support::NginxPeer nginx;
  // Set before InitLogger, so that the log file read below is created in this folder.
  engine::Application::SetTemporaryCachePath(dir_.string());
  auto logger = Vesperin::Logger::Instance();
  logger->InitLogger();
  const std::string token = "s3cr3t-boot-token";
  GameApp* app = MakeApp("basic");
  app->remoteAuthToken = token;
  // One URL answers with a 404 and the other refuses the connection, so both ways of failing get
  // to write their messages while the token is set.
  app->remoteCodeURLs = {nginx.BaseUrl() + "/missing.lua", "http://127.0.0.1:1/refused.lua"};
  Frame();
  ASSERT_TRUE(test_support::PollUntil([&] { return Count(engine::LogType::Warning, "retry running") >= 3; },
                                      [&] { Frame(0.05); }, std::chrono::seconds(20)));
  // The logger is released before the file is read, so that the text searched is complete.
  logger->Release();
  std::ifstream in(dir_ / "app.log");
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty file would pass the search below without proving anything.
  EXPECT_FALSE(file.empty());
  EXPECT_EQ(file.find(token), std::string::npos) << "token in app.log";
  for (const auto& l : logs_) {
    EXPECT_EQ(l.text.find(token), std::string::npos) << l.text;
    EXPECT_EQ(l.stack.find(token), std::string::npos) << l.stack;
  }
}

}  // namespace
