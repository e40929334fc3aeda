/*
 * Loads resources by path from a throwaway folder and checks what comes back for each requested
 * type. The fixture fills the folder and makes it the root before a test body runs; the tests then
 * load from it, try paths that must be refused, and count what stays loaded after unloading. Root
 * and loaded assets are static state of the loader, shared between tests, so tear-down points the
 * root elsewhere.
 */
#include <gtest/gtest.h>

#include "asset_test_util.h"
#include "engine/assets/builtin_resources.h"
#include "engine/assets/scene_template.h"
#include "engine/assets/sprite_atlas.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"

namespace {

using namespace assets_test;
using engine::BuiltinResources;
using engine::LogType;

class BuiltinResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("builtint/paks/s.bytes", engine::ToBytes("PACK\x01\x02"));
    dir_.Write("emoji.txt", engine::ToBytes("smile\t0\t0"));
    dir_.Write("emoji.png", Png(4, 4));
    dir_.Write("ui/icon.png", Png(8, 6));
    dir_.Write("ui/plain.png", Png(2, 2));
    dir_.Write("ui/button.template", engine::ToBytes(R"({"name": "Button", "components": []})"));
    dir_.Write("ui/icons.atlas", engine::ToBytes(R"({"sprites": ["ui/icon", "ui/plain"]})"));
    // The icon entry cuts a 4 x 6 rectangle at x = 2 out of the 8 x 6 picture. plain.png has no
    // entry on purpose, to show the defaults, and the panel template exists only here, with no
    // file of its own.
    dir_.Write("ui/manifest.json", engine::ToBytes(R"({
      "sprites": {"icon.png": {"rect": [2, 0, 4, 6], "pivot": [0, 0], "pixelsPerUnit": 32}},
      "templates": {"panel": {"name": "Panel", "active": true, "children": []}}})"));
    BuiltinResources::SetRoot(dir_.Path().string());
  }
  void TearDown() override { BuiltinResources::SetRoot(""); }

  // Destroyed after TearDown has run, so the root has already moved away when the folder object
  // goes.
  TempDir dir_;
};

TEST_F(BuiltinResourcesTest, FindsResourcesByPathWithoutExtension) {
  auto pack = BuiltinResources::Load<engine::TextAsset>("builtint/paks/s");
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->GetBytes(), engine::ToBytes("PACK\x01\x02"));
  // Compares handles, not bytes: a second load must return the same object.
  EXPECT_EQ(BuiltinResources::Load<engine::TextAsset>("builtint/paks/s"), pack);
  EXPECT_FALSE(BuiltinResources::Load<engine::TextAsset>("builtint/paks/s.bytes"));
  EXPECT_FALSE(BuiltinResources::Load<engine::TextAsset>("builtint/paks/r"));

  // Two files share "emoji": each kind takes the file it fits.
  EXPECT_EQ(BuiltinResources::Load<engine::TextAsset>("emoji")->GetText(), "smile\t0\t0");
  EXPECT_EQ(BuiltinResources::Load<engine::Texture2D>("emoji")->Width(), 4);

  auto plain = BuiltinResources::Load<engine::Sprite>("ui/plain");
  ASSERT_TRUE(plain);
  // Without a manifest entry the sprite covers the whole picture, with a centred pivot and 100
  // pixels per unit.
  EXPECT_EQ(plain->Rect(), (engine::Rect{0, 0, 2, 2}));
  EXPECT_EQ(plain->Pivot(), (engine::Vector2{0.5f, 0.5f}));
  EXPECT_EQ(plain->PixelsPerUnit(), 100.0f);
  auto icon = BuiltinResources::Load<engine::Sprite>("ui/icon");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->Rect(), (engine::Rect{2, 0, 4, 6}));
  EXPECT_EQ(icon->Pivot(), (engine::Vector2{0, 0}));
  EXPECT_EQ(icon->PixelsPerUnit(), 32.0f);

  EXPECT_EQ(BuiltinResources::Load<engine::SceneTemplate>("ui/button")->Definition()["name"], "Button");
  EXPECT_EQ(BuiltinResources::Load<engine::SceneTemplate>("ui/panel")->Definition()["name"], "Panel");
  auto atlas = BuiltinResources::Load<engine::SpriteAtlas>("ui/icons");
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->SpriteCount(), 2);
  // The atlas lists "ui/icon" but finds it by its last part, and hands out the sprite already
  // loaded.
  EXPECT_EQ(atlas->GetSprite("icon"), icon);
  // With no type requested, a path that can serve as both texture and sprite yields the texture.
  EXPECT_EQ(BuiltinResources::Load("ui/icon")->GetTypeName(), "Engine.Texture2D");
}

TEST_F(BuiltinResourcesTest, RefusesPathsThatLeaveTheFolder) {
  TempDir outside;
  outside.Write("secret.txt", engine::ToBytes("secret"));
  const std::string escape = "../" + outside.Path().filename().string() + "/secret";
  // "ui/../emoji" would end inside the root and is still refused, so the path's form matters, not
  // only where it leads.
  for (const std::string& path : {escape, outside.Path().string() + "/secret", std::string("ui/../emoji"),
                                  std::string(""), std::string("ui//icon")}) {
    // A new recorder per path, so an earlier path's message cannot satisfy this check.
    LogRecorder log;
    EXPECT_FALSE(BuiltinResources::Load<engine::TextAsset>(path)) << path;
    EXPECT_TRUE(log.Has("refused resource path", LogType::Error)) << path;
  }
}

TEST_F(BuiltinResourcesTest, UnloadReleasesAssets) {
  auto pack = BuiltinResources::Load<engine::TextAsset>("builtint/paks/s");
  BuiltinResources::Unload(pack);
  EXPECT_TRUE(pack->IsDestroyed());
  auto again = BuiltinResources::Load<engine::TextAsset>("builtint/paks/s");
  ASSERT_TRUE(again);
  // The test still holds the destroyed pack, so its address cannot be reused and the inequality
  // proves a new object.
  EXPECT_NE(again, pack);

  {
    auto sprite = BuiltinResources::Load<engine::Sprite>("ui/icon");  // caches the sprite and its texture
    (void)sprite;
  }
  // Drops the last handle to the text asset so that it counts as unused.
  again.reset();
  auto kept = BuiltinResources::Load<engine::Texture2D>("emoji");
  const size_t before = BuiltinResources::LoadedCount();
  BuiltinResources::UnloadUnused();
  EXPECT_EQ(BuiltinResources::LoadedCount(), before - 3);  // sprite, its texture, the text asset
  EXPECT_EQ(BuiltinResources::Load<engine::Texture2D>("emoji"), kept);
  EXPECT_FALSE(kept->IsDestroyed());

  // Changing the root destroys loaded assets even while a handle is held, and later paths start at
  // the new folder: "ui/plain" becomes "plain".
  BuiltinResources::SetRoot(dir_.Path().string() + "/ui");
  EXPECT_TRUE(kept->IsDestroyed());
  EXPECT_TRUE(BuiltinResources::Load<engine::Sprite>("plain"));
}

}  // namespace
