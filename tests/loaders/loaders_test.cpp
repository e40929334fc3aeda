#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <typeinfo>

#include "engine/assets/asset_test_util.h"
#include "engine/data/json.h"
#include "loaders/editor_loader.h"
#include "loaders/loader.h"
#include "loaders/webgl_loader.h"
#include "loaders/windows_loader.h"
#include "loaders_fixture.h"
#include "security/player_prefs.h"
#include "support/log_recorder.h"
#include "support/lua_test.h"

namespace {

using loaders_test::Encrypt;
using loaders_test::Record;
using Vesperin::LuaSourceFile;
using Vesperin::MobileLoader;
namespace fs = std::filesystem;

// ---------------------------------------------------------------- records and names

TEST(LuaSourceFileTest, JsonMembersInOrderWithBase64Code) {
  LuaSourceFile r = Record("framework/init.lua", "print(1)");
  EXPECT_EQ(r.ToString(), R"({"code":"cHJpbnQoMSk=","OutFile":"framework/init.lua","State":0})");
  LuaSourceFile back = LuaSourceFile::FromJson(r.ToString());
  EXPECT_EQ(back.code, r.code);
  EXPECT_EQ(back.OutFile, r.OutFile);
  EXPECT_EQ(back.State, 0);
  EXPECT_EQ(LuaSourceFile::FromJson(R"({"OutFile":"a.lua","code":""})").State, 0) << "State defaults to plain";
  EXPECT_EQ(LuaSourceFile::FromJson(R"({"code":"","OutFile":"a.lua","State":1})").State, 1);
}

TEST(LuaSourceFileTest, MalformedRecordsThrowJsonError) {
  const char* cases[] = {
      "",
      "not json",
      "[1,2]",
      R"("text")",
      R"({"OutFile":"a.lua"})",
      R"({"code":"cHJpbnQoMSk="})",
      R"({"code":"***","OutFile":"a.lua"})",
      R"({"code":[112,114],"OutFile":"a.lua"})",
      R"({"code":"","OutFile":7})",
      R"({"code":"","OutFile":"a.lua","State":2.5})",
      R"({"code":"","OutFile":"a.lua","State":"1"})",
      R"({"code":"","OutFile":"a.lua","State":4294967296})",
      R"({"code":"","OutFile":"a.lua"} trailing)",
  };
  for (const char* json : cases) {
    EXPECT_THROW((void)LuaSourceFile::FromJson(json), engine::JsonError) << json;
  }
}

TEST(LuaSourceFileTest, CanonicalShortcutAgreesWithTheFullParser) {
  const char* cases[] = {
      R"({"code":"cmV0dXJu","OutFile":"a/b.lua","State":1})",
      R"({"code":"","OutFile":"a.lua","State":-5})",
      R"({"code":"cmV0dXJu","OutFile":"\u0061.lua","State":0})",
      R"( {"code":"cmV0dXJu","OutFile":"a.lua","State":0} )",
      R"({"code":"cmV0dXJu","OutFile":"ü.lua","State":0})",
      R"({"code":"cmV0dXJu","OutFile":"a.lua","State":01})",
      R"({"code":"cmV0dX","OutFile":"a.lua","State":0})",
      R"({"code":"cmV0dXJu","OutFile":"a.lua","State":2147483648})",
      R"({"code":"cmV0dXJu","OutFile":"a.lua","State":-2147483648})",
  };
  for (const char* json : cases) {
    std::optional<LuaSourceFile> fast, full;
    try {
      fast = LuaSourceFile::FromJson(json);
    } catch (const engine::JsonError&) {
    }
    try {
      full = LuaSourceFile::FromJsonTree(json);
    } catch (const engine::JsonError&) {
    }
    ASSERT_EQ(fast.has_value(), full.has_value()) << json;
    if (!fast) continue;
    EXPECT_EQ(fast->code, full->code) << json;
    EXPECT_EQ(fast->OutFile, full->OutFile) << json;
    EXPECT_EQ(fast->State, full->State) << json;
  }
}

TEST(ModuleNamesTest, FilingLookupAndSafety) {
  struct Case {
    const char* outFile;
    const char* module;
  } filed[] = {
      {"framework/init.lua", "framework.init"},
      {"framework//init.lua", "framework.init"},
      {"main.lua", "main"},
      {"a/b.lua.lua", "a.b.lua"},
      {"x.luac", "x.luac"},
      {"ui/Main.LUA", "ui.Main.LUA"},
  };
  for (const auto& c : filed) EXPECT_EQ(Vesperin::ModuleNameOf(c.outFile), c.module) << c.outFile;
  EXPECT_EQ(Vesperin::LookupNameOf("framework/init"), "framework.init");
  EXPECT_EQ(Vesperin::LookupNameOf("framework.init"), "framework.init");

  for (std::string ok : {"framework.init", "framework/init", "a_b-c", "x"}) {
    EXPECT_TRUE(Vesperin::IsSafeModuleName(ok)) << ok;
  }
  for (std::string bad : {std::string(""), std::string("/etc/passwd"), std::string("../x"), std::string("a..b"),
                          std::string("a\\b"), std::string("a\0b", 3), std::string("..")}) {
    EXPECT_FALSE(Vesperin::IsSafeModuleName(bad)) << bad;
  }
  for (std::string ok : {"a.lua", "a//b.lua", "ui/main.lua"}) EXPECT_TRUE(Vesperin::IsSafeOutFile(ok)) << ok;
  for (std::string bad : {"", "/abs.lua", "../x.lua", "a/./b.lua", "a\\b.lua", "dir/", ".lua", "a..b.lua"}) {
    EXPECT_FALSE(Vesperin::IsSafeOutFile(bad)) << bad;
  }
}

TEST(RecordCodeTest, EncryptedCodeSurvivesTheUtf8RoundTrip) {
  const std::string sources[] = {"print('hi')", "return '大奖 jackpot ✓'", "", std::string(16, 'x'),
                                 std::string("\xff\xfe binary", 9)};
  for (const auto& source : sources) {
    const engine::Bytes code = Vesperin::EncryptRecordCode(engine::AsSpan(source));
    EXPECT_EQ(Vesperin::Utf8RoundTrip(code), code) << "the stored form is UTF-8 text";
    EXPECT_EQ(engine::ToText(Vesperin::DecryptRecordCode(code)), source);
  }
  // Why not the raw ciphertext: it is almost never valid UTF-8 and would be damaged.
  const auto raw = *AESHelper::Encrypt(Vesperin::GameConf::EncryptPassword(), engine::AsSpan(std::string(64, 'a')));
  EXPECT_NE(Vesperin::Utf8RoundTrip(raw), raw);
  // Code that is neither gives back its round-tripped bytes.
  EXPECT_EQ(engine::ToText(Vesperin::DecryptRecordCode(engine::AsSpan("plain text"))), "plain text");
  EXPECT_EQ(Vesperin::Utf8RoundTrip(engine::AsSpan("a\xc3(b")), engine::ToBytes("a\xef\xbf\xbd(b"));
}

// Base64 of whole blocks that do not decrypt under the pack key (a record from another key, or
// damaged): the record's text comes back unchanged after one error line, as it always did.
TEST(RecordCodeTest, CodeThatDoesNotDecryptComesBackAsItIs) {
  const std::string otherKey(32, 'k');
  const auto foreign = *AESHelper::Encrypt(otherKey, engine::AsSpan(std::string("return 1")));
  for (const std::string& code :
       {engine::Base64Encode(foreign), engine::Base64Encode(engine::Bytes(32, 0x41)), std::string("AAAA")}) {
    test_support::LogRecorder log(test_support::LogRecorder::kQuiet);
    EXPECT_EQ(engine::ToText(Vesperin::DecryptRecordCode(engine::AsSpan(code))), code);
    ASSERT_EQ(log.Errors().size(), 1u) << code;
    EXPECT_NE(log.Errors()[0].find("[AESHelper] Decrpyt failed"), std::string::npos);
  }
}

// ---------------------------------------------------------------- the mobile loader

class MobileLoaderTest : public loaders_test::LoaderFixture {
 protected:
  engine::Bytes Pack(const std::vector<LuaSourceFile>& records) { return Vesperin::BuildScriptPack(records); }
  void Restart() { engine::Prefs::Open((dir_ / "prefs.json").string()); }
};

TEST_F(MobileLoaderTest, InstallStatesAcrossRuns) {
  const engine::Bytes v1 = Pack({Record("framework/init.lua", "return 'v1'")});
  ShipBuiltinPack(v1);
  {
    // Fresh install.
    MobileLoader loader;
    EXPECT_EQ(LoadText(loader, "framework.init"), "return 'v1'");
    EXPECT_EQ(Read(PackPath()), v1);
    EXPECT_EQ(Vesperin::PlayerPrefs::GetString("__s_version__"), "1.0.0");
    EXPECT_EQ(Logged("[MobileLoader] loadFile filepath: " + PackPath(), engine::LogType::Log), 1u);
    EXPECT_EQ(Logged("[MobileLoader] loadFile data: " + std::to_string(v1.size()), engine::LogType::Log), 1u);
    EXPECT_EQ(LoggedAny("s pack exist."), 0u);
  }
  {
    // The updater replaced the pack; the same version starts again and keeps it.
    InstallPack(Pack({Record("framework/init.lua", "return 'downloaded'")}));
    const engine::Bytes downloaded = Read(PackPath());
    Restart();
    ClearLogs();
    MobileLoader loader;
    EXPECT_EQ(LoadText(loader, "framework.init"), "return 'downloaded'");
    EXPECT_EQ(Logged("s pack exist.", engine::LogType::Log), 1u);
    EXPECT_EQ(Read(PackPath()), downloaded);
  }
  {
    // An application update: the downloaded pack of the old version goes.
    const engine::Bytes v2 = Pack({Record("framework/init.lua", "return 'v2'")});
    ShipBuiltinPack(v2);
    engine::Application::SetVersion("2.0.0");
    Restart();
    ClearLogs();
    MobileLoader loader;
    EXPECT_EQ(LoadText(loader, "framework.init"), "return 'v2'");
    EXPECT_EQ(Logged("Detected old S pack", engine::LogType::Log), 1u);
    EXPECT_EQ(Read(PackPath()), v2);
    Restart();
    EXPECT_EQ(Vesperin::PlayerPrefs::GetString("__s_version__"), "2.0.0");
  }
}

TEST_F(MobileLoaderTest, NoPackAtAllServesLooseFilesOnly) {
  Loose("game/main", "return 'disk'");
  MobileLoader loader;
  EXPECT_EQ(LoadText(loader, "game.main"), "return 'disk'");
  EXPECT_FALSE(LoadText(loader, "game.none"));
  EXPECT_FALSE(fs::exists(PackPath()));
  EXPECT_FALSE(Vesperin::PlayerPrefs::HasKey("__s_version__"));
}

TEST_F(MobileLoaderTest, PackBeforeLooseFilesAndBothNameSpellings) {
  InstallPack(Pack({Record("framework/init.lua", "return 'pack'")}));
  Loose("framework/init", "return 'disk'");
  const std::string diskOnly = Loose("ui/main", "return 'ui'");
  MobileLoader loader;
  EXPECT_EQ(LoadText(loader, "framework/init"), "return 'pack'");
  EXPECT_EQ(LoadText(loader, "framework.init"), "return 'pack'");
  EXPECT_EQ(LoggedAny("Try load: "), 0u);

  std::string name = "ui.main";
  auto bytes = loader.Load(name);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(engine::ToText(*bytes), "return 'ui'");
  EXPECT_EQ(name, "ui/main") << "the chunk name is the rewritten one";
  EXPECT_EQ(Logged("Try load: " + diskOnly, engine::LogType::Log), 1u);
  EXPECT_FALSE(LoadText(loader, "ui.nothing"));
}

TEST_F(MobileLoaderTest, LaterRecordWinsForOneModuleName) {
  InstallPack(Pack({Record("a//b.lua", "return 'first'"), Record("a/b.lua", "return 'second'"),
                    Record("c/d.lua", "return 'd1'"), Record("c//d.lua", "return 'd2'")}));
  MobileLoader loader;
  EXPECT_EQ(LoadText(loader, "a.b"), "return 'second'");
  EXPECT_EQ(LoadText(loader, "c.d"), "return 'd2'");
  EXPECT_EQ(loader.Records().size(), 2u);
  EXPECT_EQ(Logged("[MobileLoader] replace record: a.b", engine::LogType::Warning), 1u);
}

TEST_F(MobileLoaderTest, EncryptedRecordsAndUnencryptedPacks) {
  // An unencrypted bundle is accepted as the pack too.
  Write(PackPath(),
        Vesperin::BuildScriptBundle({Record("boot.lua", "return '启动'", 1), Record("plain.lua", "return 1")}));
  MobileLoader loader;
  EXPECT_EQ(LoadText(loader, "boot"), "return '启动'");
  EXPECT_EQ(LoadText(loader, "plain"), "return 1");
}

TEST_F(MobileLoaderTest, DamagedPacksAreLoggedAndLooseFilesStillServe) {
  const engine::Bytes bundle = Vesperin::BuildScriptBundle({Record("main.lua", "return 'pack'")});
  const engine::Bytes encrypted = Encrypt(bundle);
  struct Case {
    const char* what;
    engine::Bytes file;
  } cases[] = {
      {"neither encrypted nor a bundle", engine::ToBytes("hello, this is no pack")},
      {"empty", {}},
      {"encrypted pack cut short", engine::Bytes(encrypted.begin(), encrypted.begin() + encrypted.size() / 2)},
      {"truncated archive, encrypted", Encrypt(engine::Bytes(bundle.begin(), bundle.begin() + bundle.size() / 2))},
      {"truncated archive", engine::Bytes(bundle.begin(), bundle.end() - 10)},
  };
  Loose("other", "return 'disk'");
  for (const auto& c : cases) {
    InstallPack(c.file);
    ClearLogs();
    MobileLoader loader;
    EXPECT_EQ(LoadText(loader, "other"), "return 'disk'") << c.what;
    EXPECT_FALSE(LoadText(loader, "main")) << c.what;
    EXPECT_TRUE(loader.Records().empty()) << c.what;
    EXPECT_GE(Logged("[MobileLoader] loadFile " + PackPath(), engine::LogType::Error), 1u) << c.what;
  }
}

// A damaged record ends the reading: the records before it stay, those after it are not read.
TEST_F(MobileLoaderTest, ReadingEndsAtTheFirstDamagedRecord) {
  const LuaSourceFile good = Record("good.lua", "return 'good'");
  const LuaSourceFile tail = Record("tail.lua", "return 'tail'");
  const struct {
    const char* what;
    assets_test::Entry damaged;
  } cases[] = {
      {"not JSON", assets_test::Text("r/1.txt", "{not json")},
      {"no code", assets_test::Text("r/1.txt", R"({"OutFile":"nocode.lua"})")},
      {"no OutFile", assets_test::Text("r/1.txt", R"({"code":"cmV0dXJu"})")},
      {"OutFile not a string", assets_test::Text("r/1.txt", R"({"code":"cmV0dXJu","OutFile":7})")},
  };
  for (const auto& c : cases) {
    ClearLogs();
    InstallPack(Encrypt(assets_test::Zip(
        {assets_test::Text("r/0.txt", good.ToString()), c.damaged, assets_test::Text("r/2.txt", tail.ToString())})));
    MobileLoader loader;
    EXPECT_EQ(LoadText(loader, "good"), "return 'good'") << c.what;
    EXPECT_FALSE(LoadText(loader, "tail")) << c.what;
    EXPECT_EQ(loader.Records().size(), 1u) << c.what;
    EXPECT_EQ(Logged("[MobileLoader] loadFile record ", engine::LogType::Error), 1u) << c.what;
  }
}

// A record that no safe request could reach is refused, and the rest of the pack still loads.
TEST_F(MobileLoaderTest, RecordsOutsideTheScriptFolderAreSkipped) {
  InstallPack(Encrypt(assets_test::Zip({
      assets_test::Text("r/0.txt", Record("good.lua", "return 'good'").ToString()),
      assets_test::Text("r/1.txt", Record("../escape.lua", "return 'x'").ToString()),
      assets_test::Text("r/2.txt", Record("/abs.lua", "return 'x'").ToString()),
      assets_test::Text("r/3.txt", Record("tail.lua", "return 'tail'").ToString()),
  })));
  MobileLoader loader;
  EXPECT_EQ(LoadText(loader, "good"), "return 'good'");
  EXPECT_EQ(LoadText(loader, "tail"), "return 'tail'");
  EXPECT_EQ(loader.Records().size(), 2u);
  EXPECT_EQ(Logged("refused OutFile", engine::LogType::Error), 2u);
}

TEST_F(MobileLoaderTest, LargePacksReadInBatchesFileEveryRecord) {
  // Sources that do not compress, so the decrypted pack is well above the batching threshold.
  uint32_t seed = 12345;
  auto noise = [&seed](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      s += static_cast<char>('!' + (seed >> 16) % 90);
    }
    return s;
  };
  std::vector<LuaSourceFile> records;
  std::vector<std::string> expected;
  for (int i = 0; i < 400; ++i) {
    expected.push_back("return [[" + noise(2048) + "]]");
    records.push_back(Record("mods/m" + std::to_string(i) + ".lua", expected.back(), i % 3 == 0 ? 1 : 0));
  }
  records.push_back(Record("mods/m5.lua", "return 'replaced in a later batch'"));
  std::vector<assets_test::Entry> entries;
  for (size_t i = 0; i < records.size(); ++i) {
    entries.push_back(assets_test::Text("r/" + std::to_string(1000 + i) + ".txt", records[i].ToString()));
  }
  // A damaged record after the last one: everything before it is kept.
  entries.push_back(assets_test::Text("r/bad.txt", "{broken"));
  const engine::Bytes bundle = assets_test::Zip(entries);
  ASSERT_GT(bundle.size(), 512u * 1024u);
  InstallPack(Encrypt(bundle));
  MobileLoader loader;
  EXPECT_EQ(LoadText(loader, "mods.m5"), "return 'replaced in a later batch'");
  for (int i = 0; i < 400; ++i) {
    if (i == 5) continue;
    ASSERT_EQ(LoadText(loader, "mods.m" + std::to_string(i)), expected[static_cast<size_t>(i)]) << i;
  }
  EXPECT_EQ(loader.Records().size(), 400u);
  EXPECT_EQ(Logged("[MobileLoader] loadFile record r/bad.txt", engine::LogType::Error), 1u);
}

TEST_F(MobileLoaderTest, ReleaseLeavesLooseFilesOnly) {
  InstallPack(Pack({Record("main.lua", "return 'pack'")}));
  MobileLoader loader;
  EXPECT_EQ(LoadText(loader, "main"), "return 'pack'");
  loader.Release();
  EXPECT_TRUE(loader.Records().empty());
  EXPECT_FALSE(LoadText(loader, "main")) << "the pack is not read again";
  Loose("main", "return 'disk'");
  EXPECT_EQ(LoadText(loader, "main"), "return 'disk'");
}

TEST_F(MobileLoaderTest, UnreadableLooseFileIsLoggedAndYieldsNothing) {
  fs::create_directories(Data() / "scripts/dir.lua");
  MobileLoader loader;
  EXPECT_FALSE(LoadText(loader, "dir"));
  EXPECT_EQ(Logged("[MobileLoader] TryLoadByPath ", engine::LogType::Error), 1u);
}

// ---------------------------------------------------------------- every loader

TEST_F(MobileLoaderTest, NamesReachingOutsideTheScriptFolderAreRefused) {
  // Files a lookup outside "scripts/" could reach.
  WriteText(Data() / "secret.lua", "return 'secret'");
  WriteText(dir_ / "app/secret.lua", "return 'secret'");
  const std::string names[] = {"../secret", "/secret", "..\\secret", std::string("secret\0x", 8), "", "a..b"};
  Vesperin::AndroidLoader mobile;
  Vesperin::WindowsLoader windows;
  Vesperin::WebGLLoader webgl;
  Vesperin::EditorLoader editor;
  Vesperin::Loader* all[] = {&mobile, &windows, &webgl, &editor};
  for (Vesperin::Loader* loader : all) {
    for (const auto& name : names) {
      ClearLogs();
      EXPECT_FALSE(LoadText(*loader, name)) << typeid(*loader).name() << " " << name;
      EXPECT_GE(LoggedAny("refused module name outside scripts/"), 1u) << typeid(*loader).name() << " " << name;
    }
  }
}

TEST_F(MobileLoaderTest, CreateFollowsThePlatformName) {
  struct Case {
    const char* platform;
    const char* cls;
  } cases[] = {
      {"Android", "AndroidLoader"},       {"IPhonePlayer", "iOSLoader"},     {"iOS", "iOSLoader"},
      {"WindowsPlayer", "WindowsLoader"}, {"LinuxPlayer", "WindowsLoader"},  {"OSXPlayer", "WindowsLoader"},
      {"WebGLPlayer", "WebGLLoader"},     {"WindowsEditor", "EditorLoader"}, {"LinuxEditor", "EditorLoader"},
      {"OSXEditor", "EditorLoader"},      {"Editor", "EditorLoader"},        {"Toaster", "WindowsLoader"},
  };
  for (const auto& c : cases) {
    engine::Application::SetPlatformName(c.platform);
    auto loader = Vesperin::Loader::Create();
    ASSERT_TRUE(loader);
    const std::string cls = c.cls;
    bool matches = false;
    if (cls == "AndroidLoader") matches = dynamic_cast<Vesperin::AndroidLoader*>(loader.get()) != nullptr;
    if (cls == "iOSLoader") matches = dynamic_cast<Vesperin::iOSLoader*>(loader.get()) != nullptr;
    if (cls == "WindowsLoader") matches = dynamic_cast<Vesperin::WindowsLoader*>(loader.get()) != nullptr;
    if (cls == "WebGLLoader") matches = dynamic_cast<Vesperin::WebGLLoader*>(loader.get()) != nullptr;
    if (cls == "EditorLoader") matches = dynamic_cast<Vesperin::EditorLoader*>(loader.get()) != nullptr;
    EXPECT_TRUE(matches) << c.platform;
  }
  EXPECT_EQ(Logged("[Loader] unknown platform Toaster", engine::LogType::Warning), 1u);
  engine::Application::SetPlatformName("Android");
  EXPECT_NE(dynamic_cast<MobileLoader*>(Vesperin::Loader::Create().get()), nullptr);
}

TEST_F(MobileLoaderTest, WindowsLoaderServesLooseFilesQuietly) {
  InstallPack(Pack({Record("main.lua", "return 'pack'")}));
  Loose("game/main", "return 'disk'");
  fs::create_directories(Data() / "scripts/dir.lua");
  Vesperin::WindowsLoader loader;
  std::string name = "game.main";
  auto bytes = loader.Load(name);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(engine::ToText(*bytes), "return 'disk'");
  EXPECT_EQ(name, "game/main");
  EXPECT_FALSE(LoadText(loader, "main")) << "the pack is not read";
  ClearLogs();
  EXPECT_FALSE(LoadText(loader, "dir"));
  EXPECT_EQ(logs_.size(), 0u) << "a read error is silent";
}

TEST_F(MobileLoaderTest, WebGLLoaderSearchesTheScriptFoldersInOrder) {
  const std::string first = Vesperin::GameConf::PACK_INCLUDE_LUA.at(0);
  const std::string second = Vesperin::GameConf::PACK_INCLUDE_LUA.at(1);
  WriteText(dir_ / "app" / first / "both.lua", "return 'first'");
  WriteText(dir_ / "app" / second / "both.lua", "return 'second'");
  WriteText(dir_ / "app" / second / "ui/only.lua", "return 'only'");
  Vesperin::WebGLLoader loader;
  EXPECT_EQ(LoadText(loader, "both"), "return 'first'");
  EXPECT_EQ(LoadText(loader, "ui.only"), "return 'only'");
  EXPECT_FALSE(LoadText(loader, "missing"));
}

TEST_F(MobileLoaderTest, EditorLoaderRecordsBeforeProjectFiles) {
  const std::string folder = Vesperin::GameConf::PACK_INCLUDE_LUA.at(1);
  Write(Data() / "source/a.ab",
        Vesperin::BuildScriptBundle({Record("ui/main.lua", "return 'record'"), Record("ui//dup.lua", "return 'x'")}));
  Write(Data() / "source/b.ab", Vesperin::BuildScriptBundle({Record("ui/main.lua", "return 'again'")}));
  WriteText(dir_ / "app" / folder / "ui/main.lua", "return 'file'");
  WriteText(dir_ / "app" / folder / "ui/file.lua", "return 'file only'");
  Vesperin::EditorLoader loader;
  EXPECT_EQ(LoadText(loader, "ui.main"), "return 'record'");
  EXPECT_EQ(LoadText(loader, "ui/file"), "return 'file only'");
  EXPECT_FALSE(LoadText(loader, "ui.none"));
  EXPECT_EQ(Logged("[EditorLoader] module filed twice: ui.main", engine::LogType::Error), 1u);
  loader.Release();
  EXPECT_TRUE(loader.Records().empty());
}

// The loaders and the record as a script reaches them: in/out names come back as second results,
// `map` is a copy, and records round-trip through their JSON text.
class LoaderLuaTest : public test_support::LuaTest<MobileLoaderTest> {};

TEST_F(LoaderLuaTest, LoadersAndRecordsFromLua) {
  InstallPack(Pack({Record("framework/init.lua", "return 'pack'"), Record("main.lua", "return 'main'")}));
  Loose("ui/panel", "return 'loose'");
  Run("l = Vesperin.AndroidLoader()");
  EXPECT_FALSE(Eval<bool>("l.isInited"));
  Run("src, name = l:Load('framework/init')");
  EXPECT_EQ(Eval<std::string>("src"), "return 'pack'");
  EXPECT_EQ(Eval<std::string>("name"), "framework/init");
  EXPECT_TRUE(Eval<bool>("l.isInited"));
  // The loose-file lookup hands the rewritten name back.
  Run("src, name = l:Load('ui.panel')");
  EXPECT_EQ(Eval<std::string>("src"), "return 'loose'");
  EXPECT_EQ(Eval<std::string>("name"), "ui/panel");
  // `map` is a view: changing the copy changes nothing in the loader.
  EXPECT_EQ(Eval<std::string>("l.map['framework.init'].OutFile"), "framework/init.lua");
  Run("l.map['main'].OutFile = 'other.lua'");
  EXPECT_EQ(Eval<std::string>("l.map['main'].OutFile"), "main.lua");
  EXPECT_THAT(ErrorOf("l.map = {}"), ::testing::HasSubstr("read-only"));
  Run("l:Release()");
  EXPECT_TRUE(Eval<bool>("next(l.map) == nil"));

  EXPECT_EQ(Eval<std::string>("Vesperin.Loader.ClassFor('Android')"), "AndroidLoader");
  EXPECT_TRUE(Eval<bool>("Vesperin.WindowsLoader():Load('nothing.here') == nil"));

  Run(R"(
    r = Vesperin.LuaSourceFile()
    r.code = 'print(1)\0'; r.OutFile = 'a/b.lua'; r.State = 0
    back = Vesperin.LuaSourceFile.FromJson(r:ToString())
  )");
  EXPECT_EQ(Eval<std::string>("back.code"), std::string("print(1)\0", 9));
  EXPECT_EQ(Eval<std::string>("back.OutFile"), "a/b.lua");
  EXPECT_THAT(ErrorOf("Vesperin.LuaSourceFile.FromJson('{')"), ::testing::HasSubstr("Vesperin.LuaSourceFile.FromJson"));
}

}  // namespace
