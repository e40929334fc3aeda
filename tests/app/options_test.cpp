// Option parsing of `vesperin run` and the path logic behind its defaults.

#include <gtest/gtest.h>

#include <fstream>

#include "file_watch.h"
#include "game_dirs.h"
#include "game_settings.h"
#include "run_command.h"
#include "support/peer.h"

namespace {

using app::ParseRunOptions;
using app::RunOptions;

// Calls the parser and the folder, identity and watch helpers directly, without starting a game.
// Parse turns a list of strings into the argc and argv form that ParseRunOptions takes; the parsed
// options then feed ResolveIdentity, whose identifier is the kind of name the default data and
// cache folders are built from. Tests that need files make their own temporary folder, and
// expected failures are checked by exception type and by what the message names.
RunOptions Parse(std::vector<std::string> args) {
  std::vector<char*> argv;
  // The pointers refer to the strings in `args`, which therefore must not change before the parser
  // returns. Neither a program name nor a closing null pointer is added: the parser sees only what
  // follows `run`.
  for (auto& a : args) argv.push_back(a.data());
  return ParseRunOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(RunOptions, DefaultsAndEveryOption) {
  RunOptions d = Parse({});
  // Options without a default are empty when not given, which later code can tell apart from any
  // given value.
  EXPECT_FALSE(d.gameDir);
  EXPECT_FALSE(d.frames);
  EXPECT_FALSE(d.seconds);
  EXPECT_EQ(d.platform, "Android");
  EXPECT_FALSE(d.version);
  EXPECT_FALSE(d.appId);
  EXPECT_FALSE(d.demo);
  EXPECT_FALSE(d.dev);
  EXPECT_FALSE(d.watch);
  EXPECT_FALSE(d.exitOnError);
  EXPECT_EQ(d.logLevel, app::ConsoleLevel::Info);
  EXPECT_EQ(d.width, 1080);
  EXPECT_EQ(d.height, 1920);
  EXPECT_FALSE(d.window);
  EXPECT_FALSE(d.screenshot);
  RunOptions shown = Parse({"--size", "720x1280", "--window", "--screenshot", "out/frame.png"});
  EXPECT_EQ(shown.width, 720);
  EXPECT_EQ(shown.height, 1280);
  EXPECT_TRUE(shown.window);
  EXPECT_EQ(shown.screenshot->string(), "out/frame.png");

  // Mixes both spellings, "--seconds=2.5" and "--data-dir /tmp/d", and puts the game folder first,
  // so that options after a positional argument are read too.
  RunOptions o = Parse(
      {"games/slots",    "--frames",   "3",       "--seconds=2.5",   "--data-dir",  "/tmp/d",   "--cache-dir",
       "/tmp/c",         "--platform", "Desktop", "--version",       "2.1.0-rc1",   "--app-id", "com.example.slots",
       "--require-quit", "--dev",      "--watch", "--exit-on-error", "--log-level", "warning"});
  EXPECT_EQ(o.gameDir->string(), "games/slots");
  EXPECT_EQ(*o.frames, 3);
  EXPECT_DOUBLE_EQ(*o.seconds, 2.5);
  EXPECT_EQ(o.dataDir->string(), "/tmp/d");
  EXPECT_EQ(o.cacheDir->string(), "/tmp/c");
  EXPECT_EQ(o.platform, "Desktop");
  EXPECT_EQ(o.version, "2.1.0-rc1");
  EXPECT_EQ(o.appId, "com.example.slots");
  EXPECT_TRUE(o.requireQuit);
  EXPECT_TRUE(o.dev);
  EXPECT_TRUE(o.watch);
  EXPECT_TRUE(o.exitOnError);
  EXPECT_EQ(o.logLevel, app::ConsoleLevel::Warning);
  EXPECT_TRUE(Parse({"--demo"}).demo);
  // --quiet is a short form of a log level and not a separate flag, which is why giving it
  // together with --log-level is refused below.
  EXPECT_EQ(Parse({"--quiet"}).logLevel, app::ConsoleLevel::Error);
  EXPECT_EQ(Parse({"--log-level=debug"}).logLevel, app::ConsoleLevel::Debug);
}

TEST(RunOptions, BadCommandLinesAreUsageErrorsNamingTheOption) {
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
  // Besides malformed values, the table holds combinations that exclude each other: a game folder
  // with --demo, --demo with --dev, --watch without --dev. "0x100" is a width of 0 and a height of
  // 100, not a hexadecimal number, and 16385 is a width above the accepted range. Spaces and line
  // breaks are refused in the platform and version.
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--frames"}, "--frames"},
      {{"--frames", "0"}, "--frames"},
      {{"--frames", "-4"}, "--frames"},
      {{"--frames", "1.5"}, "--frames"},
      {{"--frames", "ten"}, "--frames"},
      {{"--seconds", "0"}, "--seconds"},
      {{"--seconds", "-1"}, "--seconds"},
      {{"--seconds", "inf"}, "--seconds"},
      {{"--seconds", "nan"}, "--seconds"},
      {{"--seconds", "2s"}, "--seconds"},
      {{"--data-dir", ""}, "--data-dir"},
      {{"--app-id", "../escape"}, "--app-id"},
      {{"--app-id", "a/b"}, "--app-id"},
      {{"--app-id", ""}, "--app-id"},
      {{"--platform", "And roid"}, "--platform"},
      {{"--platform", "Android\r\nX-Injected: 1"}, "--platform"},
      {{"--version", "1.0\nX: y"}, "--version"},
      {{"--demo=yes"}, "--demo"},
      {{"one", "two"}, "GAME_DIR"},
      {{"game", "--demo"}, "--demo"},
      {{"--demo", "--dev"}, "--dev"},
      {{"game", "--watch"}, "--watch needs --dev"},
      {{"--log-level", "loud"}, "--log-level"},
      {{"--quiet", "--log-level", "info"}, "--quiet"},
      {{"--size", "0x100"}, "--size"},
      {{"--size", "100"}, "--size"},
      {{"--size", "100x"}, "--size"},
      {{"--size", "100x200x3"}, "--size"},
      {{"--size", "16385x10"}, "--size"},
      {{"--size", "-5x10"}, "--size"},
      {{"--screenshot", ""}, "--screenshot"},
      {{"--window=yes"}, "--window"},
  };
  for (const auto& c : cases) {
    // The brackets make an empty argument visible in a failure message: "--app-id" with an empty
    // value shows as [--app-id][].
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    try {
      Parse(c.args);
      ADD_FAILURE() << "accepted " << joined;
    } catch (const app::UsageError& e) {
      // Only UsageError is caught. An exception of another type leaves the loop and fails the
      // test, so the type is checked along with the text.
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << joined << ": " << e.what();
    }
  }
}

TEST(GameDirs, XdgDefaultsPerApplication) {
  app::Environment env{"/home/ana", std::nullopt, std::nullopt};
  EXPECT_EQ(app::DefaultDataDir(env, "com.x"), "/home/ana/.local/share/com.x");
  EXPECT_EQ(app::DefaultCacheDir(env, "com.x"), "/home/ana/.cache/com.x");
  env.xdgDataHome = "/xdg/data";
  env.xdgCacheHome = "/xdg/cache";
  EXPECT_EQ(app::DefaultDataDir(env, "com.x"), "/xdg/data/com.x");
  EXPECT_EQ(app::DefaultCacheDir(env, "com.x"), "/xdg/cache/com.x");
  // Relative XDG values are not valid and fall back to HOME.
  env.xdgDataHome = "relative/data";
  EXPECT_EQ(app::DefaultDataDir(env, "com.x"), "/home/ana/.local/share/com.x");
  // With neither HOME nor an XDG folder there is nothing to build a path from, and the function
  // throws instead of falling back to a relative one.
  app::Environment none{};
  EXPECT_THROW((void)app::DefaultDataDir(none, "com.x"), std::runtime_error);
}

TEST(GameDirs, SampleGameSearchOrder) {
  test_support::TempDir t;
  auto exeDir = t.Path() / "prefix" / "bin";
  auto src = t.Path() / "src";
  auto c = app::SampleGameCandidates(exeDir, src);
  // The entries are indexed next, so a wrong count has to end the test here.
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], exeDir / "examples" / "sample");
  EXPECT_EQ(c[1], t.Path() / "prefix" / "share" / "vesperin" / "examples" / "sample");
  EXPECT_EQ(c[2], src / "examples" / "sample");

  // The candidates are just paths at this point; no folder with a scene exists yet, so the search
  // comes back empty.
  EXPECT_FALSE(app::FindSampleGame(exeDir, src));
  t.Write("src/examples/sample/scene.json", "{}");
  EXPECT_EQ(*app::FindSampleGame(exeDir, src), src / "examples" / "sample");
  // A folder without scene.json is passed over.
  std::filesystem::create_directories(c[0]);
  // The scene under src is still there, so this result also shows that the order of the candidates
  // decides, not just which of them exist.
  t.Write("prefix/share/vesperin/examples/sample/scene.json", "{}");
  EXPECT_EQ(*app::FindSampleGame(exeDir, src), c[1]);
}

TEST(GameDirs, DeviceIdentifierIsStableAndRepairsADamagedFile) {
  test_support::TempDir t;
  std::string first = app::DeviceIdentifier(t.Path());
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The same folder must give the same value again, which means the first call stored it there.
  EXPECT_EQ(app::DeviceIdentifier(t.Path()), first);

  test_support::TempDir other;
  EXPECT_NE(app::DeviceIdentifier(other.Path()), first);

  // Content that is not an identifier is replaced, not returned. The second call below shows that
  // the new value was also written back.
  t.Write(app::kDeviceIdFile, "not an id\n");
  std::string repaired = app::DeviceIdentifier(t.Path());
  EXPECT_EQ(repaired.size(), 32u);
  EXPECT_EQ(app::DeviceIdentifier(t.Path()), repaired);
  // The folder is not created on demand: an identifier that cannot be stored would change on each
  // run, so this is an error.
  EXPECT_THROW((void)app::DeviceIdentifier(t.Path() / "missing" / "dir"), std::runtime_error);
}

// The identifier picks the data folder: options first, then game.json, then the folder's name.
TEST(GameIdentity, OptionsThenSettingsFileThenFolderName) {
  test_support::TempDir t;
  std::filesystem::create_directories(t.Path() / "My Slots!");
  const auto plain = t.Path() / "My Slots!";
  app::RunOptions o;
  app::Identity id = app::ResolveIdentity(o, plain);
  // The space and the exclamation mark each become an underscore, so "My Slots!" gives
  // "My_Slots_".
  EXPECT_EQ(id.appId, "My_Slots_");
  EXPECT_EQ(id.version, VESPERIN_VERSION);

  t.Write("My Slots!/game.json", R"({"app-id": "com.example.slots", "version": "2.0.1"})");
  id = app::ResolveIdentity(o, plain);
  EXPECT_EQ(id.appId, "com.example.slots");
  EXPECT_EQ(id.version, "2.0.1");

  // game.json is still in place with other values, so the options have to win over it for both
  // fields.
  o.appId = "org.override";
  o.version = "9";
  id = app::ResolveIdentity(o, plain);
  EXPECT_EQ(id.appId, "org.override");
  EXPECT_EQ(id.version, "9");
}

TEST(GameIdentity, FolderNamesBecomeUsableIdentifiers) {
  // Leading dots are dropped, other unusable characters become underscores, and a long name is cut
  // to 128 characters. A name with no usable character at all, such as "***", gives "game" and not
  // a row of underscores.
  const std::pair<std::string, std::string> cases[] = {
      {"slots", "slots"},     {"com.example.reels", "com.example.reels"},
      {"..hidden", "hidden"}, {"a b/c", "a_b_c"},
      {"", "game"},           {"***", "game"},
      {"日本", "game"},       {std::string(200, 'x'), std::string(128, 'x')},
  };
  for (const auto& [folder, expected] : cases) {
    const std::string id = app::AppIdFromFolderName(folder);
    EXPECT_EQ(id, expected) << folder;
    // CheckAppId gives a false result for an acceptable identifier, so this demands that each
    // derived name would also pass as an explicit --app-id.
    EXPECT_FALSE(app::CheckAppId(id)) << folder;
  }
}

TEST(GameIdentity, ADamagedSettingsFileIsAnErrorNamingIt) {
  const char* cases[] = {
      "{",                              // not JSON
      "[]",                             // not an object
      R"({"app-id": 7})",               // not a string
      R"({"app-id": "../../escape"})",  // not a usable identifier
      R"({"version": "1.0 beta"})",     // not a header token
  };
  // Each text gets a folder of its own. The error must name game.json, since a bare parse error
  // would not tell the developer which file to mend.
  for (const char* text : cases) {
    test_support::TempDir t;
    t.Write("g/game.json", text);
    try {
      (void)app::ResolveIdentity(app::RunOptions{}, t.Path() / "g");
      ADD_FAILURE() << "accepted " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("game.json"), std::string::npos) << text << ": " << e.what();
    }
  }
}

// A change is reported once the folder has stayed the same for one more scan; hidden and editor
// files never count.
TEST(FileWatch, ReportsASettledChangeOnceAndIgnoresHiddenFiles) {
  test_support::TempDir t;
  t.Write("g/streaming/main.lua", "print(1)");
  app::FileWatch watch(t.Path() / "g");
  // The files present when the watch is built are its starting point and do not count as a change.
  EXPECT_FALSE(watch.Poll());

  t.Write("g/.git/index", "x");
  t.Write("g/streaming/main.lua~", "x");
  t.Write("g/streaming/.main.lua.swp", "x");
  EXPECT_FALSE(watch.Poll());
  EXPECT_FALSE(watch.Poll());

  // Each version of the text is one character longer than the last, so the file differs in size
  // even if two writes fall on the same timestamp.
  t.Write("g/streaming/main.lua", "print(22)");
  EXPECT_FALSE(watch.Poll()) << "reported before it settled";
  t.Write("g/streaming/main.lua", "print(333)");  // still being written
  // The scan before this one saw "print(22)" and this one sees "print(333)", so the folder has
  // changed again and the wait starts over. The next scan finds it unchanged and reports.
  EXPECT_FALSE(watch.Poll());
  EXPECT_EQ(watch.Poll(), "streaming/main.lua");
  EXPECT_FALSE(watch.Poll()) << "reported twice";

  t.Write("g/resources/coin.png", "png");
  EXPECT_FALSE(watch.Poll());
  EXPECT_EQ(watch.Poll(), "resources/coin.png");
  // A removal counts as a change too and follows the same two scans; the path reported is that of
  // the file that is gone, relative to the watched folder.
  std::filesystem::remove(t.Path() / "g" / "resources" / "coin.png");
  EXPECT_FALSE(watch.Poll());
  EXPECT_EQ(watch.Poll(), "resources/coin.png");
}

}  // namespace
