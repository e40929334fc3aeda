// The built-in pack install against kills at every step: whatever step a kill stops it at, the
// next starts end with the running version's pack in place, and an application update still
// replaces it.

#include "resources/builtin_pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources_fixture.h"
#include "security/player_prefs.h"
#include "support/kill_at.h"
#include "support/temp_dir.h"

namespace {

using Vesperin::PlayerPrefs;
namespace fs = std::filesystem;

class BuiltinPackTest : public res_test::Fixture {
 protected:
  fs::path Pak() const { return Data() / "r.pak"; }
  void Ship(const std::string& text) {
    WriteText(dir_ / "builtin/builtint/paks/r.bytes", text);
    engine::BuiltinResources::SetRoot((dir_ / "builtin").string());
  }
  // A start of application version `version` that ships `builtin`: the store read back from its
  // file, then the install.
  void Start(const std::string& version, const std::string& builtin) {
    engine::Application::SetVersion(version);
    Ship(builtin);
    engine::Prefs::Open((dir_ / "prefs.json").string());
    Install();
  }
  void Install() {
    Vesperin::InstallBuiltinPack({.target = Pak(),
                                  .versionKey = "__r_version__",
                                  .builtinPath = "builtint/paks/r",
                                  .owner = "Test",
                                  .oldPackLog = "old pack",
                                  .keptLog = "kept",
                                  .copiedLog = "copied"});
  }
  std::string Installed() const { return engine::ToText(Read(Pak())); }
  void Reset() {
    fs::remove_all(Data());
    fs::create_directories(Data());
    fs::remove(dir_ / "prefs.json");
    engine::Prefs::Open((dir_ / "prefs.json").string());
  }
};

TEST_F(BuiltinPackTest, AKillAtAnyStepLeavesAPackTheNextVersionReplaces) {
  struct Case {
    const char* name;
    const char* storedVersion;  // nullptr: no preference
    const char* packOnDisk;     // nullptr: no pack
  } cases[] = {
      {"first start", nullptr, nullptr},
      {"update over a downloaded pack", "0.9.0", "downloaded"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> points;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", killed at point " + std::to_string(n));
      ASSERT_LT(n, 20) << "the install never ends";
      Reset();
      if (c.storedVersion) {
        PlayerPrefs::SetString("__r_version__", c.storedVersion);
        PlayerPrefs::Save();
      }
      if (c.packOnDisk) WriteText(Pak(), c.packOnDisk);
      engine::Application::SetVersion("1.0.0");
      Ship("pack 1");

      const auto run = test_support::RunKilledAt(n, [this] { Install(); });
      if (!run.killed) {
        ASSERT_EQ(run.exitCode, 0);
        break;
      }
      points.push_back(run.point);
      SCOPED_TRACE("at \"" + run.point + "\"");

      // The same version starts again and ends with its own pack; its version is noted, so the
      // next application update replaces it.
      Start("1.0.0", "pack 1");
      EXPECT_EQ(Installed(), "pack 1");
      EXPECT_EQ(PlayerPrefs::GetString("__r_version__"), "1.0.0");
      Start("2.0.0", "pack 2");
      EXPECT_EQ(Installed(), "pack 2");
      Start("2.0.0", "pack 2");
      EXPECT_EQ(PlayerPrefs::GetString("__r_version__"), "2.0.0");
      EXPECT_TRUE(test_support::LeftoversBeside(Data() / "r.pak").empty());
    }
    // Every step was reached: the copy's write, its version saved and the old copy's removal.
    EXPECT_NE(std::find(points.begin(), points.end(), "pack: version saved"), points.end()) << c.name;
    EXPECT_NE(std::find(points.begin(), points.end(), "pack: temporary written"), points.end()) << c.name;
    if (c.packOnDisk) {
      EXPECT_NE(std::find(points.begin(), points.end(), "pack: old copy removed"), points.end()) << c.name;
    }
  }
}

TEST_F(BuiltinPackTest, APackWithoutAVersionStays) {
  // The updater's download, where no built-in copy was ever installed.
  WriteText(Pak(), "downloaded");
  Start("1.0.0", "pack 1");
  EXPECT_EQ(Installed(), "downloaded");
  EXPECT_FALSE(PlayerPrefs::HasKey("__r_version__"));
  EXPECT_EQ(Logged("kept", engine::LogType::Log), 1u);
  Start("2.0.0", "pack 2");
  EXPECT_EQ(Installed(), "downloaded");
}

}  // namespace
