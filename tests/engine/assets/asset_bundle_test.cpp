/*
 * Builds small zip archives in memory and opens them as asset bundles, from a file, from bytes and
 * in the background. Several tests share one sample archive whose manifest adds sprite settings,
 * an atlas and a template; they compare what a load returns, which objects are cached and what
 * Unload leaves alive. Damaged archives and descriptions must end in no bundle, a bundle without
 * the bad entry, or an asset that fails to load with a logged error. The size limits are static,
 * so a test that changes them has to restore them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "asset_test_util.h"
#include "engine/assets/animation_clip.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/material.h"
#include "engine/assets/scene_template.h"
#include "engine/assets/sprite_atlas.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "support/wait.h"

namespace {

using namespace assets_test;
using engine::AssetBundle;
using engine::AssetKind;
using engine::LogType;

// The atlas names three sprites: one as stored, one in mixed case that must still be found, and
// one the archive does not hold. The atlas and the panel exist only here, without entries of their
// own.
constexpr const char* kManifest = R"({
  "version": 1,
  "sprites": {"assets/abs/ui/icon.png": {"rect": [0, 0, 4, 4], "pivot": [0, 1], "pixelsPerUnit": 50}},
  "atlases": {"assets/abs/ui/main.atlas": {"sprites": ["assets/abs/ui/icon.png", "Assets/ABS/UI/photo.jpg",
                                                        "assets/abs/ui/missing.png"]}},
  "templates": {"assets/abs/ui/panel.template": {"name": "Panel", "active": false, "components": [],
                "children": [{"name": "Title", "components": [{"type": "Vesperin.Text"}]}]}}
})";

// The audio entries carry just an opening marker and no sound, so loading a clip must not depend
// on decoding it. The animation lists its later event first, which makes the sorting by time
// visible.
std::vector<Entry> SampleEntries() {
  return {
      {"assets/abs/ui/icon.png", Png(8, 4)},
      {"assets/abs/ui/photo.jpg", engine::EncodeJpeg(Gradient(6, 6))},
      Text("assets/abs/cfg/data.json", R"({"a": 1})"),
      Text("Assets/ABS/Lua/Main.bytes", "print('hi')"),
      Text("assets/abs/snd/win.mp3", "ID3fake"),
      Text("assets/abs/snd/coin.ogg", "OggSfake"),
      Text("assets/abs/snd/click.wav", "RIFFfake"),
      Text(
          "assets/abs/mat/glow.material",
          R"({"shader": "UI/Glow", "properties": {"_Color": [1, 0.5, 0, 1], "_Speed": 2.5, "_MainTex": "assets/abs/ui/icon.png"}})"),
      Text("assets/abs/anim/spin.animation",
           R"({"length": 2, "events": [{"time": 1.5, "function": "OnDone", "int": 7},
                                       {"time": 0.5, "function": "OnWin", "string": "win", "float": 1.25, "object": "assets/abs/ui/icon.png"}]})"),
      Text("assets/abs/ui/button.template", R"({"name": "Button", "active": true, "components": [], "children": []})"),
      Text("manifest.json", kManifest),
  };
}

// Eleven entries go in and twelve names come out: manifest.json is not an asset, while the atlas
// and the panel from the manifest follow the archive's own entries. Names come out in lower case,
// whatever their case in the archive.
const std::vector<std::string> kSampleNames = {
    "assets/abs/ui/icon.png",        "assets/abs/ui/photo.jpg",      "assets/abs/cfg/data.json",
    "assets/abs/lua/main.bytes",     "assets/abs/snd/win.mp3",       "assets/abs/snd/coin.ogg",
    "assets/abs/snd/click.wav",      "assets/abs/mat/glow.material", "assets/abs/anim/spin.animation",
    "assets/abs/ui/button.template", "assets/abs/ui/main.atlas",     "assets/abs/ui/panel.template",
};

TEST(AssetBundle, OpensFromFileAndMemoryAndListsNamesInArchiveOrder) {
  TempDir dir;
  const std::string path = dir.Write("sample.bundle", Zip(SampleEntries()));
  auto fromFile = AssetBundle::LoadFromFile(path);
  auto fromMemory = AssetBundle::LoadFromMemory(Zip(SampleEntries()));
  for (const auto& bundle : {fromFile, fromMemory}) {
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->GetAllAssetNames(), kSampleNames);
    EXPECT_TRUE(bundle->Contains("ASSETS/abs/ui/Icon.png"));
    EXPECT_FALSE(bundle->Contains("manifest.json"));
  }
  EXPECT_EQ(fromFile->Origin(), path);

  LogRecorder log;
  EXPECT_FALSE(AssetBundle::LoadFromFile((dir.Path() / "missing.bundle").string()));
  EXPECT_TRUE(log.Has("missing.bundle", LogType::Error));
}

TEST(AssetBundle, LoadsEveryKind) {
  auto bundle = AssetBundle::LoadFromMemory(Zip(SampleEntries()));
  ASSERT_TRUE(bundle);

  auto text = bundle->LoadAsset<engine::TextAsset>("assets/abs/lua/main.bytes");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->GetText(), "print('hi')");
  EXPECT_EQ(text->GetName(), "main");
  EXPECT_EQ(bundle->LoadAsset<engine::TextAsset>("assets/abs/cfg/data.json")->GetText(), R"({"a": 1})");
  // Any entry reads as its raw bytes.
  EXPECT_EQ(bundle->LoadAsset<engine::TextAsset>("assets/abs/ui/icon.png")->GetBytes(), Png(8, 4));

  auto texture = bundle->LoadAsset<engine::Texture2D>("assets/abs/ui/icon.png");
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->Width(), 8);
  EXPECT_EQ(texture->Height(), 4);
  EXPECT_EQ(texture->GetName(), "icon");
  EXPECT_EQ(bundle->LoadAsset<engine::Texture2D>("assets/abs/ui/photo.jpg")->Width(), 6);

  auto sprite = bundle->LoadAsset<engine::Sprite>("assets/abs/ui/icon.png");
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->GetTexture(), texture);
  // The manifest cuts a 4 by 4 piece out of the 8 by 4 picture. The photo has no sprite settings
  // and so gets the defaults checked below: the full picture, a centred pivot and 100 pixels per
  // unit.
  EXPECT_EQ(sprite->Rect(), (engine::Rect{0, 0, 4, 4}));
  EXPECT_EQ(sprite->Pivot(), (engine::Vector2{0, 1}));
  EXPECT_EQ(sprite->PixelsPerUnit(), 50.0f);
  auto plain = bundle->LoadAsset<engine::Sprite>("assets/abs/ui/photo.jpg");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Rect(), (engine::Rect{0, 0, 6, 6}));
  EXPECT_EQ(plain->Pivot(), (engine::Vector2{0.5f, 0.5f}));
  EXPECT_EQ(plain->PixelsPerUnit(), 100.0f);

  const struct {
    const char* name;
    const char* format;
  } clips[] = {
      {"assets/abs/snd/win.mp3", "mp3"}, {"assets/abs/snd/coin.ogg", "ogg"}, {"assets/abs/snd/click.wav", "wav"}};
  for (const auto& c : clips) {
    auto clip = bundle->LoadAsset<engine::AudioClip>(c.name);
    ASSERT_TRUE(clip) << c.name;
    EXPECT_EQ(clip->Format(), c.format);
    EXPECT_EQ(clip->GetBytes().size(), engine::ToText(clip->GetBytes()).size());
  }

  auto material = bundle->LoadAsset<engine::Material>("assets/abs/mat/glow.material");
  ASSERT_TRUE(material);
  EXPECT_EQ(material->ShaderName(), "UI/Glow");
  EXPECT_EQ(material->GetFloat("_Speed"), 2.5f);
  EXPECT_EQ(material->GetVector("_Color"), (std::array<float, 4>{1, 0.5f, 0, 1}));
  EXPECT_EQ(material->GetTexturePath("_MainTex"), "assets/abs/ui/icon.png");
  EXPECT_FALSE(material->GetFloat("_Missing"));

  auto clip = bundle->LoadAsset<engine::AnimationClip>("assets/abs/anim/spin.animation");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->Length(), 2.0f);
  ASSERT_EQ(clip->Events().size(), 2u);
  const auto& first = clip->Events()[0];  // sorted by time
  EXPECT_EQ(first.functionName, "OnWin");
  EXPECT_EQ(first.stringParameter, "win");
  EXPECT_EQ(first.floatParameter, 1.25f);
  // A path in the JSON becomes the loaded object, and for a picture that is the texture, not the
  // sprite.
  EXPECT_EQ(first.objectReference, texture);
  EXPECT_EQ(clip->Events()[1].intParameter, 7);

  auto button = bundle->LoadAsset<engine::SceneTemplate>("assets/abs/ui/button.template");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->Definition()["name"], "Button");
  auto panel = bundle->LoadAsset<engine::SceneTemplate>("assets/abs/ui/panel.template");
  ASSERT_TRUE(panel);
  // The text comparison also fixes the key order: the definition must keep the order of the
  // manifest, where sorted keys would put "active" first.
  EXPECT_EQ(
      panel->Definition().dump(),
      R"({"name":"Panel","active":false,"components":[],"children":[{"name":"Title","components":[{"type":"Vesperin.Text"}]}]})");

  LogRecorder log;
  auto atlas = bundle->LoadAsset<engine::SpriteAtlas>("assets/abs/ui/main.atlas");
  ASSERT_TRUE(atlas);
  // Two of three: the missing sprite costs a warning, not the atlas. Sprites go by file name
  // without extension, and they are the same objects as those loaded one by one.
  EXPECT_EQ(atlas->SpriteCount(), 2);
  EXPECT_EQ(atlas->GetSprite("icon"), sprite);
  EXPECT_EQ(atlas->GetSprite("photo"), plain);
  EXPECT_TRUE(log.Has("missing.png", LogType::Warning));
}

TEST(AssetBundle, CachesPerNameAndKindAndRefusesOtherKinds) {
  auto bundle = AssetBundle::LoadFromMemory(Zip(SampleEntries()));
  ASSERT_TRUE(bundle);
  auto texture = bundle->LoadAsset<engine::Texture2D>("assets/abs/ui/icon.png");
  EXPECT_EQ(bundle->LoadAsset<engine::Texture2D>("Assets/Abs/UI/icon.png"), texture);
  EXPECT_EQ(bundle->LoadAsset("assets/abs/ui/icon.png"), texture);  // any object: the texture
  EXPECT_EQ(bundle->LoadAsset("assets/abs/ui/icon.png", AssetKind::Texture), texture);
  // One picture serves as both texture and sprite, so a cached object has to be found by name and
  // kind together.
  EXPECT_EQ(bundle->LoadAsset<engine::Sprite>("assets/abs/ui/icon.png"),
            bundle->LoadAsset<engine::Sprite>("assets/abs/ui/icon.png"));
  EXPECT_EQ(bundle->LoadAsset("assets/abs/ui/button.template")->GetTypeName(), "Engine.SceneTemplate");
  EXPECT_EQ(bundle->LoadAsset("assets/abs/cfg/data.json")->GetTypeName(), "Engine.TextAsset");

  // Asking for the wrong kind, or for a name that is not there, gives null without an error in the
  // log. The atlas has no entry of its own, so there are no bytes to read as text.
  LogRecorder log;
  EXPECT_FALSE(bundle->LoadAsset<engine::Material>("assets/abs/ui/icon.png"));
  EXPECT_FALSE(bundle->LoadAsset<engine::Texture2D>("assets/abs/cfg/data.json"));
  EXPECT_FALSE(bundle->LoadAsset<engine::Texture3D>("assets/abs/ui/icon.png"));
  EXPECT_FALSE(bundle->LoadAsset<engine::Sprite>("assets/abs/snd/win.mp3"));
  EXPECT_FALSE(bundle->LoadAsset("assets/abs/ui/icon"));                           // no extension: no such entry
  EXPECT_FALSE(bundle->LoadAsset<engine::TextAsset>("assets/abs/ui/main.atlas"));  // manifest only
  EXPECT_EQ(log.Count(LogType::Error), 0u);

  EXPECT_EQ(bundle->LoadAllAssets(AssetKind::AudioClip).size(), 3u);
}

TEST(AssetBundle, UnloadWithAndWithoutLoadedObjects) {
  for (bool all : {true, false}) {
    SCOPED_TRACE(all ? "unload all objects" : "keep objects");
    auto bundle = AssetBundle::LoadFromMemory(Zip(SampleEntries()));
    ASSERT_TRUE(bundle);
    auto texture = bundle->LoadAsset<engine::Texture2D>("assets/abs/ui/icon.png");
    auto sprite = bundle->LoadAsset<engine::Sprite>("assets/abs/ui/icon.png");
    engine::Handle<engine::TextAsset> text = bundle->LoadAsset<engine::TextAsset>("assets/abs/cfg/data.json");
    // The bundle itself is destroyed in both cases; the flag decides about the objects it has
    // loaded. When they go too, the handle reads as null and the sprite no longer gives out its
    // destroyed texture.
    bundle->Unload(all);
    EXPECT_TRUE(bundle->IsUnloaded());
    EXPECT_TRUE(bundle->IsDestroyed());
    EXPECT_EQ(texture->IsDestroyed(), all);
    EXPECT_EQ(sprite->IsDestroyed(), all);
    if (all) {
      EXPECT_TRUE(text.IsNull());
      EXPECT_EQ(sprite->GetTexture(), nullptr);
    } else {
      EXPECT_EQ(sprite->GetTexture(), texture);
      // 8 by 4 pixels make 32, still readable with the bundle gone.
      EXPECT_EQ(texture->GetPixels32().size(), 32u);
    }
    LogRecorder log;
    EXPECT_FALSE(bundle->LoadAsset<engine::Texture2D>("assets/abs/ui/icon.png"));
    EXPECT_TRUE(log.Has("unloaded", LogType::Error));
    bundle->Unload(true);  // a second unload is harmless
  }
}

template <class Op>
std::vector<float> PollUntilDone(const Op& op) {
  // Progress is sampled during the wait and once more after it, so the result is never empty and
  // ends with the final value. The outcome of the wait is dropped, and it is limited to 20
  // seconds, so callers must check IsDone themselves.
  std::vector<float> seen;
  (void)test_support::PollUntil([&] { return op->IsDone(); }, [&] { seen.push_back(op->Progress()); },
                                std::chrono::seconds(20));
  seen.push_back(op->Progress());
  return seen;
}

TEST(AssetBundle, AsyncOpenReportsProgressAndTheBundle) {
  std::vector<Entry> many = SampleEntries();
  for (int i = 0; i < 2000; ++i) many.push_back(Text("assets/abs/many/f" + std::to_string(i) + ".txt", "x"));
  TempDir dir;
  const std::string path = dir.Write("many.bundle", Zip(many));

  auto op = AssetBundle::LoadFromFileAsync(path);
  ASSERT_TRUE(op);
  const auto seen = PollUntilDone(op);
  ASSERT_TRUE(op->IsDone());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_GE(seen[i], 0.0f);
    EXPECT_LE(seen[i], 1.0f);
    if (i > 0) {
      EXPECT_GE(seen[i], seen[i - 1]);
    }
  }
  EXPECT_EQ(op->Progress(), 1.0f);
  auto bundle = op->GetAssetBundle();
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->GetAllAssetNames().size(), kSampleNames.size() + 2000);
  EXPECT_EQ(bundle->LoadAsset<engine::Texture2D>("assets/abs/ui/icon.png")->Width(), 8);

  auto fromMemory = AssetBundle::LoadFromMemoryAsync(Zip(SampleEntries()));
  PollUntilDone(fromMemory);
  ASSERT_TRUE(fromMemory->IsDone());
  EXPECT_TRUE(fromMemory->GetAssetBundle());

  LogRecorder log;
  // A failed open still ends: done, at full progress, with a null bundle, so a caller that waits
  // for IsDone does not hang.
  auto bad = AssetBundle::LoadFromFileAsync((dir.Path() / "nothing.bundle").string());
  PollUntilDone(bad);
  ASSERT_TRUE(bad->IsDone());
  EXPECT_EQ(bad->GetAssetBundle(), nullptr);
  EXPECT_EQ(bad->Progress(), 1.0f);
  EXPECT_TRUE(log.Has("nothing.bundle", LogType::Error));
}

// Offset of the first central directory record.
size_t CentralRecord(const Bytes& zip) {
  // Adding 4 to i rather than subtracting it from the size keeps input shorter than four bytes
  // from wrapping around. Without a match the size is returned, which is no valid index.
  for (size_t i = 0; i + 4 <= zip.size(); ++i) {
    if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2) return i;
  }
  return zip.size();
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  // Zip fields store the low byte first, so 0x7FFFFFF0 is written as F0 FF FF 7F. The caller makes
  // sure that four bytes fit at the offset.
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes WithDeclaredSize(std::vector<Entry> entries, uint32_t size) {
  Bytes zip = Zip(entries);
  // Offset 24 of a directory record and 22 of a local header hold the unpacked size. The first
  // local header starts at byte 0, so this alters the first entry only. Both places get the same
  // value, so the archive does not contradict itself.
  Put32(zip, CentralRecord(zip) + 24, size);  // uncompressed size in the central directory
  Put32(zip, 22, size);                       // and in the local header
  return zip;
}

TEST(AssetBundle, MalformedArchives) {
  const Bytes good = Zip(SampleEntries());
  Bytes half(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  // The end record takes 22 bytes without a comment, so cutting 10 leaves its signature but not
  // its last fields.
  Bytes tailCut(good.begin(), good.end() - 10);
  Bytes badManifest = Zip({Text("a.txt", "a"), Text("manifest.json", R"({"sprites": [1, 2]})")});
  Bytes deepManifest = Zip({Text("manifest.json", std::string(5000, '[') + std::string(5000, ']'))});

  const struct {
    const char* what;
    Bytes data;
  } refused[] = {
      {"empty", {}},
      {"not a zip", engine::ToBytes("this is plain text, not an archive at all")},
      {"zip signature only", {'P', 'K', 3, 4, 0, 0}},
      {"truncated in the middle", half},
      {"end record cut", tailCut},
      {"manifest of the wrong shape", badManifest},
      {"manifest nested too deep", deepManifest},
      {"manifest not JSON", Zip({Text("manifest.json", "{nope")})},
      {"manifest of another version", Zip({Text("manifest.json", R"({"version": 7})")})},
  };
  // These faults concern the archive or its manifest as a whole, so there is no bundle. A bad
  // entry name, tested next, costs just that entry.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    LogRecorder log;
    EXPECT_FALSE(AssetBundle::LoadFromMemory(c.data));
    EXPECT_TRUE(log.Has("[AssetBundle] ", LogType::Error));
  }

  const struct {
    const char* what;
    std::string name;
  } badNames[] = {
      {"parent step", "../evil.txt"},
      {"inner parent step", "assets/../../evil.txt"},
      {"absolute", "/etc/passwd"},
      {"drive letter", "C:/evil.txt"},
      {"backslash", "assets\\..\\evil.txt"},
      {"dot step", "./assets/x.txt"},
      {"control character", "assets/\x01x.txt"},
  };
  for (const auto& c : badNames) {
    SCOPED_TRACE(c.what);
    LogRecorder log;
    // libzip will not write every bad name, so the entry is written under a stand-in of the same
    // length and the stored name is replaced in the archive bytes.
    const std::string standIn(c.name.size(), '#');
    Bytes zip = Zip({Text("assets/ok.txt", "ok"), Text(standIn, "bad")});
    // The name stands in the local header and in the directory, so each occurrence is replaced.
    // Equal length keeps the stored lengths and offsets valid: "../evil.txt" is written over
    // eleven # signs.
    for (size_t i = 0; i + standIn.size() <= zip.size(); ++i) {
      if (std::memcmp(&zip[i], standIn.data(), standIn.size()) == 0) std::memcpy(&zip[i], c.name.data(), c.name.size());
    }
    auto bundle = AssetBundle::LoadFromMemory(zip);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->GetAllAssetNames(), std::vector<std::string>{"assets/ok.txt"});
    EXPECT_FALSE(bundle->LoadAsset(c.name));
    EXPECT_TRUE(log.Has("refused entry", LogType::Error));
  }
}

TEST(AssetBundle, DeclaredSizesAndDamagedDataNeverReachAnAllocation) {
  LogRecorder log;
  // A stored entry that claims 2 GB: either the archive or the entry is refused.
  auto huge = AssetBundle::LoadFromMemory(WithDeclaredSize({Text("assets/a.txt", "0123456789", true)}, 0x7FFFFFF0u));
  if (huge) {
    EXPECT_FALSE(huge->LoadAsset("assets/a.txt"));
  }
  EXPECT_GE(log.Count(LogType::Error), 1u);

  // A deflated entry that claims far more than deflate can expand to (100 MB from a few bytes).
  auto bomb = AssetBundle::LoadFromMemory(WithDeclaredSize({Text("assets/a.txt", "0123456789")}, 100u << 20));
  if (bomb) {
    EXPECT_TRUE(bomb->GetAllAssetNames().empty());
  }
  EXPECT_TRUE(log.Has("declared size 104857600", LogType::Error));

  // A compressed entry over the configured limit is refused at open.
  const auto saved = AssetBundle::GetLimits();
  auto limits = saved;
  // 5000 equal letters pack into far fewer than 1000 bytes, so the big entry is refused only if
  // the limit applies to the unpacked size.
  limits.maxEntrySize = 1000;
  AssetBundle::SetLimits(limits);
  auto limited =
      AssetBundle::LoadFromMemory(Zip({Text("assets/big.txt", std::string(5000, 'z')), Text("assets/small.txt", "s")}));
  // Restored before the assertion, since a failed ASSERT returns at once and later tests would run
  // with the small limit.
  AssetBundle::SetLimits(saved);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->GetAllAssetNames(), std::vector<std::string>{"assets/small.txt"});
  EXPECT_TRUE(log.Has("over the limit", LogType::Error));

  // Damaged compressed data: the archive opens, the asset fails cleanly.
  Bytes damaged = Zip({Entry{"assets/p.png", Png(64, 64)}});
  // The local header has 30 fixed bytes and the name 12, so bytes 60 to 89 lie behind both, in the
  // packed picture.
  for (size_t i = 60; i < 90 && i < damaged.size(); ++i) damaged[i] ^= 0xA5;
  auto bundle = AssetBundle::LoadFromMemory(damaged);
  if (bundle) {
    EXPECT_FALSE(bundle->LoadAsset<engine::Texture2D>("assets/p.png"));
    EXPECT_TRUE(log.Has("assets/p.png", LogType::Error));
  }

  // A picture that is not one, and sprite settings that do not fit the texture.
  auto odd = AssetBundle::LoadFromMemory(
      Zip({Text("assets/fake.png", "not a png"), Entry{"assets/s.png", Png(4, 4)},
           Text("manifest.json", R"({"sprites": {"assets/s.png": {"rect": [0, 0, 9, 9]}}})")}));
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd->LoadAsset<engine::Texture2D>("assets/fake.png"));
  EXPECT_TRUE(log.Has("assets/fake.png", LogType::Error));
  // A rect of 9 by 9 does not fit a 4 by 4 texture. The manifest is accepted all the same, and
  // only the sprite fails.
  EXPECT_FALSE(odd->LoadAsset<engine::Sprite>("assets/s.png"));
  EXPECT_TRUE(odd->LoadAsset<engine::Texture2D>("assets/s.png"));
}

TEST(AssetBundle, DamagedAssetDescriptionsFailCleanly) {
  // One fault each: no shader; five numbers where a vector has four; a negative length; an event
  // without a function; a number beyond the range of int; a child without a name; a list instead
  // of an object; a string instead of a list of sprites.
  const struct {
    const char* name;
    const char* json;
    AssetKind kind;
  } cases[] = {
      {"a.material", R"({"properties": {}})", AssetKind::Material},
      {"b.material", R"({"shader": "x", "properties": {"_C": [1, 2, 3, 4, 5]}})", AssetKind::Material},
      {"c.animation", R"({"length": -1})", AssetKind::AnimationClip},
      {"d.animation", R"({"events": [{"time": 1}]})", AssetKind::AnimationClip},
      {"e.animation", R"({"events": [{"time": 1, "function": "F", "int": 1e30}]})", AssetKind::AnimationClip},
      {"f.template", R"({"name": "x", "children": [{"active": true}]})", AssetKind::SceneTemplate},
      {"g.template", R"([1])", AssetKind::SceneTemplate},
      {"h.atlas", R"({"sprites": "x"})", AssetKind::SpriteAtlas},
  };
  std::vector<Entry> entries;
  for (const auto& c : cases) entries.push_back(Text(c.name, c.json));
  // The bundle opens with all eight inside, so these faults come up when an asset is loaded, not
  // when the archive is opened.
  auto bundle = AssetBundle::LoadFromMemory(Zip(entries));
  ASSERT_TRUE(bundle);
  for (const auto& c : cases) {
    LogRecorder log;
    EXPECT_FALSE(bundle->LoadAsset(c.name, c.kind)) << c.name;
    EXPECT_TRUE(log.Has(c.name, LogType::Error)) << c.name;
  }
}

TEST(AssetBundle, ReferenceCyclesEndInsteadOfRecursing) {
  LogRecorder log;
  // The clip's event names the clip itself, so loading it asks for it again before it is finished.
  // That inner request ends with an error and a null reference, and the clip still loads.
  auto bundle = AssetBundle::LoadFromMemory(
      Zip({Text("a.animation", R"({"events": [{"time": 0, "function": "F", "object": "a.animation"}]})")}));
  ASSERT_TRUE(bundle);
  auto clip = bundle->LoadAsset<engine::AnimationClip>("a.animation");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->Events()[0].objectReference, nullptr);
  EXPECT_TRUE(log.Has("refers to itself", LogType::Error));
}

}  // namespace
