// The resource classes as the scripts see them: Lua snippets in a script::Environment on the
// main thread, with the manager published as the global ResourceManager, bundles written into a
// scratch folder and the engine stepped on the manual clock for the asynchronous opens.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../resources_fixture.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/sprite.h"
#include "engine/scene/scene_object.h"
#include "resources/asset_bundle_loader.h"
#include "resources/resource_manager.h"
#include "script/environment.h"
#include "script/lua_error.h"

namespace {

using Vesperin::AssetBundleLoader;
using Vesperin::ResourceManager;

// Fixture for running Lua snippets against a live manager. SetUp builds the manager component
// first and then the environment that exposes it, and TearDown drops the environment before the
// base fixture is taken down, so script values go away while the engine side is still standing.
class ResourcesLuaTest : public res_test::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    // This is a global switch, not one per test, so TearDown must turn it back on or later tests
    // in the same process would run with stderr logging off.
    engine::Log::SetStderrEnabled(false);
    rm_ = engine::SceneObject::Create("ResourceManager")->AddComponent<ResourceManager>();
    env_ = std::make_unique<script::Environment>();
    // Scripts get two routes to the manager: this global instance, called with a colon, and the
    // class table Vesperin.ResourceManager, whose static forms are called with a dot.
    env_->SetGlobal("ResourceManager", *rm_);
    // The trailing slash lets snippets write DIR .. "pack.ab" directly.
    env_->SetGlobal("DIR", dir_.string() + "/");
  }
  void TearDown() override {
    env_.reset();
    engine::Log::SetStderrEnabled(true);
    Fixture::TearDown();
  }

  // A Lua error leaves here as a script::LuaError exception and ends the test. Use ErrorOf where
  // the error is expected.
  void Run(const std::string& code) { env_->DoString(code, "test"); }
  template <class T>
  T Eval(const std::string& expr) {
    // The text is prefixed with "return ", so it must be an expression. Statements have to be
    // wrapped in a function that is called on the spot, as several tests below do.
    auto results = env_->DoString("return " + expr, "test");
    // An expression may yield no values at all, for example a call to a function that returns
    // nothing. A default Value is converted then, instead of reading the front of an empty list.
    return results.empty() ? script::Value().As<T>() : results.front().As<T>();
  }
  // Returns the message of the Lua error the code raises, or an empty string if it raises none. An
  // error without text is reported as "(empty message)" so that the two cases stay apart.
  std::string ErrorOf(const std::string& code) {
    try {
      env_->DoString(code, "test");
    } catch (const script::LuaError& e) {
      return e.Message().empty() ? "(empty message)" : e.Message();
    }
    return "";
  }
  // Frames until the Lua expression is true (the opens finish on the thread pool).
  bool StepUntilLua(const std::string& expr) {
    // The expression is evaluated afresh for each check, so it has to be valid before the callback
    // has run. Comparing a still unset global with nil, as in "kept ~= nil", meets that.
    return StepUntil([&] { return Eval<bool>(expr); });
  }

  // pack.ab: a sprite, a text and a material; later.ab replaces the sprite.
  void WriteBundles() {
    // The four names differ once their extensions are cut, so each gets its own key in the
    // manager's index. The atlas refers to its sprite by the full entry name.
    MakeBundle("pack.ab",
               {{"assets/abs/ui/icon.png", res_test::Png(2, 2)},
                {"assets/abs/ui/title.txt", engine::ToBytes("from pack")},
                {"assets/abs/ui/glow.material", engine::ToBytes(R"({"shader": "UI/Glow"})")},
                {"assets/abs/ui/main.atlas", engine::ToBytes(R"({"sprites": ["assets/abs/ui/icon.png"]})")}});
    // The side of 4 against 2 in pack.ab lets a test tell from the width alone which bundle
    // answered.
    MakeBundle("later.ab", {{"assets/abs/ui/icon.png", res_test::Png(4, 4)}});
    // This file exists but cannot be opened as a bundle, which separates the code -3 from the -1
    // of a missing file.
    WriteText(dir_ / "junk.ab", "not a bundle");
  }

  // Not deleted here: the component belongs to the scene object created in SetUp.
  ResourceManager* rm_ = nullptr;
  std::unique_ptr<script::Environment> env_;
};

// Checks the result codes as scripts receive them, for synchronous and asynchronous adds. The same
// duplicate file gives 0 in one form and -2 in the other.
TEST_F(ResourcesLuaTest, SearchFileResultCodes) {
  WriteBundles();
  // The callbacks run inside the synchronous calls, so the codes table is complete when Run
  // returns and no frame is needed.
  Run(R"(
    codes = {}
    local function add(key, file) ResourceManager:AddSearchFileSync(DIR .. file, function(c) codes[key] = c end) end
    add("first", "pack.ab")
    add("again", "pack.ab")
    add("missing", "none.ab")
    add("junk", "junk.ab")
    -- the static form and a left-out callback
    Vesperin.ResourceManager.AddSearchFileSync(DIR .. "later.ab")
  )");
  EXPECT_EQ(Eval<int>("codes.first"), 0);
  EXPECT_EQ(Eval<int>("codes.again"), 0) << "a repeated synchronous add reports 0";
  EXPECT_EQ(Eval<int>("codes.missing"), -1);
  EXPECT_EQ(Eval<int>("codes.junk"), -3);
  // Only pack.ab and later.ab count: the repeated add makes no second entry, and the missing and
  // junk files make none.
  EXPECT_EQ(Eval<int>("#Vesperin.ResourceManager.SearchFiles()"), 2);
  EXPECT_EQ(Eval<int>("Vesperin.ResourceManager.kAlreadyLoaded"), -2);

  // The asynchronous form: progress while the open runs, then the code; -2 and -1 at once.
  Run(R"(
    async = {}
    ResourceManager:AddSearchFile(DIR .. "pack.ab", function(c) async.again = c end)
    ResourceManager:AddSearchFile(DIR .. "none.ab", function(c) async.missing = c end)
  )");
  EXPECT_EQ(Eval<int>("async.again"), -2);
  EXPECT_EQ(Eval<int>("async.missing"), -1);
  // A file not opened before is needed here, since a known one would be answered at once with -2
  // and never show a pending open.
  MakeBundle("third.ab", {{"assets/abs/x/y.txt", engine::ToBytes("y")}});
  Run(R"(
    progress = {}
    ResourceManager:AddSearchFile(DIR .. "third.ab", function(c) async.third = c end,
                                  function(p) progress[#progress + 1] = p end)
  )");
  EXPECT_TRUE(Eval<bool>("async.third == nil")) << "an open from disk finishes on a later frame";
  ASSERT_TRUE(StepUntilLua("async.third ~= nil"));
  EXPECT_EQ(Eval<int>("async.third"), 0);
  EXPECT_GE(Eval<int>("#progress"), 1);
  EXPECT_TRUE(Eval<bool>(
      "(function() for _, p in ipairs(progress) do if p < 0 or p > 1 then return false end end return true end)()"));
  // The 5 stands where the callback belongs. The colon call also passes the manager itself, yet
  // the message says #2, so self is not counted in argument numbers.
  EXPECT_EQ(
      ErrorOf("ResourceManager:AddSearchFileSync(DIR .. 'pack.ab', 5)").find("bad argument #2") != std::string::npos,
      true);
}

// Loads one asset of each kind and three that must fail, recording for each the object, the number
// of arguments and the number of calls.
TEST_F(ResourcesLuaTest, TypedLoadsCallBackOnceWithTheObjectOrNil) {
  WriteBundles();
  // The wrapper returns its local r right after the call, which works only because the synchronous
  // add calls back before it returns.
  ASSERT_EQ(Eval<int>("(function() local r; ResourceManager:AddSearchFileSync(DIR .. 'pack.ab', function(c) r = c end) "
                      "return r end)()"),
            0);
  // The helper stores the string "nil" for a missing object, because assigning nil would just
  // leave the field out of the table. It copies the call count after the load returns, so a
  // callback that came later would leave the count at 0. select("#", ...) counts passed arguments
  // even when they are nil.
  Run(R"(
    got = {}
    local function load(fn, path, key)
      local calls = 0
      ResourceManager[fn](ResourceManager, path, function(...)
        local obj = ...
        calls = calls + 1
        got[key] = obj == nil and "nil" or obj
        got[key .. "#"] = select("#", ...)
      end)
      got[key .. "calls"] = calls
    end
    load("LoadSprite", "ABs/UI/icon", "sprite")
    load("LoadTextAsset", "ABs/UI/title", "text")
    load("LoadMaterial", "ABs/UI/glow", "material")
    load("LoadSpriteAtlas", "ABs/UI/main", "atlas")
    load("LoadAudioClip", "ABs/UI/title", "clip")          -- a text is no audio clip
    load("LoadTextAsset", "ABs/UI/title.txt", "withExt")   -- the extension does not match
    load("LoadObject", "ABs/UI/nothing", "nothing")
  )");
  for (const char* key : {"sprite", "text", "material", "atlas", "clip", "withExt", "nothing"}) {
    EXPECT_EQ(Eval<int>(std::string("got['") + key + "calls']"), 1) << key << " calls back once, before returning";
  }
  EXPECT_EQ(Eval<std::string>("tostring(got.sprite)"), "Engine.Sprite (icon)");
  EXPECT_EQ(Eval<int>("got.sprite.texture.width"), 2);
  EXPECT_EQ(Eval<std::string>("got.text.text"), "from pack");
  EXPECT_EQ(Eval<std::string>("got.material.shader"), "UI/Glow");
  EXPECT_EQ(Eval<int>("got.atlas.spriteCount"), 1);
  // The atlas finds its sprite by the short name, without folder or extension, although the atlas
  // entry lists the full one.
  EXPECT_EQ(Eval<int>("got.atlas:GetSprite('icon').texture.width"), 2);
  // Three different failures end alike: the wrong kind, a path with an extension and an unknown
  // name. For withExt the key becomes assets/abs/ui/title.txt, while the index holds
  // assets/abs/ui/title.
  for (const char* key : {"clip", "withExt", "nothing"}) {
    EXPECT_EQ(Eval<std::string>(std::string("got['") + key + "']"), "nil") << key;
  }
  EXPECT_EQ(Eval<int>("got['clip#']"), 1) << "a failed load passes one nil argument";

  // The static form, a nil function, and the kind-named generic loads.
  Run("Vesperin.ResourceManager.LoadTexture2D('ABs/UI/title', nil)");
  // Despite the name, LoadAssetAsync has to call back before it returns: otherwise obj would still
  // be nil and reading obj.text would raise.
  EXPECT_TRUE(Eval<bool>(R"((function()
      local obj
      Vesperin.ResourceManager.LoadAssetAsync("ABs/UI/title", "Engine.TextAsset", function(o) obj = o end)
      return obj.text == "from pack"
    end)())"));
  // Starting from false makes the check meaningful, since false == nil is not true in Lua. Only a
  // callback that passes nil can turn the result to true.
  EXPECT_TRUE(Eval<bool>(R"((function()
      local obj = false
      ResourceManager:LoadObject("ABs/UI/nothing", "Sprite", function(o) obj = o end)
      return obj == nil
    end)())"));
  // The kind is misspelt on purpose. An unknown kind raises an error, unlike a failed load, which
  // calls back with nil.
  EXPECT_NE(ErrorOf("ResourceManager:LoadObject('ABs/UI/icon', 'Spirte', nil)").find("unknown asset kind 'Spirte'"),
            std::string::npos);

  // An error raised by the callback reaches the caller as a Lua error.
  EXPECT_NE(ErrorOf("ResourceManager:LoadSprite('ABs/UI/icon', function() error('boom') end)").find("boom"),
            std::string::npos);
}

// Follows one key through its possible sources: the later bundle, the built-in resources and,
// after everything is unloaded, nothing.
TEST_F(ResourcesLuaTest, LaterSearchFileReplacesAndBuiltinsAnswerTheRest) {
  WriteBundles();
  // The sides 2, 4, 6 and 8 belong to pack.ab, later.ab, the built-in star and the built-in icon,
  // so each width names its source.
  Write(dir_ / "builtin/ABs/UI/star.png", res_test::Png(6, 6));
  Write(dir_ / "builtin/ABs/UI/icon.png", res_test::Png(8, 8));
  engine::BuiltinResources::SetRoot((dir_ / "builtin").string());
  // The order of the loads matters. Loading the icon as a sprite first makes its index entry hold
  // a sprite, and the texture request for the same key then no longer matches and goes to the
  // built-ins.
  Run(R"(
    ResourceManager:AddSearchFileSync(DIR .. "pack.ab")
    ResourceManager:AddSearchFileSync(DIR .. "later.ab")
    local function width(fn, path)
      local w = "nil"
      ResourceManager[fn](ResourceManager, path, function(o)
        if o then w = (fn == "LoadSprite") and o.texture.width or o.width end
      end)
      return w
    end
    w = {
      icon = width("LoadSprite", "ABs/UI/icon"),         -- later.ab replaced pack.ab's
      star = width("LoadSprite", "ABs/UI/star"),         -- only the built-ins hold it
      iconTex = width("LoadTexture2D", "ABs/UI/icon"),   -- the entry holds a sprite: built-ins
    }
    entry = ResourceManager:Index()["assets/abs/ui/icon"]
  )");
  EXPECT_EQ(Eval<int>("w.icon"), 4);
  EXPECT_EQ(Eval<int>("w.star"), 6);
  EXPECT_EQ(Eval<int>("w.iconTex"), 8);
  EXPECT_EQ(Logged("[ResourceManager] replace res: assets/abs/ui/icon.png => assets/abs/ui/icon.png",
                   engine::LogType::Warning),
            1u);
  EXPECT_EQ(Eval<std::string>("entry.fullname"), "assets/abs/ui/icon.png");
  EXPECT_TRUE(Eval<bool>("entry.isAlive and entry.assetBundle == ResourceManager:GetLoadedBundle(DIR .. 'later.ab')"));

  // Dropping the later file leaves the key to nobody: the built-ins answer.
  Run(R"(
    ResourceManager:UnloadBundleResoruce(DIR .. "later.ab", true)
    ResourceManager:LoadSprite("ABs/UI/icon", function(s) afterDrop = s.texture.width end)
    ResourceManager:UnloadAll(true)
    ResourceManager:LoadTextAsset("ABs/UI/title", function(t) afterAll = t == nil end)
  )");
  // The answer is 8 and not 2: pack.ab is still a search file, but later.ab had taken over its
  // entry, and dropping later.ab does not bring the earlier one back.
  EXPECT_EQ(Eval<int>("afterDrop"), 8);
  // No built-in title exists, so once the bundles are gone the request ends with nil.
  EXPECT_TRUE(Eval<bool>("afterAll"));
  EXPECT_TRUE(Eval<bool>("ResourceManager:GetLoadedBundle(DIR .. 'pack.ab') == nil"));
}

TEST_F(ResourcesLuaTest, ManagerFieldsAndKeys) {
  EXPECT_FALSE(Eval<bool>("ResourceManager.IsReady"));
  Run("ResourceManager.IsReady = true");
  // Read from the C++ member, so the script's assignment reached the component itself and not a
  // copy.
  EXPECT_TRUE(rm_->IsReady);
  EXPECT_EQ(Eval<int>("#ResourceManager.exts"), 29);
  // Lua counts from 1, so this is exts[2] on the C++ side.
  EXPECT_EQ(Eval<std::string>("ResourceManager.exts[3]"), "gif");
  // The list is changed in Lua and then assigned back as a whole. The check reads the C++ vector,
  // which covers the conversion in both directions.
  Run("local e = ResourceManager.exts; e[#e + 1] = '.webp'; ResourceManager.exts = e");
  EXPECT_EQ(rm_->exts.back(), ".webp");
  EXPECT_EQ(Eval<std::string>("Vesperin.ResourceManager.MakeKey('ABs/UI/Icon')"), "assets/abs/ui/icon");
  EXPECT_EQ(Eval<std::string>("ResourceManager:KeyOfAssetName('assets/a/b.png')"), "assets/a/b");
  // With a dot instead of a colon, 'x' lands in the place of self and is refused.
  EXPECT_NE(ErrorOf("ResourceManager.LoadSprite('x', nil)").find("bad self"), std::string::npos)
      << "on the instance the loads are methods";
}

// Checks who keeps a sprite loaded from a local picture alive: after the callback has returned,
// the script's global is what holds it.
TEST_F(ResourcesLuaTest, LocalSpriteOutlivesItsCallback) {
  // Unequal sides make a swap of width and height show up in the height check below.
  Write(dir_ / "pics/p.png", res_test::Png(3, 5));
  Run(R"(
    ResourceManager:LoadLoaclSprite(DIR .. "pics/p.png", function(s) kept = s end)
    ResourceManager:LoadLoaclSprite(DIR .. "pics/none.png", function(...) missingArgs = select("#", ...) end)
  )");
  EXPECT_EQ(Eval<int>("missingArgs"), 0) << "a missing file calls back without arguments";
  ASSERT_TRUE(StepUntilLua("kept ~= nil"));
  // Several frames and a full collection give both sides the chance to drop the sprite. It must
  // survive because the global kept still refers to it.
  for (int i = 0; i < 3; ++i) Frame();
  env_->FullGc();
  EXPECT_FALSE(Eval<bool>("Engine.Object.IsNull(kept)")) << "the script owns the sprite it was given";
  EXPECT_EQ(Eval<int>("kept.rect.height"), 5);
  EXPECT_EQ(Eval<double>("kept.pivot.x"), 0.0);
  // Destroying the sprite does not clear the Lua variable. It still holds a value, which is why
  // scripts have to ask IsNull instead of comparing with nil.
  Run("Engine.Object.DestroyImmediate(kept)");
  EXPECT_TRUE(Eval<bool>("Engine.Object.IsNull(kept)"));
}

// Walks a bundle through the loader: open, repeated open, reading its assets, a batch open, unload
// and reset. The globals L and ab set in the first snippet are used by the later ones, so the
// steps depend on their order.
TEST_F(ResourcesLuaTest, AssetBundleLoaderFromScripts) {
  WriteBundles();
  // A second open of the same path must give the very same bundle, and a failed open must leave
  // nothing in the cache.
  Run(R"(
    L = Vesperin.AssetBundleLoader
    ab = L.LoadFromFile(DIR .. "pack.ab")
    same = L.LoadFromFile(DIR .. "pack.ab") == ab and L.GetCached(DIR .. "pack.ab") == ab
    none = L.LoadFromFile(DIR .. "none.ab") == nil and L.GetCached(DIR .. "none.ab") == nil
    L.LoadFromFileAsync(DIR .. "pack.ab", function(b) atOnce = b == ab end)
  )");
  EXPECT_TRUE(Eval<bool>("same"));
  EXPECT_TRUE(Eval<bool>("none"));
  EXPECT_TRUE(Eval<bool>("atOnce")) << "a registered path calls back before returning";
  // The digest is of the string itself, not of a file with that name, and is written in lower-case
  // hex.
  EXPECT_EQ(Eval<std::string>("L.GetMD5('abc')"), "900150983cd24fb0d6963f7d28e17f72");

  // Engine.AssetBundle.
  EXPECT_EQ(Eval<std::string>("table.concat(ab:GetAllAssetNames(), ',')"),
            "assets/abs/ui/icon.png,assets/abs/ui/title.txt,assets/abs/ui/glow.material,assets/abs/ui/main.atlas");
  // Contains ignores case but needs the extension, the reverse of the manager's keys, which have
  // none.
  EXPECT_TRUE(Eval<bool>("ab:Contains('Assets/ABs/UI/Title.txt') and not ab:Contains('assets/abs/ui/title')"));
  // One picture entry can be read as several kinds. Without a kind it comes as a texture, and
  // asking for TextAsset on the next lines gives a text asset from the same entry.
  EXPECT_EQ(Eval<std::string>("ab:LoadAsset('assets/abs/ui/icon.png', 'Texture2D').typeName"), "Engine.Texture2D");
  EXPECT_EQ(Eval<std::string>("ab:LoadAsset('assets/abs/ui/icon.png').typeName"), "Engine.Texture2D");
  EXPECT_EQ(Eval<std::string>("ab:LoadAsset('assets/abs/ui/icon.png', 'TextAsset').typeName"), "Engine.TextAsset");
  EXPECT_TRUE(Eval<bool>("ab:LoadAsset('assets/abs/ui/title.txt', 'AudioClip') == nil"));
  // Only the picture counts as a sprite; the text, the material and the atlas are left out.
  EXPECT_EQ(Eval<int>("#ab:LoadAllAssets('Sprite')"), 1);

  // Several at once: one callback, slots in the order of the paths, nil for what did not open.
  Run(R"(
    L.LoadFromFilesAsync({DIR .. "later.ab", DIR .. "none.ab", DIR .. "pack.ab"}, function(list, n)
      result = { n = n, first = list[1] ~= nil, second = list[2] == nil, third = list[3] == ab }
    end)
  )");
  ASSERT_TRUE(StepUntilLua("result ~= nil"));
  // The count is that of the paths, including the one that failed. It is passed separately because
  // the list has a hole at slot 2, where Lua's length operator is not reliable.
  EXPECT_EQ(Eval<int>("result.n"), 3);
  EXPECT_TRUE(Eval<bool>("result.first and result.second and result.third"));
  // later.ab and pack.ab are registered; the failed none.ab is not.
  EXPECT_EQ(Eval<int>("#L.RegisteredNames()"), 2);

  // Unload: the bundle and, with true, what it loaded read as destroyed.
  Run(R"(
    tex = ab:LoadAsset("assets/abs/ui/icon.png", "Texture2D")
    L.Unload(DIR .. "pack.ab", true)
    L.Unload(DIR .. "never.ab", true)
  )");
  // The globals ab and tex still hold values, but both objects read as destroyed. Unloading
  // never.ab, which was never opened, raised no error.
  EXPECT_TRUE(Eval<bool>("Engine.Object.IsNull(ab) and Engine.Object.IsNull(tex)"));
  EXPECT_TRUE(Eval<bool>("L.GetCached(DIR .. 'pack.ab') == nil"));
  Run("L.Reset(true)");
  // later.ab was still registered until the reset.
  EXPECT_EQ(Eval<int>("#L.RegisteredNames()"), 0);
}

TEST_F(ResourcesLuaTest, AsyncOpenReportsProgressThenTheBundle) {
  // Large enough that the open takes more than one progress step.
  std::vector<Vesperin::BundleEntry> entries;
  for (int i = 0; i < 200; ++i) entries.push_back({"assets/abs/n/" + std::to_string(i) + ".txt", engine::ToBytes("x")});
  MakeBundle("many.ab", entries);
  Run(R"(
    seen = {}
    Vesperin.AssetBundleLoader.LoadFromFileAsync(DIR .. "many.ab", function(b) opened = b end,
      function(p) seen[#seen + 1] = p end)
    Vesperin.AssetBundleLoader.LoadFromFileAsync(DIR .. "none.ab", function(b) failed = (b == nil) end)
  )");
  // The second callback stores a boolean, so failed leaves nil whatever the outcome, and the wait
  // covers both opens.
  ASSERT_TRUE(StepUntilLua("opened ~= nil and failed ~= nil"));
  EXPECT_TRUE(Eval<bool>("failed"));
  EXPECT_EQ(Eval<int>("#opened:GetAllAssetNames()"), 200);
  EXPECT_GE(Eval<int>("#seen"), 1);
  // The count is taken before one further frame, so a progress callback that kept running would
  // raise it.
  const int ticks = Eval<int>("#seen");
  Frame();
  EXPECT_EQ(Eval<int>("#seen"), ticks) << "the progress tick ends with the open";
}

// The uncached entry read the script pack reader relies on.
TEST_F(ResourcesLuaTest, ReadEntryCachesNothing) {
  auto ab = engine::AssetBundle::LoadFromFile(
      MakeBundle("raw.ab", {{"assets/a/Note.txt", engine::ToBytes("hello")}, {"assets/a/p.png", res_test::Png(1, 1)}}));
  ASSERT_TRUE(ab);
  // Stored as assets/a/Note.txt and asked for with other capitals: the lookup ignores case in both
  // the folder and the file name.
  auto first = ab->ReadEntry("ASSETS/A/note.txt");
  ASSERT_TRUE(first);
  EXPECT_EQ(engine::ToText(*first), "hello");
  EXPECT_EQ(engine::BuiltinResources::LoadedCount(), 0u);
  auto text = ab->LoadAsset<engine::TextAsset>("assets/a/note.txt");
  ASSERT_TRUE(text);
  auto again = ab->ReadEntry("assets/a/note.txt");
  ASSERT_TRUE(again);
  // Both buffers are alive at this point, so different addresses prove separate storage.
  EXPECT_NE(again->data(), text->GetBytes().data()) << "a fresh copy, not the loaded asset's bytes";
  EXPECT_EQ(ab->ReadEntry("assets/a/p.png")->size(), res_test::Png(1, 1).size()) << "raw bytes of any entry";
  EXPECT_FALSE(ab->ReadEntry("assets/a/missing.txt"));
  EXPECT_FALSE(ab->ReadEntry("manifest.json"));
  // The test still holds the bundle pointer, so calling ReadEntry after the unload is valid and
  // simply finds nothing.
  ab->Unload(true);
  EXPECT_FALSE(ab->ReadEntry("assets/a/note.txt")) << "nothing once unloaded";
}

}  // namespace
