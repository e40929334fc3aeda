// ZipUtility as the scripts see it: Lua callback objects, the answers of a pre-hook, the archive
// writer and the streams.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "download/zip_utility.h"
#include "support/engine_test.h"
#include "support/lua_test.h"

namespace {

namespace fs = std::filesystem;

// Scripts zip and unzip a small directory tree, and the checks compare what their callbacks saw
// with what ended up in memory or on disk. Each test gets the same tree and reaches it through the
// global dir. Results that C++ checks are left in Lua globals, since locals end with the script
// chunk. An archive has to be written and finished before the same script reads it back.
class ZipUtilityLuaTest : public test_support::LuaTest<test_support::EngineTest> {
 protected:
  ZipUtilityLuaTest() { quietLog_ = true; }
  void SetUp() override {
    LuaTest::SetUp();
    // This setting is static and one test replaces it, so it is assigned afresh before each test.
    ZipUtility::IgnoresExt = {".meta"};
    fs::create_directories(dir_ / "tree/sub");
    // Each temporary stream closes at the end of its statement, so the text is on disk before a
    // script zips the tree.
    std::ofstream(dir_ / "tree/a.txt") << "alpha";
    std::ofstream(dir_ / "tree/sub/b.txt") << "beta";
    std::ofstream(dir_ / "tree/x.meta") << "meta";
    // The trailing slash lets scripts append relative names directly.
    env->SetGlobal("dir", dir_.string() + "/");
  }
};

TEST_F(ZipUtilityLuaTest, ZipAndUnzipWithScriptCallbacks) {
  Run(R"(
    names, finished = {}, {}
    local cb = ZipUtility.LuaZipCallback()
    cb.onPreZip = function(e) names[#names + 1] = e.Name .. (e.IsDirectory and ' dir' or '') end
    cb.onFinished = function(ok) finished[#finished + 1] = ok end
    ok = ZipUtility.Zip({dir .. 'tree'}, dir .. 't.zip', 'pw', cb)

    data = {}
    local u = ZipUtility.LuaUnzipCallback()
    u.onPostUnzipData = function(name, bytes) data[name] = bytes end
    u.onReadBytes = function(n) u.TotalBytes = n end
    u.onFinished = function(r) unzipped = r end
    ZipUtility.UnzipFileToMemory(dir .. 't.zip', 'pw', u)
    total = u.TotalBytes
  )");
  EXPECT_TRUE(Eval<bool>("ok"));
  // A directory is announced before its contents, with a slash at the end of its name. x.meta is
  // missing because ignored extensions are dropped before the hook is called.
  EXPECT_EQ(Eval<std::string>("table.concat(names, ',')"), "tree/ dir,tree/a.txt,tree/sub/ dir,tree/sub/b.txt");
  EXPECT_EQ(Eval<int>("#finished"), 1);
  EXPECT_TRUE(Eval<bool>("finished[1] == true"));
  EXPECT_TRUE(Eval<bool>("unzipped"));
  EXPECT_EQ(Eval<std::string>("data['tree/a.txt']"), "alpha");
  EXPECT_EQ(Eval<std::string>("data['tree/sub/b.txt']"), "beta");
  EXPECT_TRUE(Eval<bool>("data['tree/x.meta'] == nil"));
  // The script itself stored this number on the callback object from onReadBytes, so this also
  // shows that fields set inside a callback can be read back later.
  EXPECT_GT(Eval<double>("total"), 0);
}

TEST_F(ZipUtilityLuaTest, PreHookAnswers) {
  Run("ZipUtility.Zip({dir .. 'tree'}, dir .. 't.zip', nil, nil)");
  // Lua text spliced into the hook's branch for tree/a.txt. An entry is skipped only when the hook
  // returns exactly one result and that result is false or nil.
  struct Case {
    const char* body;
    bool extracted;
  };
  const Case cases[] = {
      {"", true},  // no result
      {"return false", false},
      {"return nil", false},          // one result, read as a boolean
      {"return false, false", true},  // two results
      {"return 0", true},             // 0 is true in Lua
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Each case extracts into its own directory, o0 to o4, so a file left by an earlier case
    // cannot satisfy or spoil a later check.
    const std::string out = "o" + std::to_string(n++);
    Run("local u = ZipUtility.LuaUnzipCallback(); u.onPreUnzip = function(e) if e.Name == 'tree/a.txt' then " +
        std::string(c.body) + " end end; ZipUtility.UnzipFile(dir .. 't.zip', dir .. '" + out + "', nil, u)");
    EXPECT_EQ(fs::exists(dir_ / out / "tree/a.txt"), c.extracted);
    // For other entries the hook returns nothing, so this file is extracted whatever the case
    // answers for a.txt.
    EXPECT_TRUE(fs::exists(dir_ / out / "tree/sub/b.txt"));
  }
}

TEST_F(ZipUtilityLuaTest, WriterStreamsAndSettings) {
  Run(R"(
    local zos = ZipUtility.ZipOutputStream(dir .. 'w.zip', nil)
    assert(ZipUtility.ZipFile(dir .. 'tree/a.txt', 'inner', zos, nil))
    assert(ZipUtility.ZipDir(dir .. 'tree/sub', '', zos, ZipUtility.ZipCallback()))
    written = zos:Finish()
    local bytes = ZipUtility.FileStream(dir .. 'w.zip', 'r')
    got = {}
    local u = ZipUtility.LuaUnzipCallback()
    u.onPostUnzipData = function(name, b) got[#got + 1] = name .. '=' .. b end
    ZipUtility.UnzipStreamToMemory(bytes, nil, u)
    bytes:Close()

    local m = ZipUtility.MemoryStream()
    m:Write('abc')
    m:Seek(1)
    tail = m:Read(10)
    whole = m:ToArray()

    ext = ZipUtility.IgnoresExt[1]
    ZipUtility.IgnoresExt = {'.txt'}
    excluded = ZipUtility.checkExcludeFileExt('README.TXT')
    local finished = {}
    local u2 = ZipUtility.LuaUnzipCallback()
    u2.onFinished = function(r) finished[#finished + 1] = r end
    ZipUtility.UnzipBytes(nil, dir .. 'n', nil, u2)
    nullFinished = #finished == 1 and finished[1] == false
  )");
  EXPECT_TRUE(Eval<bool>("written"));
  // Entries come back in the order they were written. The name given to ZipFile becomes the folder
  // of a.txt, and ZipDir stores tree/sub under its last component, sub.
  EXPECT_EQ(Eval<std::string>("table.concat(got, ',')"), "inner/a.txt=alpha,sub/b.txt=beta");
  // Positions count from 0: after Seek(1) in "abc" two bytes are left, and Read(10) returns just
  // those. ToArray gives the whole content regardless of the position.
  EXPECT_EQ(Eval<std::string>("tail"), "bc");
  EXPECT_EQ(Eval<std::string>("whole"), "abc");
  EXPECT_EQ(Eval<std::string>("ext"), ".meta");
  // The extension is compared without regard to case: .TXT matches the .txt set by the script.
  EXPECT_TRUE(Eval<bool>("excluded"));
  // Nil input does not raise an error; it is reported through onFinished, once, with false.
  EXPECT_TRUE(Eval<bool>("nullFinished"));
  EXPECT_NE(ErrorOf("ZipUtility.ZipOutputStream('', nil)"), "");
}

}  // namespace
