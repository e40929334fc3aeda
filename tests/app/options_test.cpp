// Option parsing of `vesperin run` and the path logic behind its defaults.

#include <gtest/gtest.h>

#include <fstream>

#include "game_dirs.h"
#include "run_command.h"
#include "support/peer.h"

namespace {

using app::ParseRunOptions;
using app::RunOptions;

RunOptions Parse(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return ParseRunOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(RunOptions, DefaultsAndEveryOption) {
  RunOptions d = Parse({});
  EXPECT_FALSE(d.gameDir);
  EXPECT_FALSE(d.frames);
  EXPECT_FALSE(d.seconds);
  EXPECT_EQ(d.platform, "Android");
  EXPECT_EQ(d.version, VESPERIN_VERSION);
  EXPECT_EQ(d.appId, "com.vesperin.sample");
  EXPECT_FALSE(d.demo);

  RunOptions o = Parse({"games/slots", "--frames", "3", "--seconds=2.5", "--data-dir", "/tmp/d", "--cache-dir", "/tmp/c",
                        "--platform", "Desktop", "--version", "2.1.0-rc1", "--app-id", "com.example.slots",
                        "--require-quit"});
  EXPECT_EQ(o.gameDir->string(), "games/slots");
  EXPECT_EQ(*o.frames, 3);
  EXPECT_DOUBLE_EQ(*o.seconds, 2.5);
  EXPECT_EQ(o.dataDir->string(), "/tmp/d");
  EXPECT_EQ(o.cacheDir->string(), "/tmp/c");
  EXPECT_EQ(o.platform, "Desktop");
  EXPECT_EQ(o.version, "2.1.0-rc1");
  EXPECT_EQ(o.appId, "com.example.slots");
  EXPECT_TRUE(o.requireQuit);
  EXPECT_TRUE(Parse({"--demo"}).demo);
}

TEST(RunOptions, BadCommandLinesAreUsageErrorsNamingTheOption) {
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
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
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    try {
      Parse(c.args);
      ADD_FAILURE() << "accepted " << joined;
    } catch (const app::UsageError& e) {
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
  app::Environment none{};
  EXPECT_THROW((void)app::DefaultDataDir(none, "com.x"), std::runtime_error);
}

TEST(GameDirs, SampleGameSearchOrder) {
  test_support::TempDir t;
  auto exeDir = t.Path() / "prefix" / "bin";
  auto src = t.Path() / "src";
  auto c = app::SampleGameCandidates(exeDir, src);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], exeDir / "examples" / "sample");
  EXPECT_EQ(c[1], t.Path() / "prefix" / "share" / "vesperin" / "examples" / "sample");
  EXPECT_EQ(c[2], src / "examples" / "sample");

  EXPECT_FALSE(app::FindSampleGame(exeDir, src));
  t.Write("src/examples/sample/scene.json", "{}");
  EXPECT_EQ(*app::FindSampleGame(exeDir, src), src / "examples" / "sample");
  // A folder without scene.json is passed over.
  std::filesystem::create_directories(c[0]);
  t.Write("prefix/share/vesperin/examples/sample/scene.json", "{}");
  EXPECT_EQ(*app::FindSampleGame(exeDir, src), c[1]);
}

TEST(GameDirs, DeviceIdentifierIsStableAndRepairsADamagedFile) {
  test_support::TempDir t;
  std::string first = app::DeviceIdentifier(t.Path());
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(app::DeviceIdentifier(t.Path()), first);

  test_support::TempDir other;
  EXPECT_NE(app::DeviceIdentifier(other.Path()), first);

  t.Write(app::kDeviceIdFile, "not an id\n");
  std::string repaired = app::DeviceIdentifier(t.Path());
  EXPECT_EQ(repaired.size(), 32u);
  EXPECT_EQ(app::DeviceIdentifier(t.Path()), repaired);
  EXPECT_THROW((void)app::DeviceIdentifier(t.Path() / "missing" / "dir"), std::runtime_error);
}

}  // namespace
