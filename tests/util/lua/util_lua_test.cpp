// Vesperin.Utility, Vesperin.Extendsion and Vesperin.EngineObjectExtention as the scripts see them:
// Lua snippets in a script::Environment, with the engine on a manual clock and the dispatcher
// drained inside the frame loop.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/scene/scene_object.h"
#include "support/dispatcher_test.h"
#include "support/http_pump.h"
#include "support/lua_test.h"
#include "util/clipboard.h"

namespace {

namespace fs = std::filesystem;

// Scripts run in one environment per test: a name a snippet sets without local stays readable by
// later Run, Eval and Str calls, while its locals end with the snippet. The tests use this to hand
// objects and results from one step to the next.
class UtilLuaTest : public test_support::LuaTest<test_support::DispatcherTest> {
 protected:
  UtilLuaTest() { quietLog_ = true; }
  void SetUp() override {
    // The clipboard must stay inside the process, whatever desktop the tests run under.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // The base set-up has to run between the two steps around it: after the desktop variables are
    // gone, so that what it starts sees none, and before env is used below.
    LuaTest::SetUp();
    // The trailing slash lets a script build a path by plain concatenation, as in dir .. 'f.bin'.
    env->SetGlobal("dir", dir_.string() + "/");
  }
  void TearDown() override {
    Frame();  // drains what a test left in the dispatcher's queues
    LuaTest::TearDown();
  }

  std::string Str(const std::string& expr) { return Eval<std::string>(expr); }
  bool Logged(const std::string& part, engine::LogType type) const { return HasLog(part, type); }

 private:
  // No test names this member. It works by being alive during the test, so that the HTTP
  // completion of a streaming copy can reach the script's callback.
  test_support::HttpPump httpPump_{"util-lua-test-http"};
};

// ---------------------------------------------------------------- digests, hex, text

TEST_F(UtilLuaTest, Md5OfKnownTextsBytesAndFiles) {
  struct Case {
    const char* lua;
    const char* md5;
  };
  // In the last row C++ passes \0 on to Lua, whose decimal escape reads up to three digits. The b
  // ends it, so the data is the three bytes 61 00 62; a digit in that place would be taken into
  // the escape.
  const Case cases[] = {
      {"Vesperin.Utility.StringMD5('')", "d41d8cd98f00b204e9800998ecf8427e"},
      {"Vesperin.Utility.StringMD5('abc')", "900150983cd24fb0d6963f7d28e17f72"},
      {"Vesperin.Utility.StringMD5('The quick brown fox jumps over the lazy dog')", "9e107d9d372bb6826bd81d3542a419d6"},
      {"Vesperin.Utility.ByteMD5('abc')", "900150983cd24fb0d6963f7d28e17f72"},
      // binary-safe: the zero byte is part of the data
      {"Vesperin.Utility.ByteMD5('a\\0b')", "70350f6027bce3713f6b76473084309b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(c.lua), c.md5) << c.lua;

  // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
  // before the script reads them.
  std::ofstream(dir_ / "f.bin", std::ios::binary) << "The quick brown fox jumps over the lazy dog";
  // The file holds the same text as the third row of the table, so both ways must give one digest.
  EXPECT_EQ(Str("Vesperin.Utility.FileMD5(dir .. 'f.bin')"), "9e107d9d372bb6826bd81d3542a419d6");
  // Errors reach the script, naming the file.
  EXPECT_NE(ErrorOf("Vesperin.Utility.FileMD5(dir .. 'missing.bin')").find("missing.bin"), std::string::npos);
}

TEST_F(UtilLuaTest, HexBothWaysAndUtf8Texts) {
  // Lua escapes are decimal: \10 is byte 0A and \255 is byte FF. Two upper-case digits per byte
  // give 0AFF.
  EXPECT_EQ(Str("Vesperin.Extendsion.ToHexString('\\10\\255')"), "0AFF");
  EXPECT_TRUE(Eval<bool>("Vesperin.Extendsion.FromHexString('0AFF') == '\\10\\255'"));
  EXPECT_TRUE(Eval<bool>("Vesperin.Extendsion.FromHexString('0aff') == '\\10\\255'"));
  // The round trip covers the bytes 61 00 C8 7A. It is compared inside Lua because a C string as
  // the expected value would end at the zero byte.
  EXPECT_TRUE(
      Eval<bool>("Vesperin.Extendsion.FromHexString(Vesperin.Extendsion.ToHexString('a\\0\\200z')) == "
                 "'a\\0\\200z'"));
  EXPECT_TRUE(Eval<bool>("Vesperin.Extendsion.ToHexString(nil) == nil"));
  // Empty hex text gives nil, not an empty string, so a script has to test the result before using
  // it as text.
  EXPECT_TRUE(Eval<bool>("Vesperin.Extendsion.FromHexString('') == nil"));
  EXPECT_TRUE(Eval<bool>("Vesperin.Extendsion.FromHexString(nil) == nil"));
  // Two ways to fail: three digits leave half a byte over, while '0g' has an even length and fails
  // on the digit itself.
  EXPECT_NE(ErrorOf("Vesperin.Extendsion.FromHexString('abc')"), "");
  EXPECT_NE(ErrorOf("Vesperin.Extendsion.FromHexString('0g')"), "");

  // Invalid UTF-8 becomes U+FFFD; nil stays nil.
  EXPECT_EQ(Str("Vesperin.Extendsion.ToUTF8String('a\\255b')"),
            "a\xEF\xBF\xBD"
            "b");
  // The decimal bytes 228 184 173 are E4 B8 AD, one valid UTF-8 character, which must come through
  // unchanged.
  EXPECT_EQ(Str("Vesperin.Extendsion.ToDefaultString('\\228\\184\\173')"), "\xE4\xB8\xAD");
  EXPECT_EQ(Str("Vesperin.Extendsion.GetDefaultBytes('ok')"), "ok");
  EXPECT_TRUE(Eval<bool>("Vesperin.Extendsion.ToUTF8String(nil) == nil"));
  EXPECT_EQ(Str("Vesperin.Extendsion.GetUTF8Bytes('中文')"), "中文");
  EXPECT_EQ(Str("Vesperin.Extendsion.RemoveSuffix('pack.bytes', '.bytes')"), "pack");
  // A suffix that doesn't match leaves the text whole.
  EXPECT_EQ(Str("Vesperin.Extendsion.RemoveSuffix('pack.bytes', '.txt')"), "pack.bytes");
  // Spaces around the number are accepted, but the next line shows that letters after it are an
  // error and don't yield 12.
  EXPECT_EQ(Eval<double>("Vesperin.Extendsion.ToInt(' -42 ')"), -42);
  EXPECT_NE(ErrorOf("Vesperin.Extendsion.ToInt('12a')"), "");
}

TEST_F(UtilLuaTest, ToByteSizeTable) {
  struct Case {
    const char* value;
    const char* text;
  };
  // Below 1024 the value stays in B, and from there on it is divided by 1024 once. K is the
  // largest unit: 5242880 / 1024 gives 5,120.00 K and no larger step follows. A negative count
  // keeps its sign and stays in B.
  const Case cases[] = {
      {"0", "0.00 B"},
      {"1023", "1,023.00 B"},
      {"1024", "1.00 K"},
      {"1536", "1.50 K"},
      {"5242880", "5,120.00 K"},
      {"-5", "-5.00 B"},
      {"8589934592", "8,388,608.00 K"},  // past 32 bits: the 64-bit form
  };
  for (const auto& c : cases)
    EXPECT_EQ(Str(std::string("Vesperin.Extendsion.ToByteSize(") + c.value + ")"), c.text) << c.value;
  // 0/0 is NaN in Lua, which stands for no byte count, so the call raises an error instead of
  // printing it.
  EXPECT_NE(ErrorOf("Vesperin.Extendsion.ToByteSize(0/0)"), "");
}

TEST_F(UtilLuaTest, TruncateAndObjectTexts) {
  struct Case {
    const char* lua;
    const char* text;
  };
  // The limit counts characters, and the three dots come on top of it: 'abcdefgh' cut at 5 is 8
  // characters long again. In the list form a tab follows each item, the last one too, and a
  // trailing nil still counts as an item. A single table is spread into its items.
  const Case cases[] = {
      {"Vesperin.Utility.Truncate('abcdefgh', 5)", "abcde..."},
      {"Vesperin.Utility.Truncate('abcdefgh', 8)", "abcdefgh"},
      {"Vesperin.Utility.Truncate('abcdefgh', 20)", "abcdefgh"},
      {"Vesperin.Utility.Truncate('中文字', 2)", "中文..."},
      {"Vesperin.Utility.ToString(nil)", "nil"},
      {"Vesperin.Utility.ToString(12)", "12"},
      {"Vesperin.Utility.ToString(true)", "True"},
      {"Vesperin.Utility.ToString(Engine.SceneObject('Reel'))", "Reel (Engine.SceneObject)"},
      {"Vesperin.Utility.ToStringTruncate('abcdef', 3)", "abc..."},
      {"Vesperin.Utility.ToStringsTruncate(3, 'abcdef', 12, nil)", "abc...\t12\tnil\t"},
      {"Vesperin.Utility.ToStringsTruncate(3, {'abcdef', 12})", "abc...\t12\t"},
      {"Vesperin.Utility.ToStringsTruncate(3)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(c.lua), c.text) << c.lua;

  // The first argument picks the level (0 error, 2 warning, 1 plain log) and the second the length
  // each item is cut to. At 4, 'bad-spin' becomes 'bad-...' and 7 stays as it is.
  Run("Vesperin.Utility.LogObjectsTruncate(0, 4, 'bad-spin', 7)");
  Run("Vesperin.Utility.LogObjectsTruncate(2, 4, 'warned')");
  Run("Vesperin.Utility.LogObjectsTruncate(1, 4, 'informed')");
  EXPECT_TRUE(Logged("bad-...\t7\t", engine::LogType::Error));
  EXPECT_TRUE(Logged("warn...\t", engine::LogType::Warning));
  EXPECT_TRUE(Logged("info...\t", engine::LogType::Log));
}

TEST_F(UtilLuaTest, FormatTakesSeparateArgumentsOrOneTable) {
  struct Case {
    const char* lua;
    const char* text;
  };
  // A positive width pads on the left, a negative one on the right: {0,5} with 'ab' puts three
  // spaces before it, {1,-4} with 7 puts three after it. Doubled braces print one. A nil item
  // prints as nothing here, unlike in Utility.ToString, which writes 'nil'.
  const Case cases[] = {
      {"Vesperin.Extendsion.Format('{0} won {1:N2}', 'ada', 1234.5)", "ada won 1,234.50"},
      {"Vesperin.Extendsion.Format('{0} won {1:N2}', {'ada', 1234.5})", "ada won 1,234.50"},
      {"Vesperin.Extendsion.Format('{0:X} {0:D5}', 255)", "FF 00255"},
      {"Vesperin.Extendsion.Format('[{0,5}|{1,-4}]', 'ab', 7)", "[   ab|7   ]"},
      {"Vesperin.Extendsion.Format('{0}/{1}/{2}', 1.5, true, nil)", "1.5/True/"},
      {"Vesperin.Extendsion.Format('{{{0}}}', 'x')", "{x}"},
      {"Vesperin.Extendsion.Format('no items')", "no items"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(c.lua), c.text) << c.lua;
  // Index 1 needs a second argument, and there is just one.
  EXPECT_NE(ErrorOf("Vesperin.Extendsion.Format('{1}', 'only one')"), "");
  // X formats whole numbers, so 1.5 is refused, not rounded.
  EXPECT_NE(ErrorOf("Vesperin.Extendsion.Format('{0:X}', 1.5)"), "");
}

TEST_F(UtilLuaTest, RandomStringsDrawFromTheirAlphabet) {
  Run(R"(
    local E = Vesperin.Extendsion
    s = E.RandomString(400)
    ab = E.RandomString(300, "ab")
    cjk = E.RandomString(3, "中文")
    n = E.RandomInt(6)
  )");
  const std::string s = Str("s");
  ASSERT_EQ(s.size(), 400u);
  // Without an alphabet argument the draw is from the 26 capitals and 10 digits, and nothing
  // outside them may turn up.
  EXPECT_EQ(s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), std::string::npos);
  // 400 uniform draws from 36 characters miss one with a chance far below 1e-6.
  for (char c : std::string("AZ09")) EXPECT_NE(s.find(c), std::string::npos) << c;
  const std::string ab = Str("ab");
  EXPECT_EQ(ab.size(), 300u);
  EXPECT_EQ(ab.find_first_not_of("ab"), std::string::npos);
  EXPECT_NE(ab.find('a'), std::string::npos);
  EXPECT_NE(ab.find('b'), std::string::npos);
  // Characters, not bytes, are drawn.
  EXPECT_EQ(Str("cjk").size(), 9u);
  // gsub returns the text and a count, and the comparison takes the first value alone. What is
  // left after removing both characters must be empty, so no character was split into loose bytes.
  EXPECT_TRUE(Eval<bool>("cjk:gsub('中', ''):gsub('文', '') == ''"));
  // The argument of RandomInt is a number of digits, not an upper bound: 6 gives a whole number
  // from 0 to 999999.
  EXPECT_TRUE(Eval<bool>("n >= 0 and n < 1000000 and n == math.floor(n)"));
  // Length 0 is valid and gives an empty text. A negative length, an empty alphabet and zero
  // digits are errors.
  EXPECT_EQ(Str("Vesperin.Extendsion.RandomString(0)"), "");
  EXPECT_NE(ErrorOf("Vesperin.Extendsion.RandomString(-1)"), "");
  EXPECT_NE(ErrorOf("Vesperin.Extendsion.RandomString(3, '')"), "");
  EXPECT_NE(ErrorOf("Vesperin.Extendsion.RandomInt(0)"), "");
}

TEST_F(UtilLuaTest, StringListsAndJson) {
  // Each resulting list is joined into one string, since Str brings back a single string.
  Run(R"(
    local U = Vesperin.Utility
    starts = table.concat(U.StartsWith({"ab", "b", "abc"}, "ab"), ",")
    ends = table.concat(U.EndsWith({"x.lua", "y.txt", "z.lua"}, ".lua"), ",")
    replaced = table.concat(U.Replace({"aXbX", "c"}, "X", "--"), ",")
    sorted = table.concat(U.Sort({"b", "a", "C", "a"}), ",")
  )");
  EXPECT_EQ(Str("starts"), "ab,abc");
  EXPECT_EQ(Str("ends"), "x.lua,z.lua");
  EXPECT_EQ(Str("replaced"), "a--b--,c");
  // The order is by byte value: 'C' (0x43) comes before 'a' (0x61), and duplicates stay.
  EXPECT_EQ(Str("sorted"), "C,a,a,b");

  struct Case {
    const char* lua;
    const char* json;
  };
  // Keys come out sorted, which the exact comparison needs because Lua gives no order for table
  // keys. Only a table with keys 1 to n becomes a JSON list: the one with a gap turns into an
  // object with text keys, and so does the empty one. Vector components keep a decimal part even
  // when whole, and Json.Bytes writes base64.
  const Case cases[] = {
      {"{1, 2, 3}", "[1,2,3]"},
      {"{b = 1, a = 'x', c = {true, false}}", R"({"a":"x","b":1,"c":[true,false]})"},
      {"{}", "{}"},
      {"{[1] = 'a', [3] = 'c'}", R"({"1":"a","3":"c"})"},
      {"1.5", "1.5"},
      {"'q\"uote'", R"("q\"uote")"},
      {"nil", "null"},
      {"Engine.Vector3(1, 0.1, -3)", R"({"x":1.0,"y":0.1,"z":-3.0})"},
      {"{pos = Engine.Vector2(2, 4)}", R"({"pos":{"x":2.0,"y":4.0}})"},
      {"{b = Json.Bytes('hi'), l = {Json.Bytes('')}}", R"({"b":"aGk=","l":[""]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(std::string("Vesperin.Extendsion.ToJson(") + c.lua + ")"), c.json) << c.lua;
  // A table that holds itself has no innermost level, so the conversion must stop with an error at
  // a depth limit instead of recursing on.
  EXPECT_NE(ErrorOf("local t = {} t.self = t Vesperin.Extendsion.ToJson(t)").find("deeper"), std::string::npos);
  // The error has to name the type that has no JSON form, so that a script author can find the
  // field.
  EXPECT_NE(ErrorOf("Vesperin.Extendsion.ToJson({f = print})").find("function"), std::string::npos);
}

// ---------------------------------------------------------------- scene objects

TEST_F(UtilLuaTest, FindSceneObjectTakesTheFirstBranchWithoutBacktracking) {
  // Two roots share the name A. The first holds A/B/C, the second A/B/C/D, so a path can fit the
  // second while its first steps also match the first.
  Run(R"(
    local S = Engine.SceneObject
    local a1 = S("A")
    first = S("C", S("B", a1))
    local a2 = S("A")
    deep = S("D", S("C", S("B", a2)))
  )");
  EXPECT_TRUE(Eval<bool>("Vesperin.Utility.FindSceneObject('A/B/C') == first"));
  // D exists below the second A alone. The search has settled on the first A by then, finds no D
  // there and gives up.
  EXPECT_TRUE(Eval<bool>("Vesperin.Utility.FindSceneObject('A/B/C/D') == nil"));
  // a1 was local to the earlier snippet, so the first root is reached from its grandchild.
  EXPECT_TRUE(Eval<bool>("Vesperin.Utility.FindSceneObject('A') == first.parent.parent"));
  EXPECT_TRUE(Eval<bool>("Vesperin.Utility.FindSceneObject('Z') == nil"));
}

TEST_F(UtilLuaTest, NullTestsAndChildOperationsOnDestroyedObjects) {
  // The kids table keeps the script's references past the destruction, so their state can be asked
  // afterwards. The hook writes down names while they can still be read.
  Run(R"(
    local S = Engine.SceneObject
    root = S("Root")
    kids = { S("K1", root), S("K2", root) }
    host = Vesperin.Utility.Folders("src", "dst")   -- a host object, never null
    hooked = {}
    hookId = Vesperin.Utility.AddBeforeDestroyHook(function(o) hooked[#hooked + 1] = o.name end)
  )");
  EXPECT_FALSE(Eval<bool>("Vesperin.EngineObjectExtention.IsNull(root)"));
  EXPECT_TRUE(Eval<bool>("Vesperin.EngineObjectExtention.IsNull(nil)"));
  EXPECT_TRUE(Eval<bool>("Vesperin.EngineObjectExtention.IsNull()"));
  EXPECT_FALSE(Eval<bool>("Vesperin.EngineObjectExtention.IsNull(host)"));
  EXPECT_TRUE(Eval<bool>("Vesperin.Extendsion.IsActive(root)"));

  Run("Vesperin.Extendsion.SetActiveAllChild(root, false)");
  EXPECT_FALSE(Eval<bool>("kids[1].activeSelf or kids[2].activeSelf"));
  EXPECT_FALSE(Eval<bool>("Vesperin.Extendsion.IsActive(kids[1])"));
  Run("Vesperin.Extendsion.SetActiveAllChild(root, true)");
  EXPECT_TRUE(Eval<bool>("kids[1].activeSelf and kids[2].activeSelf"));

  // Children are removed at the end of the frame, so the results are checked after Frame().
  Run("Vesperin.Extendsion.DestroyAllChild(root)");
  Frame();
  EXPECT_TRUE(
      Eval<bool>("Vesperin.EngineObjectExtention.IsNull(kids[1]) and Vesperin.EngineObjectExtention.IsNull(kids[2])"));
  // The hook also sees objects destroyed through DestroyAllChild, in child order.
  EXPECT_EQ(Str("table.concat(hooked, ',')"), "K1,K2");
  EXPECT_EQ(Eval<double>("root.childCount"), 0);

  // The hook is taken off before root goes, which is why the list still reads K1,K2 further down.
  Run("Vesperin.Utility.RemoveBeforeDestroyHook(hookId)");
  Run("Vesperin.Utility.Destroy(root)");
  EXPECT_FALSE(Eval<bool>("Vesperin.EngineObjectExtention.IsNull(root)"));  // at the end of the frame
  Frame();
  EXPECT_EQ(Str("table.concat(hooked, ',')"), "K1,K2");
  EXPECT_TRUE(Eval<bool>("Vesperin.EngineObjectExtention.IsNull(root)"));
  EXPECT_TRUE(Eval<bool>("Vesperin.Extendsion.IsDestroyed(root)"));
  // IsNull and IsDestroyed differ on nil: nil is null, but it was never an object that could be
  // destroyed.
  EXPECT_FALSE(Eval<bool>("Vesperin.Extendsion.IsDestroyed(nil)"));
  EXPECT_FALSE(Eval<bool>("Vesperin.Extendsion.IsActive(root)"));
  // Destroyed objects are taken as missing: no error.
  EXPECT_EQ(ErrorOf("Vesperin.Extendsion.SetActiveAllChild(root, true) Vesperin.Extendsion.DestroyAllChild(root) "
                    "Vesperin.Utility.Destroy(root) Vesperin.Utility.DestroyImmediate(root, true)"),
            "");
  EXPECT_TRUE(Eval<bool>("Vesperin.Utility.Clear(root) == nil"));
  // Still destroyed once the engine has let go of the object entirely.
  env->FullGc();
  Frame();
  EXPECT_TRUE(Eval<bool>("Vesperin.Extendsion.IsDestroyed(root) and Vesperin.EngineObjectExtention.IsNull(root)"));

  Run(R"(
    other = Engine.SceneObject("Other")
    Engine.SceneObject("O1", other)
    Vesperin.Utility.Clear(other)
  )");
  Frame();
  EXPECT_EQ(Eval<double>("other.childCount"), 0);
  // Unlike Destroy, this takes effect within the call, so no frame is run before the check.
  Run("Vesperin.Utility.DestroyImmediate(other)");
  EXPECT_TRUE(Eval<bool>("Vesperin.EngineObjectExtention.IsNull(other)"));
}

TEST_F(UtilLuaTest, DestroyHookOfAClosedEnvironmentIsHarmless) {
  // The hook is registered from a second environment, which is then closed before anything is
  // destroyed. A hook left registered would call into a Lua state that is gone. Its error text is
  // what the log checks below look for.
  auto other = std::make_unique<script::Environment>();
  other->DoString("Vesperin.Utility.AddBeforeDestroyHook(function(o) error('must not run') end)", "other");
  other.reset();
  Run("victim = Engine.SceneObject('Victim') Vesperin.Utility.Destroy(victim)");
  Frame();
  EXPECT_TRUE(Eval<bool>("Vesperin.EngineObjectExtention.IsNull(victim)"));
  EXPECT_FALSE(Logged("must not run", engine::LogType::Exception));
  EXPECT_FALSE(Logged("must not run", engine::LogType::Error));
}

TEST_F(UtilLuaTest, SpritesMadeFromTexturesBelongToTheScript) {
  Run(R"(
    local U = Vesperin.Utility
    local tex = Engine.Texture2D(4, 2)
    tex:SetPixel(0, 0, Engine.Color32(255, 0, 0, 255))
    tex:Apply()
    sprite = U.TextureToSprite(tex)
    viaTo = U.ToSprite(tex)
    scaled = U.ScaleTexture2D(tex, 8, 4)
    scaledSprite = U.ScaleSprite(sprite, 2, 1)
    missing = U.ToSprite(nil)
  )");
  // tex was local to the snippet, so after a full collection the sprite has to keep its texture
  // alive by itself.
  env->FullGc();
  Frame();
  EXPECT_FALSE(Eval<bool>("Vesperin.EngineObjectExtention.IsNull(sprite)"));
  EXPECT_EQ(Eval<double>("sprite.rect.width"), 4);
  EXPECT_EQ(Eval<double>("sprite.rect.height"), 2);
  // The pivot is a fraction of the rect, so 0.5 is the centre whatever the size.
  EXPECT_EQ(Eval<double>("sprite.pivot.x"), 0.5);
  EXPECT_EQ(Eval<double>("sprite.pivot.y"), 0.5);
  EXPECT_FALSE(Eval<bool>("Vesperin.EngineObjectExtention.IsNull(viaTo)"));
  // Width and height are packed into one number: 8 * 100 + 4 = 804, and below 2 * 100 + 1 = 201.
  EXPECT_EQ(Eval<double>("scaled.width * 100 + scaled.height"), 804);
  EXPECT_EQ(Eval<double>("scaledSprite.rect.width * 100 + scaledSprite.rect.height"), 201);
  EXPECT_TRUE(Eval<bool>("missing == nil"));
}

// ---------------------------------------------------------------- frame-stepped helpers

TEST_F(UtilLuaTest, SharedHostAndDelayActionOnTheManualClock) {
  Run(R"(
    host = Vesperin.Utility.getSharedInstance()
    fired = 0
    handle = Vesperin.Utility.DelayAction(host, 0.5, function() fired = fired + 1 end)
  )");
  EXPECT_EQ(Str("Vesperin.Utility.SharedUtilityObject.name"), "SharedUtility");
  EXPECT_TRUE(Eval<bool>("Vesperin.Utility.getSharedInstance() == host"));
  EXPECT_TRUE(Eval<bool>("host.sceneObject:GetComponent('Vesperin.DummyComponent') == host"));
  EXPECT_TRUE(Eval<bool>("handle.isRunning"));
  // Four frames make 0.4 s, short of the 0.5 s delay. Two more follow, so that rounding in the
  // summed steps can't decide the outcome, and a count of 1 shows that the action doesn't repeat.
  for (int i = 0; i < 4; ++i) Frame(0.1);
  EXPECT_EQ(Eval<double>("fired"), 0);
  Frame(0.1);
  Frame(0.1);
  EXPECT_EQ(Eval<double>("fired"), 1);
  EXPECT_FALSE(Eval<bool>("handle.isRunning"));

  // The time scale stretches game time.
  Run("Engine.Time.timeScale = 0 fired = 0 Vesperin.Utility.DelayAction(host, 0.1, function() fired = 1 end)");
  // At scale 0 these frames add no game time, so even a 0.1 s delay stays pending. It must survive
  // the pause and fire once the scale is back at 1.
  for (int i = 0; i < 5; ++i) Frame(0.1);
  EXPECT_EQ(Eval<double>("fired"), 0);
  Run("Engine.Time.timeScale = 1");
  Frame(0.1);
  Frame(0.1);
  EXPECT_EQ(Eval<double>("fired"), 1);

  // No component: an error line and a handle that runs nothing.
  EXPECT_FALSE(Eval<bool>("Vesperin.Utility.DelayAction(nil, 0.1, function() end).isRunning"));
  EXPECT_TRUE(Logged("DelayAction", engine::LogType::Error));
}

TEST_F(UtilLuaTest, YieldAndStartRoutineOnTheSharedHost) {
  // The first argument of Yield picks the wait: nil is one frame, a number is seconds, and a
  // function is polled until it returns true. StartRoutine takes a function with its arguments, or
  // a ready-made coroutine.
  Run(R"(
    log = {}
    local function note(s) return function() log[#log + 1] = s end end
    local U = Vesperin.Utility
    U.Yield(nil, note("frame"))
    U.Yield(0.25, note("seconds"))
    ready = false
    U.Yield(function() return ready end, note("until"))
    U.StartRoutine(function(a, b)
      log[#log + 1] = "start:" .. a .. b
      coroutine.yield(0.5)
      log[#log + 1] = "resumed"
    end, "x", "y")
    U.StartRoutine(Vesperin.LooperManager.WaitForFrames(2, note("frames")))
  )");
  // A routine runs up to its first yield within StartRoutine itself, so its first entry is there
  // before a frame has passed.
  EXPECT_EQ(Str("table.concat(log, ' ')"), "start:xy");
  Frame(0.1);
  EXPECT_EQ(Str("table.concat(log, ' ')"), "start:xy frame");
  Frame(0.1);
  Frame(0.1);
  Frame(0.1);
  // After four frames 0.4 s have passed: the two-frame wait ended first, then the 0.25 s one. The
  // 0.5 s wait and the predicate are still open.
  EXPECT_EQ(Str("table.concat(log, ' ')"), "start:xy frame frames seconds");
  Run("ready = true");
  Frame(0.1);
  Frame(0.1);
  EXPECT_EQ(Str("table.concat(log, ' ')"), "start:xy frame frames seconds until resumed");

  // A failing predicate or callback ends its routine with a log line; the frame goes on.
  Run(R"(
    calledAfterFailure = false
    U = Vesperin.Utility
    failing = U.Yield(function() error("predicate broke") end, function() calledAfterFailure = true end)
    U.Yield(nil, function() error("callback broke") end)
    U.Yield(nil, function() log[#log + 1] = "after" end)
  )");
  Frame(0.1);
  Frame(0.1);
  EXPECT_FALSE(Eval<bool>("calledAfterFailure or failing.isRunning"));
  // Either log type is accepted; the test asks just that the failure is reported.
  EXPECT_TRUE(Logged("predicate broke", engine::LogType::Exception) ||
              Logged("predicate broke", engine::LogType::Error));
  EXPECT_TRUE(Logged("callback broke", engine::LogType::Exception) || Logged("callback broke", engine::LogType::Error));
  // The routine started after both failing ones still ran.
  EXPECT_EQ(Str("log[#log]"), "after");

  EXPECT_NE(ErrorOf("Vesperin.Utility.StartRoutine(42)").find("function or coroutine"), std::string::npos);
  EXPECT_NE(ErrorOf("Vesperin.Utility.Yield('soon', function() end)"), "");
  EXPECT_EQ(ErrorOf("Vesperin.Utility.StartEditorRoutine(function() end, function() end)"), "");
}

TEST_F(UtilLuaTest, AsyncActionRunsEveryActionThenAllDoneInTheNextFrame) {
  Run(R"(
    log = {}
    local function act(s) return function() log[#log + 1] = s end end
    Vesperin.Utility.AsyncAction(act("done"), act("a"), act("b"), act("c"))
    queuedAtOnce = #log
  )");
  // The length was taken in the same snippet as the call, so 0 proves that no action ran inside
  // AsyncAction.
  EXPECT_EQ(Eval<double>("queuedAtOnce"), 0);
  Frame();
  EXPECT_EQ(Eval<double>("#log"), 4);
  // The order of a, b and c isn't fixed, but the all-done callback must be last. This has to be
  // checked before the sort below, which would put 'done' last anyway.
  EXPECT_EQ(Str("log[4]"), "done");
  Run("table.sort(log) joined = table.concat(log, ',')");
  EXPECT_EQ(Str("joined"), "a,b,c,done");

  // One table of actions, and no actions at all.
  Run(R"(
    log = {}
    Vesperin.Utility.AsyncAction(function() log[#log + 1] = "all" end, {function() log[#log + 1] = "t" end})
    Vesperin.Utility.AsyncAction(function() log[#log + 1] = "alone" end)
    Vesperin.Utility.AsyncAction(nil, function() log[#log + 1] = "nodone" end)
  )");
  Frame();
  // Three calls give four entries. 'alone' shows that the all-done callback runs without actions,
  // 'nodone' that it may be nil.
  Run("table.sort(log) joined = table.concat(log, ',')");
  EXPECT_EQ(Str("joined"), "all,alone,nodone,t");
}

// ---------------------------------------------------------------- clipboard, files

TEST_F(UtilLuaTest, ClipboardRoundTripInProcess) {
  // An assertion, so the test stops here before writing if an external clipboard tool would be
  // used.
  ASSERT_EQ(Vesperin::Clipboard::ToolForWrite(), "");
  Run("Vesperin.Utility.PasteBoardWrite('code: 中文 \\0 end')");
  EXPECT_TRUE(Eval<bool>("Vesperin.Utility.PasteBoardRead() == 'code: 中文 \\0 end'"));
  // Writing an empty text replaces the old content and isn't skipped.
  Run("Vesperin.Utility.PasteBoardWrite('')");
  EXPECT_EQ(Str("Vesperin.Utility.PasteBoardRead()"), "");
}

TEST_F(UtilLuaTest, FilesCopiedDeletedAndFetchedFromStreamingAssets) {
  fs::create_directories(dir_ / "src" / "sub");
  std::ofstream(dir_ / "src" / "a.lua") << "a";
  std::ofstream(dir_ / "src" / "a.meta") << "m";
  std::ofstream(dir_ / "src" / "sub" / "b.lua") << "b";
  EXPECT_TRUE(Eval<bool>("Vesperin.Utility.CopyDirectory(dir .. 'src', dir .. 'dst', {'.meta'})"));
  EXPECT_TRUE(fs::exists(dir_ / "dst" / "a.lua"));
  EXPECT_TRUE(fs::exists(dir_ / "dst" / "sub" / "b.lua"));
  EXPECT_FALSE(fs::exists(dir_ / "dst" / "a.meta"));
  EXPECT_TRUE(Eval<bool>("Vesperin.Utility.CopyDirectory(dir .. 'src', dir .. 'all')"));
  EXPECT_TRUE(fs::exists(dir_ / "all" / "a.meta"));
  EXPECT_FALSE(Eval<bool>("Vesperin.Utility.CopyDirectory(dir .. 'nothing', dir .. 'x')"));

  // The second path has no file behind it, which FileDelete accepts.
  Run("Vesperin.Utility.FileDelete(dir .. 'dst/a.lua') Vesperin.Utility.FileDelete(dir .. 'never-there')");
  EXPECT_FALSE(fs::exists(dir_ / "dst" / "a.lua"));

  engine::Application::SetStreamingAssetsPath((dir_ / "src").string() + "/");
  Run(R"(
    results = {}
    Vesperin.Utility.CopyFromStreaming("sub/b.lua", dir .. "copied.lua", function(ok) results[#results + 1] = ok end)
    Vesperin.Utility.CopyFromStreaming("none.lua", dir .. "none.lua", function(ok) results[#results + 1] = ok end)
  )");
  // The copy goes through the HTTP client's thread: wait on completion, bounded in real time.
  (void)StepUntil([&] { return Eval<double>("#results") >= 2; });
  // The result of the wait is dropped above, so a copy that never completes shows up here as a
  // wrong count.
  ASSERT_EQ(Eval<double>("#results"), 2);
  // The two copies may complete in either order. ~= on two booleans is an exclusive or: exactly
  // one succeeded.
  EXPECT_TRUE(Eval<bool>("(results[1] == true) ~= (results[2] == true)"));
  std::ifstream in(dir_ / "copied.lua");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "b");
  EXPECT_FALSE(fs::exists(dir_ / "none.lua"));
  EXPECT_TRUE(Logged("www.error:", engine::LogType::Error));
}

TEST_F(UtilLuaTest, FoldersRecord) {
  Run(R"(
    local F = Vesperin.Utility.Folders
    empty = F()
    pair = F("from", "to")
    empty.Source = "s"
  )");
  // Fields left out are empty strings, not nil; joining a nil would raise an error here.
  EXPECT_EQ(Str("empty.Source .. '|' .. empty.Target"), "s|");
  EXPECT_EQ(Str("pair.Source .. '>' .. pair.Target"), "from>to");
}

}  // namespace
