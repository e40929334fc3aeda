// A game developer's road through the command line, run as child processes with a temporary HOME
// and no XDG folders: new, run, pack, per-game data folders, the development mode with a watched
// edit, script errors, signals and scripts that never return, log levels and messages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "child.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using app_test::Child;
using app_test::RunVesperin;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test writes small game folders into a temporary directory, runs the program on them as a
// child process and judges it by its exit code, its error output and the files it leaves under the
// temporary home. The fixture supplies the environment, a runner for commands that end by
// themselves and a builder for a small game whose main module is the test's own Lua text. Where a
// test must act while the game is running, it holds a Child: wait for a printed line, edit a file
// or send a signal, then collect the result. Runs within one test share the home, so their order
// matters.
constexpr const char* kGameAppScene = R"({"objects": [{"name": "GameApp", "components": [
    {"type": "Vesperin.GameApp", "fields": {"MainGameApp": "main"}}]}]})";

class GameFolderTest : public ::testing::Test {
 protected:
  // The user's environment: a home of its own, no XDG folders.
  std::map<std::string, std::string> Env() const {
    // A map of values cannot unset a variable, so both XDG entries are set to empty. The paths
    // expected below, under .local/share and .cache of the home, depend on empty counting as not
    // set.
    return {{"HOME", (tmp.Path() / "home").string()}, {"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", ""}};
  }
  // Returns once the child has ended, so the arguments need a limit or a script that quits. A test
  // that has to act during the run uses Child instead.
  app_test::ChildResult Vesperin(std::vector<std::string> args) { return RunVesperin(args, Env()); }
  // A game folder `name` with the GameApp scene, an empty framework and `main` as its main module.
  fs::path Game(const std::string& name, const std::string& main) {
    // No game.json is written here, so the data folder takes its name from the game folder; a test
    // that wants another identifier adds the file itself.
    tmp.Write(name + "/scene.json", kGameAppScene);
    // Empty but required: without this file a run exits with 1, as the "no framework" case below
    // shows.
    tmp.Write(name + "/streaming/framework/init.lua", "");
    tmp.Write(name + "/streaming/main.lua", main);
    return tmp.Path() / name;
  }
  fs::path Home() const { return tmp.Path() / "home"; }
  // Holds the game folders and the home together. GoogleTest builds a new fixture for each test,
  // so a pack installed by one test is not found by the next.
  test_support::TempDir tmp;
};

TEST_F(GameFolderTest, NewThenRunThenPackThenRunFromThePack) {
  auto made = Vesperin({"new", (tmp.Path() / "reels").string()});
  // The later steps work on what this one made, so a failure here ends the test and prints the
  // child's own messages.
  ASSERT_EQ(made.exitCode, 0) << made.err;
  for (const char* f : {"game.json", "scene.json", "streaming/framework/init.lua", "streaming/main.lua"})
    EXPECT_TRUE(fs::exists(tmp.Path() / "reels" / f)) << f;

  auto loose = Vesperin({"run", (tmp.Path() / "reels").string(), "--seconds", "20", "--require-quit"});
  ASSERT_EQ(loose.exitCode, 0) << loose.err;
  // Lua's print arrives on the error stream, which is why script output is looked for in `err`
  // throughout.
  EXPECT_THAT(loose.err, HasSubstr("[main] hello from reels 1.0.0"));
  EXPECT_TRUE(fs::is_directory(Home() / ".local/share/reels")) << "the game's own data folder";

  auto packed = Vesperin({"pack", (tmp.Path() / "reels").string()});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  // pack writes into the game folder itself. The file that a run later installs into the data
  // folder is a copy under another name, s.paks.
  EXPECT_TRUE(fs::exists(tmp.Path() / "reels/builtin/builtint/paks/s.bytes"));
  EXPECT_FALSE(fs::exists(tmp.Path() / "reels/builtin/builtint/paks/r.bytes")) << "no resources, no resource pack";
  // The sources go away: only the pack can answer now.
  fs::remove_all(tmp.Path() / "reels/streaming");
  auto fromPack = Vesperin({"run", (tmp.Path() / "reels").string(), "--seconds", "20", "--require-quit"});
  ASSERT_EQ(fromPack.exitCode, 0) << fromPack.err;
  EXPECT_THAT(fromPack.err, HasSubstr("[main] hello from reels"));
  EXPECT_TRUE(fs::exists(Home() / ".local/share/reels/s.paks"));

  // The folder still holds scene.json and the built pack, so `new` has to refuse it instead of
  // writing over a game.
  auto again = Vesperin({"new", (tmp.Path() / "reels").string()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_THAT(again.err, HasSubstr("not an empty folder"));
}

// Without --data-dir each game has its own data and cache folders, named by its game.json or,
// without one, by its folder; --data-dir alone no longer moves the cache into another game's.
TEST_F(GameFolderTest, TwoGamesWithoutDataDirKeepTheirOwnFolders) {
  // Both games run the same script, so a difference in the printed paths can come only from their
  // identities.
  const std::string main =
      "print('[main] data ' .. Engine.Application.persistentDataPath)\n"
      "print('[main] cache ' .. Engine.Application.temporaryCachePath)\n"
      "Engine.Application.Quit(0)\n";
  fs::path a = Game("alpha", main);
  // The identifier differs from the folder name on purpose of the check: data under "alpha" would
  // mean that game.json was ignored. Beta has no such file and falls back to its folder name.
  tmp.Write("alpha/game.json", R"({"app-id": "org.test.alpha"})");
  fs::path b = Game("beta", main);
  auto ra = Vesperin({"run", a.string(), "--seconds", "20"});
  auto rb = Vesperin({"run", b.string(), "--seconds", "20"});
  ASSERT_EQ(ra.exitCode, 0) << ra.err;
  ASSERT_EQ(rb.exitCode, 0) << rb.err;
  // The expected paths end in a slash. Scripts rely on that when they append a file name directly,
  // as the damaged resource pack case below does with "r.pak".
  EXPECT_THAT(ra.err, HasSubstr("[main] data " + (Home() / ".local/share/org.test.alpha/").string()));
  EXPECT_THAT(ra.err, HasSubstr("[main] cache " + (Home() / ".cache/org.test.alpha/").string()));
  EXPECT_THAT(rb.err, HasSubstr("[main] data " + (Home() / ".local/share/beta/").string()));
  EXPECT_TRUE(fs::exists(Home() / ".local/share/org.test.alpha/device-id"));
  EXPECT_TRUE(fs::exists(Home() / ".local/share/beta/device-id"));

  // Only the data folder is moved here; the cache path must still be the one derived from beta's
  // identifier.
  auto own = Vesperin({"run", b.string(), "--seconds", "20", "--data-dir", (tmp.Path() / "d").string()});
  ASSERT_EQ(own.exitCode, 0) << own.err;
  EXPECT_THAT(own.err, HasSubstr("[main] cache " + (Home() / ".cache/beta/").string()));
}

// A packed game keeps running its installed pack after an edit; --dev serves the edit at once and
// installs no built-in pack.
TEST_F(GameFolderTest, DevelopmentRunServesTheLooseSources) {
  fs::path g = Game("dev", "print('[main] edition one') Engine.Application.Quit(0)\n");
  ASSERT_EQ(Vesperin({"pack", g.string()}).exitCode, 0);
  // This run installs the pack holding edition one. It has to come before the edit, so that the
  // installed pack and the loose source then disagree and the printed edition tells which one was
  // used.
  ASSERT_EQ(Vesperin({"run", g.string(), "--seconds", "20"}).exitCode, 0);
  tmp.Write("dev/streaming/main.lua", "print('[main] edition two') Engine.Application.Quit(0)\n");

  auto packed = Vesperin({"run", g.string(), "--seconds", "20"});
  EXPECT_THAT(packed.err, HasSubstr("edition one"));
  // Clears the copy left by the earlier runs; otherwise the check in the loop could not tell an
  // old s.paks from one installed by --dev. The built pack stays in the game folder, so there is
  // still something that could be installed.
  fs::remove(Home() / ".local/share/dev/s.paks");
  for (const char* platform : {"Android", "WindowsPlayer"}) {
    auto dev = Vesperin({"run", "--dev", g.string(), "--seconds", "20", "--platform", platform});
    ASSERT_EQ(dev.exitCode, 0) << dev.err;
    EXPECT_THAT(dev.err, HasSubstr("edition two")) << platform;
    EXPECT_FALSE(fs::exists(Home() / ".local/share/dev/s.paks")) << platform;
  }
}

TEST_F(GameFolderTest, AWatchedEditRestartsTheGameInTheSameProcess) {
  // The first edition never quits, so the game is still running when the edit comes; 60 s is only
  // the upper bound.
  fs::path g = Game("watched", "print('[main] first edition')\n");
  Child c({"run", "--dev", "--watch", g.string(), "--seconds", "60"}, Env());
  // Without this wait the edit could land before the first start has read main.lua, and there
  // would be no change to restart for.
  ASSERT_TRUE(c.WaitForErr("[main] first edition", std::chrono::seconds(30)));
  tmp.Write("watched/streaming/main.lua", "print('[main] second edition') Engine.Application.Quit(6)\n");
  auto r = c.Finish(std::chrono::seconds(30));
  ASSERT_FALSE(r.timedOut) << r.err;
  // The code 6 appears only in the second edition, so it shows that the edited script ran and that
  // its exit code came through the restart to the process.
  EXPECT_EQ(r.exitCode, 6) << r.err;
  EXPECT_THAT(r.err, HasSubstr("changed: streaming/main.lua; restarting the game"));
  EXPECT_THAT(r.err, HasSubstr("run ended after"));
  EXPECT_THAT(r.err, HasSubstr("[main] second edition"));
}

// The main module's failure is logged with its traceback; --exit-on-error turns it into exit 1.
TEST_F(GameFolderTest, ScriptErrorsCarryTheirTracebackAndCanEndTheRun) {
  // The error is raised inside a named function so that the traceback has a name to show, checked
  // below as "in function 'deal'".
  fs::path g = Game("broken", "local function deal() error('no cards left') end\ndeal()\n");
  auto patient = Vesperin({"run", g.string(), "--frames", "5"});
  EXPECT_EQ(patient.exitCode, 0) << "the default keeps running";
  // The Chinese text means "an error occurred:" and is part of the expected output, so it must
  // match character for character.
  EXPECT_THAT(patient.err, HasSubstr("发生错误:"));
  EXPECT_THAT(patient.err, HasSubstr("no cards left"));
  EXPECT_THAT(patient.err, HasSubstr("stack traceback:"));
  EXPECT_THAT(patient.err, HasSubstr("in function 'deal'"));

  auto strict = Vesperin({"run", g.string(), "--exit-on-error", "--seconds", "20"});
  EXPECT_EQ(strict.exitCode, 1) << strict.err;
  EXPECT_THAT(strict.err, HasSubstr("an error was logged (--exit-on-error)"));

  // The counterpart: with the same option, a script that logs no error still ends with its own
  // code 0.
  fs::path fine = Game("fine", "Engine.Application.Quit(0)\n");
  EXPECT_EQ(Vesperin({"run", fine.string(), "--exit-on-error", "--seconds", "20"}).exitCode, 0);
}

// A first signal quits cleanly with the signal's exit code; a second one, or a frame still running
// 3 s later, ends the process at once naming the script position when it can be had.
TEST_F(GameFolderTest, SignalsStopEvenAScriptThatNeverReturns) {
  fs::path idle = Game("idle", "print('[main] idling')\n");
  {
    // No frame or time limit is given, so the signal is what ends this run.
    Child c({"run", idle.string()}, Env());
    ASSERT_TRUE(c.WaitForErr("[main] idling", std::chrono::seconds(30)));
    c.Signal(SIGINT);
    auto r = c.Finish(std::chrono::seconds(30));
    // Signal deaths follow the shell's convention of 128 plus the signal number: SIGINT is 2,
    // giving 130, and SIGTERM is 15, giving 143 further down.
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_THAT(r.err, HasSubstr("stopped by a signal"));
  }
  // Interpreted, so the hook finds the line; the loop starts a few frames in.
  fs::path endless =
      Game("endless",
           "jit.off()\nlocal n = 0\nLooperManager.UpdateFunc = function()\n"
           "  n = n + 1\n  if n == 3 then print('[main] looping') while true do n = n + 1 end end\nend\n");
  {
    Child c({"run", endless.string()}, Env());
    ASSERT_TRUE(c.WaitForErr("[main] looping", std::chrono::seconds(30)));
    c.Signal(SIGTERM);
    // The second signal must wait until the first has been noticed. Two pending signals of the
    // same kind can merge into one, and the run would then end through the 3 s rule with a
    // different message.
    ASSERT_TRUE(c.WaitForErr("SIGTERM: quitting", std::chrono::seconds(30)));
    c.Signal(SIGTERM);
    auto r = c.Finish(std::chrono::seconds(30));
    EXPECT_EQ(r.exitCode, 143) << r.err;
    EXPECT_THAT(r.err, HasSubstr("stopping at once: a second SIGTERM"));
    // The endless loop stands on the fifth line of the script text: jit.off, the local, the
    // function header, the increment, then the `if` with the loop. Adding a line above it changes
    // this number.
    EXPECT_THAT(r.err, HasSubstr("main.lua:5"));
  }
  {
    Child c({"run", endless.string()}, Env());
    ASSERT_TRUE(c.WaitForErr("[main] looping", std::chrono::seconds(30)));
    // One signal only, so it is the 3 s rule that ends the process; the exit code is still that of
    // the signal.
    c.Signal(SIGINT);
    auto r = c.Finish(std::chrono::seconds(30));
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_THAT(r.err, HasSubstr("the run still going 3 s after SIGINT"));
  }
  {
    // The time limit meets the same stuck frame. No signal is involved, so the code is 4 and not
    // 128 plus a number, and the run lasts about 1 + 3 s.
    auto r = Vesperin({"run", endless.string(), "--seconds", "1"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_THAT(r.err, HasSubstr("3 s after the --seconds limit"));
  }
}

TEST_F(GameFolderTest, LogLevelsChooseWhatTheConsoleShows) {
  fs::path g = Game("levels",
                    "print('[main] info line') Engine.Log.Warning('[main] warning line')\n"
                    "Engine.Application.Quit(0)\n");
  auto plain = Vesperin({"run", g.string(), "--seconds", "20"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_THAT(plain.err, HasSubstr("[main] info line"));
  EXPECT_THAT(plain.err, Not(HasSubstr("[ScriptExport]"))) << "detail is at debug level";

  auto debug = Vesperin({"run", g.string(), "--seconds", "20", "--log-level", "debug"});
  EXPECT_THAT(debug.err, HasSubstr(" D [ScriptExport]"));  // detail lines carry their own letter

  auto warnings = Vesperin({"run", g.string(), "--seconds", "20", "--log-level", "warning"});
  EXPECT_THAT(warnings.err, Not(HasSubstr("[main] info line")));
  EXPECT_THAT(warnings.err, HasSubstr("[main] warning line"));

  // The script prints an info line and a warning, and neither may show. The comparison is with an
  // empty string, so any stray line from start-up or shutdown fails it too.
  auto quiet = Vesperin({"run", g.string(), "--seconds", "20", "--quiet"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");
}

// Each of these says in one line what is missing and which file would provide it.
TEST_F(GameFolderTest, MessagesSayWhatIsMissing) {
  // One command line, its expected exit code and the texts that must all occur in its error
  // output. In the table, 2 stands for a wrong command line, 1 for a command that failed, and 0
  // for a problem that is reported while the command still ends normally.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> mentions;
  };
  fs::create_directories(tmp.Path() / "empty");
  // The broken folders start as complete games and lose or replace one file each, so the message
  // can be traced to that one file.
  fs::path noFramework = Game("noframework", "");
  fs::remove(noFramework / "streaming/framework/init.lua");
  fs::path noMain = Game("nomain", "");
  // The component is present but its MainGameApp field is not, which is a different failure from a
  // named module whose file is missing.
  tmp.Write("nomain/scene.json", R"({"objects": [{"name": "GameApp", "components": [{"type": "Vesperin.GameApp"}]}]})");
  fs::path missingMain = Game("missingmain", "");
  fs::remove(missingMain / "streaming/main.lua");
  fs::create_directories(tmp.Path() / "noscripts");
  fs::path damaged = Game("damaged", "Engine.Application.Quit(0)\n");
  tmp.Write("damaged/builtin/builtint/paks/s.bytes", "not a script pack");
  // The script asks for the installed copy in the data folder, while the message has to name the
  // file in the game folder it came from, since that is the one a developer can replace.
  fs::path damagedRes = Game("damagedres", R"(
    local pak = Engine.Application.persistentDataPath .. "r.pak"
    Vesperin.ResourceManager.AddSearchFile(pak, function(code) Engine.Application.Quit(0) end)
  )");
  tmp.Write("damagedres/builtin/builtint/paks/r.bytes", "not a resource pack");
  const std::string empty = (tmp.Path() / "empty").string();
  // A missing main module ends with 0 because a logged error alone does not stop a run. The "no
  // MainGameApp" case passes --exit-on-error and therefore expects 1.
  const Case cases[] = {
      {"empty folder", {"run", empty, "--frames", "1"}, 1, {"no scene.json in " + empty}},
      {"no framework", {"run", noFramework.string(), "--frames", "5"}, 1, {"framework/init.lua"}},
      {"no MainGameApp", {"run", noMain.string(), "--frames", "5", "--exit-on-error"}, 1, {"MainGameApp"}},
      {"no main module", {"run", missingMain.string(), "--frames", "5"}, 0, {"main.lua"}},
      {"pack-scripts of no scripts",
       {"pack-scripts", (tmp.Path() / "noscripts").string(), "-o", (tmp.Path() / "s.bytes").string()},
       0,
       {"no .lua file"}},
      {"pack-scripts without -o", {"pack-scripts", empty}, 2, {"missing -o FILE"}},
      {"pack-bundle without DIR", {"pack-bundle"}, 2, {"missing DIR"}},
      {"inspect without FILE", {"inspect"}, 2, {"missing FILE"}},
      {"lua-stubs without DIR", {"lua-stubs"}, 2, {"missing DIR"}},
      {"new without DIR", {"new"}, 2, {"missing DIR"}},
      {"pack without DIR", {"pack"}, 2, {"missing DIR"}},
      {"pack of an empty folder", {"pack", empty}, 1, {"no scene.json in"}},
      {"damaged installed pack",
       {"run", damaged.string(), "--frames", "5"},
       0,
       {"[MobileLoader] loadFile", "(installed from " + (damaged / "builtin/builtint/paks/s.bytes").string() + ")"}},
      {"damaged installed resource pack",
       {"run", damagedRes.string(), "--frames", "30"},
       0,
       {"[ResourceManager] load failed: ",
        "r.pak (installed from " + (damagedRes / "builtin/builtint/paks/r.bytes").string() + ")"}},
  };
  for (const auto& c : cases) {
    auto r = Vesperin(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
    for (const auto& m : c.mentions) EXPECT_THAT(r.err, HasSubstr(m)) << c.name;
    // No search-path dump at the default level, and a scene problem once.
    EXPECT_THAT(r.err, Not(HasSubstr("no file '"))) << c.name;
    // The text ends right after the colon and space, so it matches a refusal with an empty module
    // name and not one that names a module.
    EXPECT_THAT(r.err, Not(HasSubstr("refused module name outside scripts/: \n"))) << c.name;
  }

  // A scene problem is reported once.
  fs::path broken = Game("brokenscene", "");
  tmp.Write("brokenscene/scene.json", R"({"objects": [{"name": "A", "components": [{"type": "No.Such"}]}]})");
  auto r = Vesperin({"run", broken.string(), "--frames", "1"});
  EXPECT_EQ(r.exitCode, 1);
  size_t reports = 0;
  // The search resumes one character after the last hit; starting at the hit itself would find it
  // again forever. The type name occurs once per report, so counting it counts the reports.
  for (size_t at = r.err.find("No.Such"); at != std::string::npos; at = r.err.find("No.Such", at + 1)) ++reports;
  EXPECT_EQ(reports, 1u) << r.err;
}

}  // namespace
