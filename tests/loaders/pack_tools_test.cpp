/*
 * Tests the three packing commands by calling them in-process on files written to a temporary
 * folder, then reading the results back through the code that uses such packs. Bundles go through
 * AssetBundle and ResourceManager, script packs through MobileLoader, and both kinds through the
 * inspect command. Exit codes are part of what is checked: 0 for success, 1 for input that cannot
 * be processed, 2 for wrong usage.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/sprite.h"
#include "loaders_fixture.h"
#include "pack_tools.h"
#include "resources/resource_manager.h"
#include "support/temp_dir.h"

namespace {

using Vesperin::MobileLoader;
namespace fs = std::filesystem;

class PackToolsTest : public loaders_test::LoaderFixture {
 protected:
  // Runs a command with its arguments; stdout is returned through `out`.
  int Run(int (*command)(int, char**), std::vector<std::string> args, std::string* out = nullptr) {
    // The pointers refer to the strings in the by-value args, so they stay valid and writable for
    // the whole call. There is no program name in front: argv[0] is already the first real
    // argument.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    const int code = command(static_cast<int>(argv.size()), argv.data());
    const std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return code;
  }
  fs::path Src() const { return dir_ / "src"; }
};

TEST_F(PackToolsTest, PackBundleNamesAssetsByLowerCasePath) {
  Write(Src() / "Assets/ABs/UI/icon.png", res_test::Png(4, 2));
  WriteText(Src() / "Assets/ABs/UI/Read Me.TXT", "notes");
  const std::string out = (dir_ / "ui.ab").string();
  std::string text;
  ASSERT_EQ(Run(app::PackBundleCommand, {Src().string(), "-o", out}, &text), 0);
  EXPECT_NE(text.find("2 assets"), std::string::npos) << text;

  auto bundle = engine::AssetBundle::LoadFromFile(out);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->GetAllAssetNames(),
            (std::vector<std::string>{"assets/abs/ui/icon.png", "assets/abs/ui/read me.txt"}));
  bundle->Unload(true);

  // What the tool writes is what the resource manager reads.
  ASSERT_EQ(
      [&] {
        // Starts at a value other than 0, so a callback that does not run before the call returns
        // fails the comparison.
        int code = 99;
        Vesperin::ResourceManager::AddSearchFileSync(out, [&](int c) { code = c; });
        return code;
      }(),
      0);
  std::shared_ptr<engine::Sprite> sprite;
  // The name given here has no "assets/" prefix and no extension and keeps its capitals, while the
  // bundle stores "assets/abs/ui/icon.png". The sprite is checked without stepping a frame, so the
  // callback has to run inside the call.
  Vesperin::ResourceManager::LoadSprite("ABs/UI/icon", [&](std::shared_ptr<engine::Sprite> s) { sprite = s; });
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->GetTexture()->Width(), 4);

  ASSERT_EQ(Run(app::InspectCommand, {out}, &text), 0);
  EXPECT_EQ(text, "asset bundle, 2 assets\nassets/abs/ui/icon.png\nassets/abs/ui/read me.txt\n");
}

TEST_F(PackToolsTest, PackBundleRefusesAmbiguousNamesAndBadUsage) {
  // Both names become "a.txt" in lower case, which is the clash under test. The file system must
  // be case-sensitive for the two files to exist side by side.
  WriteText(Src() / "A.txt", "1");
  WriteText(Src() / "a.txt", "2");
  const std::string out = (dir_ / "x.ab").string();
  EXPECT_EQ(Run(app::PackBundleCommand, {Src().string(), "-o", out}), 1);
  // A refused run must leave neither the output nor a partly written file next to it.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(test_support::LeftoversBeside(out).empty());
  EXPECT_EQ(Run(app::PackBundleCommand, {Src().string()}), 2);
  EXPECT_EQ(Run(app::PackBundleCommand, {Src().string(), "-o"}), 2);
  EXPECT_EQ(Run(app::PackBundleCommand, {Src().string(), "-o", out, "--what"}), 2);
  EXPECT_EQ(Run(app::PackBundleCommand, {(dir_ / "nowhere").string(), "-o", out}), 1);

  // An empty folder makes an empty, valid bundle.
  fs::create_directories(dir_ / "empty");
  // The refused runs above left nothing at this path, so the bundle loaded below can only come
  // from this run.
  ASSERT_EQ(Run(app::PackBundleCommand, {(dir_ / "empty").string(), "-o", out}), 0);
  auto bundle = engine::AssetBundle::LoadFromFile(out);
  ASSERT_TRUE(bundle);
  EXPECT_TRUE(bundle->GetAllAssetNames().empty());
}

TEST_F(PackToolsTest, PackScriptsServesTheSourcesThroughTheMobileLoader) {
  const std::string init = "require('game.main')\nreturn 'init'\n";
  const std::string main = "return '恭喜 you win ✓'\n";
  WriteText(Src() / "framework/init.lua", init);
  WriteText(Src() / "game/main.lua", main);
  WriteText(Src() / "game/readme.md", "not a script");

  // Both passes write to the same path, so the second also shows that an existing pack is
  // replaced.
  for (bool encryptRecords : {false, true}) {
    SCOPED_TRACE(encryptRecords ? "encrypted records" : "plain records");
    std::vector<std::string> args = {Src().string(), "-o", PackPath()};
    if (encryptRecords) args.push_back("--encrypt-records");
    std::string text;
    ASSERT_EQ(Run(app::PackScriptsCommand, args, &text), 0);
    EXPECT_NE(text.find("2 scripts"), std::string::npos) << text;

    MobileLoader loader;
    // A script can be asked for with dots or with slashes; the two lookups use one form each. The
    // non-ASCII text in main checks that the bytes survive unchanged.
    EXPECT_EQ(LoadText(loader, "framework.init"), init);
    EXPECT_EQ(LoadText(loader, "game/main"), main);
    EXPECT_FALSE(LoadText(loader, "game.readme"));
    // State tells whether the single record is encrypted: 1 with --encrypt-records, 0 without.
    for (const auto& [name, record] : loader.Records()) EXPECT_EQ(record.State, encryptRecords ? 1 : 0) << name;

    ASSERT_EQ(Run(app::InspectCommand, {PackPath()}, &text), 0);
    // This "encrypted" describes the pack as a whole and is expected in both passes, whatever the
    // State of its records.
    EXPECT_NE(text.find("script pack, encrypted, 2 records\n"), std::string::npos) << text;
    EXPECT_NE(text.find("framework.init\tframework/init.lua\tState " + std::string(encryptRecords ? "1" : "0")),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("game.main\tgame/main.lua"), std::string::npos) << text;
  }
}

TEST_F(PackToolsTest, InspectReportsDamagedInput) {
  const std::string junk = WriteText(dir_ / "junk.bin", "junk junk junk");
  std::string text;
  EXPECT_EQ(Run(app::InspectCommand, {junk}, &text), 1);
  EXPECT_EQ(Run(app::InspectCommand, {(dir_ / "missing").string()}), 1);
  EXPECT_EQ(Run(app::InspectCommand, {}), 2);

  // A plain bundle of records, one of them damaged.
  Write(dir_ / "plain.ab",
        Vesperin::WriteBundle({{"r/0.txt", engine::ToBytes(loaders_test::Record("a.lua", "x").ToString())},
                               {"r/1.txt", engine::ToBytes("{broken")}}));
  // One unreadable record does not fail the command: it still counts among the 2 and gets its own
  // line with the reason.
  ASSERT_EQ(Run(app::InspectCommand, {(dir_ / "plain.ab").string()}, &text), 0);
  EXPECT_NE(text.find("script pack, not encrypted, 2 records\n"), std::string::npos) << text;
  EXPECT_NE(text.find("r/1.txt\tbad record: "), std::string::npos) << text;
}

}  // namespace
