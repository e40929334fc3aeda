/*
 * Drives the resource manager from C++ and checks how search files, the asset index and the
 * built-in resources work together. Adding a bundle enters its assets under lower-case keys
 * without extension; a load looks there first and falls through to the built-in resources.
 * Creating the component also installs the built-in pack, steered by the version kept in the
 * preferences. Index and search files are reached through static calls and shared, so the order of
 * adds and unloads in a test decides what later loads find.
 */
#include <gtest/gtest.h>

#include "engine/assets/sprite.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/scene/scene_object.h"
#include "resources/asset_bundle_loader.h"
#include "resources/resource_manager.h"
#include "resources_fixture.h"
#include "security/player_prefs.h"
#include "support/temp_dir.h"

namespace {

using Vesperin::AssetBundleLoader;
using Vesperin::PlayerPrefs;
using Vesperin::ResourceManager;
namespace fs = std::filesystem;

// The helpers turn callbacks into return values. Each also checks timing: synchronous adds and
// loads must have answered when the call returns, asynchronous adds are stepped until they do.
class ResourceManagerTest : public res_test::Fixture {
 protected:
  // Adding the component is what runs the pack install, so each call stands for one application
  // start. Tests that use only the static calls do not need it.
  ResourceManager* CreateManager() {
    auto* so = engine::SceneObject::Create("ResourceManager");
    return so->AddComponent<ResourceManager>();
  }
  // A restart: the preference store read back from its file.
  void Restart() { engine::Prefs::Open((dir_ / "prefs.json").string()); }

  int SyncAdd(const std::string& file) {
    // 99 is none of the result codes, so getting it back means the callback did not run before the
    // call returned.
    int code = 99;
    ResourceManager::AddSearchFileSync(file, [&](int c) { code = c; });
    return code;
  }
  int AsyncAdd(const std::string& file) {
    int code = 99;
    ResourceManager::AddSearchFile(file, [&](int c) { code = c; });
    // Answers given at once, such as the one for a missing file, are covered too: the condition
    // already holds at the first check.
    EXPECT_TRUE(StepUntil([&] { return code != 99; }));
    return code;
  }
  // Loads through the index and the built-ins and returns the object, or null if neither has a
  // matching one. No frame is stepped, so the callback has to run inside the call, and exactly
  // once, even for a failed load.
  template <class T>
  std::shared_ptr<T> Load(const std::string& path) {
    std::shared_ptr<T> got;
    int calls = 0;
    ResourceManager::LoadObject<T>(path, [&](std::shared_ptr<T> obj) {
      ++calls;
      got = std::move(obj);
    });
    EXPECT_EQ(calls, 1) << path;
    return got;
  }
  // The picture's side and the text, which is the file name, both tell which bundle an asset came
  // from.
  std::string SpriteBundle(const std::string& file, int side) {
    return MakeBundle(file, {{"assets/abs/ui/icon.png", res_test::Png(side, side)},
                             {"assets/abs/ui/title.txt", engine::ToBytes(file)}});
  }
};

// Plays three starts in a row: a first one, one with the same version after the pack was replaced
// from outside, and one with a newer version. Only the first and the last may copy the built-in
// pack.
TEST_F(ResourceManagerTest, BuiltinPackInstallAcrossRuns) {
  const fs::path pak = Data() / "r.pak";
  const engine::Bytes v1 = Vesperin::WriteBundle({{"assets/abs/a.txt", engine::ToBytes("one")}});
  Write(dir_ / "builtin/builtint/paks/r.bytes", v1);

  // First start: installed, version noted.
  CreateManager();
  EXPECT_EQ(Logged("copy r pak", engine::LogType::Log), 1u);
  EXPECT_EQ(Read(pak), v1);
  EXPECT_EQ(PlayerPrefs::GetString("__r_version__"), "1.0.0");
  EXPECT_TRUE(test_support::LeftoversBeside(pak).empty());

  // The updater replaced the pack; the same version starts again: the file stays.
  WriteText(pak, "downloaded");
  Restart();
  // Log counts add up over the test. Without this the copy message of the first start would still
  // be counted.
  ClearLogs();
  CreateManager();
  EXPECT_EQ(Logged("copy r pak", engine::LogType::Log), 0u);
  EXPECT_EQ(LoggedAny("Detected old R pack"), 0u);
  EXPECT_EQ(engine::ToText(Read(pak)), "downloaded");

  // An application update: the old pack goes, the new built-in one comes.
  const engine::Bytes v2 = Vesperin::WriteBundle({{"assets/abs/b.txt", engine::ToBytes("two")}});
  Write(dir_ / "builtin/builtint/paks/r.bytes", v2);
  engine::BuiltinResources::SetRoot((dir_ / "builtin").string());
  // The stored version is 1.0.0, so the difference is what makes the next start remove the old
  // pack and copy the new one.
  engine::Application::SetVersion("1.1.0");
  Restart();
  ClearLogs();
  CreateManager();
  EXPECT_EQ(Logged("Detected old R pack", engine::LogType::Log), 1u);
  EXPECT_EQ(Logged("copy r pak", engine::LogType::Log), 1u);
  EXPECT_EQ(Read(pak), v2);
  // Reading the store back from its file shows that the version reached the disk and not just
  // memory.
  Restart();
  EXPECT_EQ(PlayerPrefs::GetString("__r_version__"), "1.1.0") << "the version was saved";
}

TEST_F(ResourceManagerTest, NoBuiltinPackInstallsNothing) {
  CreateManager();
  EXPECT_FALSE(fs::exists(Data() / "r.pak"));
  // The version goes with an installed copy. Noting one when nothing was copied would make a later
  // start take a downloaded pack for an old built-in one.
  EXPECT_FALSE(PlayerPrefs::HasKey("__r_version__"));
  EXPECT_EQ(LoggedAny("copy r pak"), 0u);
}

TEST_F(ResourceManagerTest, LoggedFileNamesShowControlCharactersEscaped) {
  // The length is given because the literal holds a zero byte; without it the string would end
  // there and the tail would be lost.
  const std::string name = (dir_ / "missing").string() + std::string("\n\x1b[31m\0tail.ab", 15);
  EXPECT_EQ(SyncAdd(name), ResourceManager::kNotExist);
  // The expected text has doubled backslashes: the log shows a visible \n, \x1b and \0 instead of
  // the raw bytes, so the message stays on one line.
  EXPECT_EQ(Logged("[ResourceManager] file not exist:" + (dir_ / "missing").string() + "\\n\\x1b[31m\\0tail.ab",
                   engine::LogType::Warning),
            1u);
}

// Covers each result code in both the synchronous and the asynchronous form, along with the
// messages logged on the way.
TEST_F(ResourceManagerTest, SearchFileResultCodes) {
  const std::string good = SpriteBundle("good.ab", 2);
  const std::string other = SpriteBundle("other.ab", 2);
  const std::string junk = WriteText(dir_ / "junk.ab", "not a bundle");
  const std::string missing = (dir_ / "missing.ab").string();

  EXPECT_EQ(SyncAdd(missing), ResourceManager::kNotExist);
  EXPECT_EQ(AsyncAdd(missing), ResourceManager::kNotExist);
  // One warning from each of the two adds above.
  EXPECT_GE(Logged("[ResourceManager] file not exist:" + missing, engine::LogType::Warning), 2u);
  EXPECT_TRUE(AssetBundleLoader::RegisteredNames().empty()) << "a missing file never reaches the loader";

  EXPECT_EQ(SyncAdd(junk), ResourceManager::kNotBundle);
  EXPECT_EQ(AsyncAdd(junk), ResourceManager::kNotBundle);
  EXPECT_GE(Logged("[ResourceManager] load failed: " + junk, engine::LogType::Warning), 2u);

  EXPECT_EQ(SyncAdd(good), ResourceManager::kOk);
  EXPECT_EQ(SyncAdd(good), ResourceManager::kOk) << "already a search file reports 0 synchronously";
  // The synchronous form reports a duplicate as success and the asynchronous one does not. Both
  // log it, which gives the two warnings counted next.
  EXPECT_EQ(AsyncAdd(good), ResourceManager::kAlreadyLoaded);
  EXPECT_EQ(Logged("[ResourceManager] Already Loaded:" + good, engine::LogType::Warning), 2u);

  EXPECT_EQ(AsyncAdd(other), ResourceManager::kOk);
  EXPECT_EQ(LoggedAny("[ResourceManager] AddSearchFiles: " + other), 1u);
  EXPECT_EQ(LoggedAny("[ResourceManager] load file:" + other), 1u);
  // The manager and the loader hand out the same bundle object, not two opens of one file.
  EXPECT_EQ(ResourceManager::GetLoadedBundle(other), AssetBundleLoader::GetCached(other));
  EXPECT_FALSE(ResourceManager::GetLoadedBundle(junk));
  ResourceManager::AddSearchFileSync(missing);  // the callback is optional
}

// A second add while the first is pending joins it: the same code, one open, one indexing, and
// both callers see progress. A failing open reports its code to both as well.
TEST_F(ResourceManagerTest, APendingAddIsJoinedBySecondAdds) {
  const std::string file = SpriteBundle("a.ab", 2);
  // The second caller adds 10 to its code, so with kOk being 0 the list {0, 10} shows both that
  // each was answered and that the first add was answered first.
  std::vector<int> codes;
  int progressA = 0, progressB = 0;
  ResourceManager::AddSearchFile(
      file, [&](int c) { codes.push_back(c); }, [&](float) { ++progressA; });
  ResourceManager::AddSearchFile(
      file, [&](int c) { codes.push_back(10 + c); }, [&](float) { ++progressB; });
  ASSERT_TRUE(StepUntil([&] { return codes.size() == 2; }));
  EXPECT_EQ(codes, (std::vector<int>{ResourceManager::kOk, 10 + ResourceManager::kOk}));
  // The joined caller gets the same number of progress calls as the first. The check holds for any
  // number of them.
  EXPECT_EQ(progressA, progressB);
  EXPECT_EQ(ResourceManager::GetLoadedBundle(file), AssetBundleLoader::GetCached(file));
  // Indexing the file a second time would meet its own keys and log replacements, so none means it
  // was indexed once.
  EXPECT_EQ(LoggedAny("[ResourceManager] replace res: "), 0u);
  EXPECT_EQ(LoggedAny("[AssetBundleLoader] AddAssetbundle exits:"), 0u) << "opened once";
  EXPECT_EQ(AsyncAdd(file), ResourceManager::kAlreadyLoaded) << "once indexed, a new add is a duplicate";

  const std::string junk = WriteText(dir_ / "junk.ab", "not a bundle");
  codes.clear();
  ResourceManager::AddSearchFile(junk, [&](int c) { codes.push_back(c); });
  ResourceManager::AddSearchFile(junk, [&](int c) { codes.push_back(c); });
  ASSERT_TRUE(StepUntil([&] { return codes.size() == 2; }));
  // The joined callers of a failed open both get the failure code, and neither is left waiting.
  EXPECT_EQ(codes, (std::vector<int>{ResourceManager::kNotBundle, ResourceManager::kNotBundle}));
}

// Adds two bundles with the same keys and checks that the second one answers, then looks at the
// index entry behind it.
TEST_F(ResourceManagerTest, LaterSearchFileWinsAndTheReplacementIsLogged) {
  // Both bundles hold the same two names, so the second add replaces the icon and the title alike.
  ASSERT_EQ(SyncAdd(SpriteBundle("pack.ab", 2)), 0);
  ASSERT_EQ(SyncAdd(SpriteBundle("update.ab", 4)), 0);
  // The pattern names only the icon, which is replaced once; the title is not counted here.
  EXPECT_EQ(Logged("[ResourceManager] replace res: assets/abs/ui/icon.png => assets/abs/ui/icon.png",
                   engine::LogType::Warning),
            1u);
  auto sprite = Load<engine::Sprite>("ABs/UI/Icon");
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->GetTexture()->Width(), 4);
  // The same pointer, not just an equal sprite: the index entry keeps the object from its first
  // load, and both spellings lead to the same key.
  EXPECT_EQ(Load<engine::Sprite>("Assets/ABs/UI/Icon"), sprite) << "the first load is kept";
  EXPECT_EQ(Load<engine::TextAsset>("ABs/ui/title")->GetText(), "update.ab");

  const auto& index = ResourceManager::Index();
  // The count is asserted first because at() throws for a key that is not there.
  ASSERT_EQ(index.count("assets/abs/ui/icon"), 1u);
  const auto& entry = index.at("assets/abs/ui/icon");
  EXPECT_TRUE(entry.isAlive);
  // The prefix equals the key, while the full name keeps the extension.
  EXPECT_EQ(entry.prefix, "assets/abs/ui/icon");
  EXPECT_EQ(entry.fullname, "assets/abs/ui/icon.png");
  EXPECT_EQ(entry.assetBundle, ResourceManager::GetLoadedBundle((dir_ / "update.ab").string()));
}

// The key drops the extension, so icon.png and icon.txt collide even inside one bundle, and the
// one written later stays in the index.
TEST_F(ResourceManagerTest, AssetsDifferingOnlyByExtensionShareAKey) {
  ASSERT_EQ(SyncAdd(MakeBundle("a.ab", {{"assets/abs/x/icon.png", res_test::Png(2, 2)},
                                        {"assets/abs/x/icon.txt", engine::ToBytes("later")}})),
            0);
  EXPECT_EQ(
      Logged("[ResourceManager] replace res: assets/abs/x/icon.png => assets/abs/x/icon.txt", engine::LogType::Warning),
      1u);
  EXPECT_EQ(ResourceManager::Index().at("assets/abs/x/icon").fullname, "assets/abs/x/icon.txt");
}

// Checks when a load leaves the index for the built-in resources: for a key the index lacks, for
// an entry holding another kind, and after everything was unloaded.
TEST_F(ResourceManagerTest, FallThroughToBuiltinResources) {
  // The bundle's icon is 2 wide, the built-in icon 8 and the built-in star 6, so the width shows
  // who answered.
  Write(dir_ / "builtin/ABs/UI/icon.png", res_test::Png(8, 8));
  Write(dir_ / "builtin/ABs/UI/star.png", res_test::Png(6, 6));
  engine::BuiltinResources::SetRoot((dir_ / "builtin").string());
  ASSERT_EQ(SyncAdd(SpriteBundle("pack.ab", 2)), 0);

  // Only the built-in resources hold it.
  auto star = Load<engine::Sprite>("ABs/UI/star");
  ASSERT_TRUE(star);
  EXPECT_EQ(star->GetTexture()->Width(), 6);
  EXPECT_EQ(Load<engine::Sprite>("Assets/ABs/UI/star"), star) << "\"Assets/\" is removed for the built-ins";

  // With the extension the index has nothing (nor do the built-ins).
  EXPECT_FALSE(Load<engine::Sprite>("ABs/UI/icon.png"));
  EXPECT_FALSE(Load<engine::Sprite>("ABs/UI/nothing"));

  // The entry now holds a texture: a sprite request of the key falls through.
  auto texture = Load<engine::Texture2D>("ABs/UI/icon");
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->Width(), 2);
  auto sprite = Load<engine::Sprite>("ABs/UI/icon");
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->GetTexture()->Width(), 8) << "the built-in sprite answered";
  EXPECT_EQ(Load<engine::Texture>("ABs/UI/icon"), texture) << "a texture of any kind still matches";
  // A request for a base type accepts the held texture, so it gets the same object and does not
  // fall through.
  EXPECT_EQ(Load<engine::Object>("ABs/UI/icon"), texture);

  // After UnloadAll every request falls through until search files come back.
  ResourceManager::UnloadAll(true);
  EXPECT_TRUE(ResourceManager::Index().empty());
  EXPECT_TRUE(ResourceManager::SearchFiles().empty());
  // The test still holds a pointer to the texture, but that does not keep the asset usable once
  // the bundles are unloaded with their objects.
  EXPECT_TRUE(texture->IsDestroyed());
  auto after = Load<engine::Texture2D>("ABs/UI/icon");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Width(), 8);
  ASSERT_EQ(SyncAdd((dir_ / "pack.ab").string()), 0);
  // The width of 2 is the real proof that the bundle is back, since the code 0 is also what a
  // synchronous duplicate returns.
  EXPECT_EQ(Load<engine::Texture2D>("ABs/UI/icon")->Width(), 2);
}

// Drops one of two search files and checks that its keys go while those of the other file stay.
TEST_F(ResourceManagerTest, UnloadBundleResourceDropsItsKeys) {
  const std::string pack = SpriteBundle("pack.ab", 2);
  const std::string extra = MakeBundle("extra.ab", {{"assets/abs/other/coin.txt", engine::ToBytes("coin")}});
  ASSERT_EQ(SyncAdd(pack), 0);
  ASSERT_EQ(SyncAdd(extra), 0);
  auto title = Load<engine::TextAsset>("ABs/UI/title");
  ResourceManager::UnloadBundleResoruce(pack, false);
  EXPECT_FALSE(ResourceManager::GetLoadedBundle(pack));
  EXPECT_FALSE(AssetBundleLoader::GetCached(pack));
  EXPECT_EQ(ResourceManager::Index().count("assets/abs/ui/icon"), 0u);
  EXPECT_EQ(ResourceManager::Index().count("assets/abs/other/coin"), 1u);
  EXPECT_FALSE(title->IsDestroyed()) << "kept without unloadAllObjects";
  // The earlier title object is still alive, but its key is gone and no built-in file has that
  // name, so a new request ends with null.
  EXPECT_FALSE(Load<engine::TextAsset>("ABs/UI/title"));
  ResourceManager::UnloadBundleResoruce(pack, true);  // no longer a search file: ignored
  // A dropped file may be added again, and this also shows that the ignored second unload did no
  // harm.
  EXPECT_EQ(SyncAdd(pack), 0);
}

TEST_F(ResourceManagerTest, TypedLoadsReachTheirKinds) {
  ASSERT_EQ(SyncAdd(SpriteBundle("pack.ab", 2)), 0);
  // The checks sit inside the callback and would be skipped without a word if it never ran, so the
  // flag is tested after the call.
  bool called = false;
  ResourceManager::LoadTextAsset("ABs/UI/title", [&](std::shared_ptr<engine::TextAsset> t) {
    called = true;
    // ASSERT_TRUE returns only from the lambda, which is enough to avoid reading a null object on
    // the next line; the test itself goes on.
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetText(), "pack.ab");
  });
  EXPECT_TRUE(called);
  called = false;
  // A text entry asked for as an audio clip still calls back, with a null pointer.
  ResourceManager::LoadAudioClip("ABs/UI/title", [&](std::shared_ptr<engine::AudioClip> clip) {
    called = true;
    EXPECT_FALSE(clip);
  });
  EXPECT_TRUE(called);
  ResourceManager::LoadSprite("ABs/UI/icon", nullptr);  // a missing callback is allowed
}

// Pins down how a request path and a bundle entry name are turned into the common key. MakeKey
// lower-cases and adds the prefix where it is absent, and KeyOfAssetName cuts the extension.
TEST_F(ResourceManagerTest, KeysAndExtensions) {
  struct Case {
    std::string path, key;
  } cases[] = {
      {"ABs/UI/Icon", "assets/abs/ui/icon"},
      {"Assets/ABs/UI/Icon", "assets/abs/ui/icon"},
      {"assets/abs/ui/icon", "assets/assets/abs/ui/icon"},  // the prefix test is case-sensitive
      {"", "assets/"},
  };
  // "Assets/ABs/UI/Icon" already has the prefix and is only lower-cased. "assets/abs/ui/icon" does
  // not pass the test, so it gets a second one.
  for (const auto& c : cases) EXPECT_EQ(ResourceManager::MakeKey(c.path), c.key) << c.path;
  EXPECT_EQ(ResourceManager::KeyOfAssetName("assets/abs/ui/icon.png"), "assets/abs/ui/icon");
  // The dot belongs to a folder here and must not be taken for an extension, or the key would end
  // at assets/abs/ui.
  EXPECT_EQ(ResourceManager::KeyOfAssetName("assets/abs/ui.v2/icon"), "assets/abs/ui.v2/icon");
  // Only the last extension is cut.
  EXPECT_EQ(ResourceManager::KeyOfAssetName("assets/abs/ui/icon.tar.gz"), "assets/abs/ui/icon.tar");
  // Made without a scene object, which is enough to read the default field values.
  ResourceManager probe;
  ASSERT_EQ(probe.exts.size(), 29u);
  EXPECT_EQ(probe.exts[2], "gif");
  // The list mixes entries with and without a leading dot, as "gif" and ".txt" show.
  EXPECT_EQ(probe.exts.back(), ".txt");
  EXPECT_FALSE(probe.IsReady);
}

TEST_F(ResourceManagerTest, LocalSpriteCoversThePictureWithPivotAtBottomLeft) {
  ResourceManager* rm = CreateManager();
  // The space and the # are there on purpose: both have to be escaped when the path is turned into
  // a file URI.
  const std::string png = Write(dir_ / "pics/my pic #1.png", res_test::Png(3, 5));
  int calls = 0;
  std::shared_ptr<engine::Sprite> got;
  rm->LoadLoaclSprite(png, [&](std::shared_ptr<engine::Sprite> s) {
    ++calls;
    got = std::move(s);
  });
  ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Rect().x, 0);
  EXPECT_EQ(got->Rect().y, 0);
  // The unequal sides 3 and 5 would reveal swapped dimensions.
  EXPECT_EQ(got->Rect().width, 3);
  EXPECT_EQ(got->Rect().height, 5);
  EXPECT_EQ(got->Pivot().x, 0);
  EXPECT_EQ(got->Pivot().y, 0);
  EXPECT_TRUE(got->GetTexture()->IsReadable());

  calls = 0;
  rm->LoadLoaclSprite((dir_ / "none.png").string(), [&](std::shared_ptr<engine::Sprite> s) {
    ++calls;
    EXPECT_FALSE(s);
  });
  // Checked without stepping a frame, so the answer must have come inside the call.
  EXPECT_EQ(calls, 1) << "a missing file answers at once";

  // This file exists, so the load really starts. It fails on the content, and the null answer may
  // take some frames to arrive.
  const std::string junk = WriteText(dir_ / "pics/junk.png", "not a picture");
  calls = 0;
  rm->LoadLoaclSprite(junk, [&](std::shared_ptr<engine::Sprite> s) {
    ++calls;
    EXPECT_FALSE(s);
  });
  ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
  EXPECT_EQ(Logged("err:", engine::LogType::Error), 1u);
  // The message gives the location as a URI, built with the same FileUri that is checked below.
  EXPECT_EQ(LoggedAny("url:" + ResourceManager::FileUri(junk)), 1u);
  // Slashes are kept while the space becomes %20 and the # becomes %23. An unescaped # would start
  // the fragment part and cut the path short.
  EXPECT_EQ(ResourceManager::FileUri("/a b/c#d.png"), "file:///a%20b/c%23d.png");
}

}  // namespace
