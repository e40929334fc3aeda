/*
 * Exercises the static registry that maps a path to its open bundle: what enters it, what a second
 * open of the same path yields, and how entries leave. Synchronous opens are judged as soon as
 * they return, while pending asynchronous ones need StepUntil to run frames until the callback has
 * fired. A failed open shows up as an empty Bundle and leaves no entry. Because the registry is
 * shared by all callers, the exact checks on RegisteredNames rely on each test starting with it
 * empty.
 */
#include <gtest/gtest.h>

#include "engine/assets/text_asset.h"
#include "resources/asset_bundle_loader.h"
#include "resources_fixture.h"

namespace {

using Vesperin::AssetBundleLoader;
using Bundle = AssetBundleLoader::Bundle;

class AssetBundleLoaderTest : public res_test::Fixture {
 protected:
  // The asset name is fixed, so tests that need to tell two bundles apart do it by the text
  // inside.
  std::string TextBundle(const std::string& file, const std::string& text = "hello") {
    return MakeBundle(file, {{"assets/abs/a.txt", engine::ToBytes(text)}});
  }
};

TEST_F(AssetBundleLoaderTest, SyncOpenIsOnceAndMissingFilesAreNotRegistered) {
  const std::string path = TextBundle("a.ab");
  Bundle first = AssetBundleLoader::LoadFromFile(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(AssetBundleLoader::LoadFromFile(path), first);
  EXPECT_EQ(AssetBundleLoader::GetCached(path), first);

  EXPECT_FALSE(AssetBundleLoader::LoadFromFile((dir_ / "none.ab").string()));
  // This file exists but cannot be opened as a bundle, a different failure from the missing one
  // above; neither may add a name to the list.
  const std::string junk = WriteText(dir_ / "junk.ab", "not a zip");
  EXPECT_FALSE(AssetBundleLoader::LoadFromFile(junk));
  EXPECT_EQ(AssetBundleLoader::RegisteredNames(), std::vector<std::string>{path});

  // The key is the string as given: another spelling of the same file is another open.
  const std::string other = (dir_ / "." / "a.ab").string();
  Bundle second = AssetBundleLoader::LoadFromFile(other);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
}

TEST_F(AssetBundleLoaderTest, AsyncOpenOfRegisteredPathCallsBackBeforeReturning) {
  const std::string path = TextBundle("a.ab");
  Bundle registered = AssetBundleLoader::LoadFromFile(path);
  Bundle got;
  bool called = false;
  AssetBundleLoader::LoadFromFileAsync(path, [&](Bundle ab) {
    called = true;
    got = ab;
  });
  // No frame has run, so the flag can only be true if the callback ran inside the call.
  EXPECT_TRUE(called);
  EXPECT_EQ(got, registered);
}

TEST_F(AssetBundleLoaderTest, AsyncOpenReportsProgressThenRegistersAndRemovesTheTick) {
  const std::string path = TextBundle("a.ab");
  int calls = 0;
  Bundle got;
  std::vector<float> progress;
  AssetBundleLoader::LoadFromFileAsync(
      path,
      [&](Bundle ab) {
        ++calls;
        got = ab;
      },
      [&](float p) { progress.push_back(p); });
  // The path is not registered yet, so the call only starts the open: no callback so far, and a
  // lookup finds nothing while it is pending.
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(AssetBundleLoader::GetCached(path));
  ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
  ASSERT_TRUE(got);
  EXPECT_EQ(AssetBundleLoader::GetCached(path), got);
  EXPECT_FALSE(progress.empty());
  for (float p : progress) EXPECT_TRUE(p >= 0.0f && p <= 1.0f);
  const size_t ticks = progress.size();
  // Two frames after completion would each add a progress value if the tick were still installed,
  // so an unchanged size shows it was removed.
  Frame();
  Frame();
  EXPECT_EQ(progress.size(), ticks) << "the progress tick outlived the open";
  EXPECT_EQ(calls, 1);
}

TEST_F(AssetBundleLoaderTest, AsyncOpenOfMissingOrDamagedFileCallsBackWithNothing) {
  // The damaged file starts with the zip signature but breaks off soon after, so it gets past a
  // check of the first bytes alone.
  for (const std::string& path : {(dir_ / "none.ab").string(), WriteText(dir_ / "junk.ab", "PK\x03\x04 short")}) {
    bool called = false;
    // Starts as true so that only a callback with an empty bundle can turn it false.
    bool gotBundle = true;
    AssetBundleLoader::LoadFromFileAsync(path, [&](Bundle ab) {
      called = true;
      gotBundle = ab != nullptr;
    });
    ASSERT_TRUE(StepUntil([&] { return called; })) << path;
    EXPECT_FALSE(gotBundle) << path;
    EXPECT_FALSE(AssetBundleLoader::GetCached(path));
  }
}

TEST_F(AssetBundleLoaderTest, TwoPendingOpensOfOnePathKeepTheFirstAndLogTheSecond) {
  const std::string path = TextBundle("a.ab");
  std::vector<Bundle> got;
  // Neither open finds the path registered, so each makes its own bundle. The first to finish
  // takes the entry; the second finds it taken and logs the error, but its caller still receives
  // the bundle it opened.
  AssetBundleLoader::LoadFromFileAsync(path, [&](Bundle ab) { got.push_back(ab); });
  AssetBundleLoader::LoadFromFileAsync(path, [&](Bundle ab) { got.push_back(ab); });
  ASSERT_TRUE(StepUntil([&] { return got.size() == 2; }));
  ASSERT_TRUE(got[0] && got[1]);
  EXPECT_NE(got[0], got[1]) << "pending opens are not shared";
  EXPECT_EQ(AssetBundleLoader::GetCached(path), got[0]);
  EXPECT_EQ(Logged("[AssetBundleLoader] AddAssetbundle exits:" + path, engine::LogType::Error), 1u);
}

TEST_F(AssetBundleLoaderTest, LoadFromFilesAsyncCallsOnceWithSlotsInPathOrder) {
  const std::string a = TextBundle("a.ab", "A");
  const std::string b = TextBundle("b.ab", "B");
  const std::string missing = (dir_ / "missing.ab").string();
  Bundle preloaded = AssetBundleLoader::LoadFromFile(b);  // completes during the call
  int calls = 0;
  std::vector<Bundle> got;
  // Slots follow the order of the paths, not of completion: b is ready first yet lands in slot 2,
  // the missing file leaves slot 1 empty, and a fills slot 0 once its open finishes.
  AssetBundleLoader::LoadFromFilesAsync({a, missing, b}, [&](std::vector<Bundle> list) {
    ++calls;
    got = std::move(list);
  });
  ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
  // Extra frames would expose a second callback, for example one made per finished path.
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(got.size(), 3u);
  ASSERT_TRUE(got[0]);
  EXPECT_EQ(got[0]->LoadAsset<engine::TextAsset>("assets/abs/a.txt")->GetText(), "A");
  EXPECT_FALSE(got[1]);
  EXPECT_EQ(got[2], preloaded);

  // With no paths there is no open whose end could trigger the callback, so it has to be made
  // during the call itself.
  int emptyCalls = 0;
  AssetBundleLoader::LoadFromFilesAsync({}, [&](std::vector<Bundle> list) {
    ++emptyCalls;
    EXPECT_TRUE(list.empty());
  });
  EXPECT_EQ(emptyCalls, 1);
}

TEST_F(AssetBundleLoaderTest, UnloadAndReset) {
  const std::string a = TextBundle("a.ab");
  const std::string b = TextBundle("b.ab");
  AssetBundleLoader::Unload((dir_ / "never.ab").string(), true);  // ignored

  Bundle ab = AssetBundleLoader::LoadFromFile(a);
  auto kept = ab->LoadAsset<engine::TextAsset>("assets/abs/a.txt");
  // Passing false drops the entry and marks the bundle unloaded, but the asset taken from it stays
  // alive. The Reset(true) below destroys such an asset.
  AssetBundleLoader::Unload(a, false);
  EXPECT_FALSE(AssetBundleLoader::GetCached(a));
  EXPECT_TRUE(ab->IsUnloaded());
  EXPECT_FALSE(kept->IsDestroyed()) << "loaded assets stay without unloadAllObjects";

  Bundle again = AssetBundleLoader::LoadFromFile(a);
  ASSERT_TRUE(again);
  EXPECT_NE(again, ab) << "an unloaded path opens anew";
  auto asset = again->LoadAsset<engine::TextAsset>("assets/abs/a.txt");
  ASSERT_TRUE(AssetBundleLoader::LoadFromFile(b));
  AssetBundleLoader::Reset(true);
  EXPECT_TRUE(AssetBundleLoader::RegisteredNames().empty());
  EXPECT_TRUE(asset->IsDestroyed());
  AssetBundleLoader::Reset(false);  // nothing registered: only clears
  EXPECT_TRUE(AssetBundleLoader::RegisteredNames().empty());
}

// Each digest byte takes two characters, zero-padded: the second byte for "abc" is 01, not 1,
// which keeps the length at 32.
TEST(AssetBundleLoaderMd5, LowercaseHexDigest) {
  EXPECT_EQ(AssetBundleLoader::GetMD5({}), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(AssetBundleLoader::GetMD5(engine::AsSpan("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
