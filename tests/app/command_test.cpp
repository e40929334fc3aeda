// The `vesperin` executable as a user meets it: exit codes, messages, files it leaves behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "child.h"
#include "support/peer.h"

namespace {

namespace fs = std::filesystem;
using app_test::RunVesperin;
using ::testing::HasSubstr;

// One object without components, so nothing in the scene asks to quit and a run ends by its frame
// limit or by a signal.
constexpr const char* kEmptyScene = R"({"objects": [{"name": "Stage"}]})";

// GoogleTest builds a new fixture for each test, so the game, data and cache folders under `tmp`
// are shared by the runs inside one test but not between tests.
class CommandTest : public ::testing::Test {
 protected:
  // A game folder with `scene` as its scene.json (none when empty).
  fs::path Game(const std::string& scene) {
    fs::path dir = tmp.Path() / "game";
    fs::create_directories(dir / "streaming");
    if (!scene.empty()) tmp.Write("game/scene.json", scene);
    return dir;
  }
  // `extra` goes last, so a test can end the command line with an option that lacks its value.
  std::vector<std::string> Run(const fs::path& game, std::vector<std::string> extra) {
    std::vector<std::string> a = {"run",         game.string(),
                                  "--data-dir",  (tmp.Path() / "data").string(),
                                  "--cache-dir", (tmp.Path() / "cache").string()};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  test_support::TempDir tmp;
};

// Asking for help succeeds and prints to stdout, while a missing or unknown command is a usage
// error with exit code 2.
TEST_F(CommandTest, HelpAndUnknownCommands) {
  auto top = RunVesperin({"--help"});
  EXPECT_EQ(top.exitCode, 0);
  EXPECT_THAT(top.out, HasSubstr("usage: vesperin <command>"));
  EXPECT_THAT(top.out, HasSubstr("lua-stubs"));
  auto run = RunVesperin({"run", "--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.out, HasSubstr("--data-dir DIR"));
  auto none = RunVesperin({});
  EXPECT_EQ(none.exitCode, 2);
  auto unknown = RunVesperin({"fly"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_THAT(unknown.err, HasSubstr("unknown command 'fly'"));
}

TEST_F(CommandTest, BadOptionsExitWithUsageErrorAndStartNothing) {
  fs::path game = Game(kEmptyScene);
  struct Case {
    std::vector<std::string> extra;
    std::string message;
  };
  // Each row is refused for a different reason: an unknown name, text in place of a number, a
  // number out of range, an identifier that looks like a path, and a missing value. The last row
  // relies on --frames being the final argument.
  const Case cases[] = {
      {{"--speed", "2"}, "unknown option --speed"},
      {{"--frames", "zero"}, "--frames needs a whole number"},
      {{"--seconds", "-3"}, "--seconds needs a number above 0"},
      {{"--app-id", "../../etc"}, "--app-id"},
      {{"--frames"}, "--frames needs a value"},
  };
  for (const auto& c : cases) {
    auto r = RunVesperin(Run(game, c.extra));
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_THAT(r.err, HasSubstr("usage: vesperin run"));
  }
  // Checked once after the loop: all the cases name the same data directory, so a single one
  // creating it would show here.
  EXPECT_FALSE(fs::exists(tmp.Path() / "data")) << "a refused command line must not create directories";
}

TEST_F(CommandTest, RunsFramesAndLeavesItsFilesInTheDataDirectory) {
  fs::path game = Game(kEmptyScene);
  auto r = RunVesperin(Run(game, {"--frames", "3"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("run ended after 3 frames: frame limit reached"));
  fs::path data = tmp.Path() / "data";
  EXPECT_TRUE(fs::is_directory(tmp.Path() / "cache"));
  std::ifstream id(data / "device-id");
  std::string first;
  // getline drops the line ending, so the size counts only the identifier's own characters.
  std::getline(id, first);
  EXPECT_EQ(first.size(), 32u);

  // Same data directory as the first run, so the identifier has to be read back from the file and
  // not made anew.
  auto again = RunVesperin(Run(game, {"--frames", "1"}));
  ASSERT_EQ(again.exitCode, 0) << again.err;
  std::ifstream id2(data / "device-id");
  std::string second;
  std::getline(id2, second);
  EXPECT_EQ(second, first) << "the device identifier is stable across runs";

  // --require-quit turns reaching the limit into a failure.
  auto strict = RunVesperin(Run(game, {"--frames", "2", "--require-quit"}));
  // 3 keeps an unmet --require-quit apart from a usage error (2) and a scene or start-up failure
  // (1).
  EXPECT_EQ(strict.exitCode, 3);
  EXPECT_THAT(strict.err, HasSubstr("did not quit"));
}

TEST_F(CommandTest, DefaultDirectoriesFollowXdgPerApplicationId) {
  fs::path game = Game(kEmptyScene);
  // Built without Run, because Run passes --data-dir and --cache-dir and the defaults would then
  // never be used.
  auto r = RunVesperin(
      {"run", game.string(), "--frames", "1", "--app-id", "org.test.reels"},
      {{"XDG_DATA_HOME", (tmp.Path() / "xdata").string()}, {"XDG_CACHE_HOME", (tmp.Path() / "xcache").string()}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(tmp.Path() / "xdata" / "org.test.reels" / "device-id"));
  EXPECT_TRUE(fs::is_directory(tmp.Path() / "xcache" / "org.test.reels"));
}

TEST_F(CommandTest, SceneProblemsExitNonZeroNamingTheFile) {
  struct Case {
    std::string scene;  // empty: no scene.json at all
    // Every fragment must appear in stderr; for the unknown component that means the file, the
    // object and the type name.
    std::vector<std::string> mentions;
  };
  const Case cases[] = {
      {"", {"no scene.json in"}},
      {"{\"objects\": [", {"scene.json"}},
      {R"({"objects": [{"name": "Table", "components": [{"type": "Vesperin.NoSuchThing"}]}]})",
       {"scene.json", "Table", "Vesperin.NoSuchThing"}},
  };
  for (const auto& c : cases) {
    // Game only adds files, so the folder is cleared to keep one case's scene.json from reaching
    // the next, whatever the order of the rows.
    fs::remove_all(tmp.Path() / "game");
    fs::path game = Game(c.scene);
    auto r = RunVesperin(Run(game, {"--frames", "3"}));
    EXPECT_EQ(r.exitCode, 1) << c.scene << "\n" << r.err;
    for (const auto& m : c.mentions) EXPECT_THAT(r.err, HasSubstr(m)) << c.scene;
    // Without a scene file the message can only name the game folder; otherwise it must give the
    // full path of scene.json.
    EXPECT_THAT(r.err, HasSubstr(c.scene.empty() ? game.string() : (game / "scene.json").string()));
  }
  auto missing = RunVesperin(Run(tmp.Path() / "nowhere", {"--frames", "1"}));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, HasSubstr("nowhere"));
}

// init.lua raises an error before main.lua gets its turn. The text main.lua would print is
// therefore the witness: its absence from stderr shows that start-up stopped at the failed step.
// The 20 seconds only bound the run.
TEST_F(CommandTest, AFailingStartUpStepExitsNonZero) {
  fs::path game = Game(R"({"objects": [{"name": "GameApp", "components": [
      {"type": "Vesperin.GameApp", "fields": {"MainGameApp": "main"}}]}]})");
  tmp.Write("game/streaming/framework/init.lua", "error('framework exploded')\n");
  tmp.Write("game/streaming/main.lua", "print('main must not run')\n");
  auto r = RunVesperin(Run(game, {"--seconds", "20"}));
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("framework exploded"));
  EXPECT_THAT(r.err, HasSubstr("the start-up step failed"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("main must not run")));
}

// The scripts come only from the built-in pack under GAME_DIR/builtin, and the game's own exit
// code is the process's.
TEST_F(CommandTest, BootsFromTheBuiltinScriptPackAndKeepsTheGamesExitCode) {
  fs::path game = Game(R"({"objects": [{"name": "GameApp", "components": [
      {"type": "Vesperin.GameApp", "fields": {"MainGameApp": "main"}}]}]})");
  // The global set here is printed by main.lua, so the output proves both that the two scripts
  // came from the pack and that init.lua ran first; otherwise nil would stand in place of true.
  tmp.Write("scripts/framework/init.lua", "PACKED = true\n");
  tmp.Write("scripts/main.lua", "print('from the pack', PACKED)\nEngine.Application.Quit(5)\n");
  fs::create_directories(game / "builtin" / "builtint" / "paks");
  auto pack = RunVesperin({"pack-scripts", (tmp.Path() / "scripts").string(), "-o",
                           (game / "builtin" / "builtint" / "paks" / "s.bytes").string()});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  auto r = RunVesperin(Run(game, {"--seconds", "20"}));
  EXPECT_EQ(r.exitCode, 5) << r.err;
  // Lua's print puts a tab between its arguments, hence the \t.
  EXPECT_THAT(r.err, HasSubstr("from the pack\ttrue"));
  // The pack was written as s.bytes in the game folder; the run leaves s.paks in the data
  // directory.
  EXPECT_TRUE(fs::exists(tmp.Path() / "data" / "s.paks"));
}

TEST_F(CommandTest, DemoRunsToItsOwnQuit) {
  // Five frames are enough to see the demo start, and stopping at the limit still counts as
  // success without --require-quit.
  auto shortRun = RunVesperin({"run", "--demo", "--frames", "5", "--data-dir", (tmp.Path() / "data").string(),
                               "--cache-dir", (tmp.Path() / "cache").string()});
  ASSERT_EQ(shortRun.exitCode, 0) << shortRun.err;
  EXPECT_THAT(shortRun.err, HasSubstr("[Demo] start at frame 1"));

  // With --require-quit, running into the 30 seconds would fail, so exit code 0 means the demo
  // ended itself.
  auto full = RunVesperin({"run", "--demo", "--seconds", "30", "--require-quit", "--data-dir",
                           (tmp.Path() / "data").string(), "--cache-dir", (tmp.Path() / "cache").string()});
  ASSERT_EQ(full.exitCode, 0) << full.err;
  EXPECT_THAT(full.err, HasSubstr("[Demo] ticker destroyed after"));
  EXPECT_THAT(full.err, HasSubstr("[Demo] quit"));
  EXPECT_THAT(full.err, HasSubstr("the game quit"));
}

TEST_F(CommandTest, TermSignalRequestsACleanQuitWithItsExitCode) {
  fs::path game = Game(kEmptyScene);
  // No frame or time limit is given, so only the signal ends this run.
  app_test::Child c(Run(game, {}));
  // The signal must wait for this message: sent too early, SIGTERM could still have its default
  // action and kill the process before it can quit cleanly.
  ASSERT_TRUE(c.WaitForErr("running ", std::chrono::seconds(30)));
  c.Signal(SIGTERM);
  auto r = c.Finish(std::chrono::seconds(30));
  EXPECT_FALSE(r.timedOut);
  // 143 is 128 + 15, the number of SIGTERM, returned by the program itself. Had the signal killed
  // it outright, Finish would have reported -1.
  EXPECT_EQ(r.exitCode, 143) << r.err;
  EXPECT_THAT(r.err, HasSubstr("stopped by a signal"));
}

TEST_F(CommandTest, LuaStubsWritesAnnotationFiles) {
  fs::path out = tmp.Path() / "stubs";
  auto r = RunVesperin({"lua-stubs", out.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  size_t files = 0;
  // The comparison adds 1 for each .lua entry and 0 for others.
  for (const auto& e : fs::directory_iterator(out)) files += e.path().extension() == ".lua";
  EXPECT_GT(files, 0u);
  // Leaving out the output directory is a usage error.
  EXPECT_EQ(RunVesperin({"lua-stubs"}).exitCode, 2);
}

}  // namespace
