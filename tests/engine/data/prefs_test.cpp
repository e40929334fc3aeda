/*
 * Exercises the preference store against real files in a temporary directory: values set through
 * the static Prefs calls stay in memory until Save, and Open replaces that memory with what the
 * file holds. The store is shared by the whole process, so the fixture closes it before and after
 * each test. Log lines are collected through a subscription, which lets tests count the errors and
 * warnings a call caused. The last test works on PrefsFile's text alone.
 */
#include "engine/data/prefs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "engine/core/log.h"
#include "engine/data/prefs_file.h"
#include "support/kill_at.h"

namespace fs = std::filesystem;
using engine::Prefs;

namespace {

// Binary mode keeps NULs and line ends as stored. A file that cannot be opened reads as empty
// text.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// A fresh directory per test and the log lines written while it runs.
class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vesperin-prefs-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own writable
    // buffer.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    file_ = dir_ / "prefs.json";
    Prefs::Close();
    engine::Log::SetStderrEnabled(false);
    // The callback holds this, so TearDown has to unsubscribe before the fixture is destroyed.
    subscription_ = engine::Log::Subscribe(
        [this](const std::string& text, const std::string&, engine::LogType type) { logs_.emplace_back(type, text); });
  }
  void TearDown() override {
    engine::Log::Unsubscribe(subscription_);
    engine::Log::SetStderrEnabled(true);
    Prefs::Close();
    fs::remove_all(dir_);
  }
  // An empty part is found in every text, so CountLogs(type, "") counts all lines of that type.
  [[nodiscard]] size_t CountLogs(engine::LogType type, const std::string& part) const {
    size_t n = 0;
    for (const auto& [t, text] : logs_) n += (t == type && text.find(part) != std::string::npos) ? 1 : 0;
    return n;
  }
  [[nodiscard]] std::vector<std::string> DirectoryNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  fs::path file_;
  std::vector<std::pair<engine::LogType, std::string>> logs_;
  uint64_t subscription_ = 0;
};

TEST_F(PrefsTest, EntriesSurviveSaveAndReopenExactly) {
  // Values that a text format easily loses: 0.1f and 1/3 need enough digits, -0.0 its sign, and
  // infinities and NaN have no JSON number. 16777217 is 2^24 + 1, which float already rounds to
  // 16777216 before it is stored.
  const float floats[] = {0.1f,
                          -0.0f,
                          1.0f / 3.0f,
                          std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::lowest(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          16777217.0f};
  // The last two strings are not valid UTF-8, so plain JSON strings cannot hold them. The explicit
  // length 10 keeps the NUL and what follows it.
  const std::string strings[] = {"", "plain", "é中文", std::string("nul\0inside", 10), "bytes\xff\xfe", "\xc0\x80"};
  Prefs::Open(file_.string());
  EXPECT_EQ(Prefs::FilePath(), file_.string());
  for (size_t i = 0; i < std::size(floats); ++i) Prefs::SetFloat("f" + std::to_string(i), floats[i]);
  for (size_t i = 0; i < std::size(strings); ++i) Prefs::SetString("s" + std::to_string(i), strings[i]);
  Prefs::SetString(std::string("key\xff", 4), "odd key");
  Prefs::SetInt("imin", std::numeric_limits<int>::min());
  Prefs::SetInt("imax", std::numeric_limits<int>::max());
  Prefs::Save();

  Prefs::Close();
  Prefs::Open(file_.string());
  for (size_t i = 0; i < std::size(floats); ++i) {
    float got = Prefs::GetFloat("f" + std::to_string(i), 42.0f);
    // Bits are compared because NaN is unequal to itself and -0.0 equals 0.0.
    EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(floats[i])) << i;
  }
  for (size_t i = 0; i < std::size(strings); ++i) EXPECT_EQ(Prefs::GetString("s" + std::to_string(i)), strings[i]);
  EXPECT_EQ(Prefs::GetString(std::string("key\xff", 4)), "odd key");
  EXPECT_EQ(Prefs::GetInt("imin"), std::numeric_limits<int>::min());
  EXPECT_EQ(Prefs::GetInt("imax"), std::numeric_limits<int>::max());
  EXPECT_EQ(CountLogs(engine::LogType::Error, ""), 0u);
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"prefs.json"}) << "no temporary file is left behind";
}

TEST_F(PrefsTest, KeysTypesAndDeletion) {
  Prefs::Open(file_.string());
  Prefs::SetInt("coins", 5);
  Prefs::SetString("name", "Ann");
  EXPECT_EQ(Prefs::GetString("coins", "none"), "none") << "an int entry is not a string";
  EXPECT_EQ(Prefs::GetFloat("coins", 1.5f), 1.5f);
  Prefs::SetFloat("coins", 2.5f);
  EXPECT_EQ(Prefs::GetInt("coins", -1), -1) << "setting another type replaces the entry";
  EXPECT_EQ(Prefs::GetFloat("coins"), 2.5f);
  EXPECT_TRUE(Prefs::HasKey("name"));
  Prefs::DeleteKey("name");
  Prefs::DeleteKey("never there");
  EXPECT_FALSE(Prefs::HasKey("name"));
  Prefs::Save();
  Prefs::Open(file_.string());
  EXPECT_FALSE(Prefs::HasKey("name"));
  EXPECT_TRUE(Prefs::HasKey("coins"));

  // DeleteAll empties only the memory; the file keeps coins until a Save follows, as in the second
  // round.
  Prefs::DeleteAll();
  EXPECT_FALSE(Prefs::HasKey("coins"));
  Prefs::Open(file_.string());
  EXPECT_TRUE(Prefs::HasKey("coins")) << "unsaved changes are dropped by Open";
  Prefs::DeleteAll();
  Prefs::Save();
  Prefs::Open(file_.string());
  EXPECT_FALSE(Prefs::HasKey("coins"));
}

TEST_F(PrefsTest, SaveReplacesTheFileAndCreatesItsDirectory) {
  // Neither a nor b exists yet, so the first Save has to make both; the second meets an existing
  // file and has to replace it.
  fs::path nested = dir_ / "a" / "b" / "store.json";
  Prefs::Open(nested.string());
  Prefs::SetString("v", "one");
  Prefs::Save();
  Prefs::SetString("v", "two");
  Prefs::Save();
  EXPECT_EQ(engine::PrefsFile::Parse(ReadAll(nested)).at("v"), engine::PrefsValue(std::string("two")));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(nested.parent_path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

TEST_F(PrefsTest, KilledSavesKeepTheOldStoreAndTheirTemporariesGoAtOpen) {
  Prefs::Open(file_.string());
  Prefs::SetString("coins", "old");
  Prefs::Save();
  for (int i = 0; i < 3; ++i) {
    // Each run stops once the temporary is written and before it takes the store's place, so three
    // runs leave three temporaries and the old value.
    auto killed = test_support::RunKilledAt(1, [] {
      Prefs::SetString("coins", "new");
      Prefs::Save();
    });
    ASSERT_TRUE(killed.killed);
    EXPECT_EQ(killed.point, "prefs: temporary written");
  }
  // Names that only look like the store's temporaries stay.
  const std::vector<std::string> others = {"prefs.json.tmp-ABC", "prefs.json.tmp-ABCDE!", "other.json.tmp-ABCDEF",
                                           "prefs.json.damaged-1", "prefs.json.tmp-ABCDEFG"};
  // These names miss the pattern in one way each: three or seven characters after tmp- instead of
  // six, a ! among them, another store's name, or the damaged- suffix.
  for (const auto& name : others) WriteAll(dir_ / name, "x");
  EXPECT_EQ(DirectoryNames().size(), 1 + 3 + others.size());

  Prefs::Open(file_.string());
  EXPECT_EQ(Prefs::GetString("coins"), "old");
  std::vector<std::string> expected = others;
  expected.push_back("prefs.json");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(DirectoryNames(), expected);
  EXPECT_EQ(CountLogs(engine::LogType::Log, "[Prefs] removed the stale temporary " + file_.string() + ".tmp-"), 3u);
}

TEST_F(PrefsTest, DamagedFileIsMovedAsideNeverOverwrittenAndStoreStartsEmpty) {
  // Besides broken syntax and wrong shapes, the list has values that do not fit their type:
  // 4294967296 is 2^32, too large for an int, and 1e300 is too large for a float. Other entries
  // repeat a key, give it both as k and kb, or have none.
  const std::string damaged[] = {
      "",
      "{",
      "not json at all",
      "{\"entries\":5}",
      "[]",
      "{\"entries\":[{\"k\":\"a\",\"t\":\"x\",\"v\":1}]}",
      "{\"entries\":[{\"k\":\"a\",\"t\":\"i\",\"v\":4294967296}]}",
      "{\"entries\":[{\"k\":\"a\",\"t\":\"i\",\"v\":1.5}]}",
      "{\"entries\":[{\"k\":\"a\",\"t\":\"s\",\"v\":1}]}",
      "{\"entries\":[{\"k\":\"a\",\"t\":\"f\",\"v\":1e300}]}",
      "{\"entries\":[{\"k\":\"a\",\"t\":\"f\",\"v\":\"fast\"}]}",
      "{\"entries\":[{\"k\":\"a\",\"t\":\"b\",\"v\":\"Zg=\"}]}",
      "{\"entries\":[{\"k\":\"a\",\"t\":\"s\",\"v\":\"x\"},{\"k\":\"a\",\"t\":\"s\",\"v\":\"y\"}]}",
      "{\"entries\":[{\"k\":\"a\",\"kb\":\"YQ==\",\"t\":\"s\",\"v\":\"x\"}]}",
      "{\"entries\":[{\"t\":\"s\",\"v\":\"x\"}]}",
      "{\"entries\":[[[[[[[[[[[]]]]]]]]]]]}",
      "{\"entries\":[\"\xff\"]}",
      std::string("\0\0\0\0", 4),
  };
  const std::string earlier = "an earlier damaged copy";
  for (const std::string& text : damaged) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteAll(file_, text);
    // Number 1 is taken, so the new damaged file has to become damaged-2 and leave the earlier
    // copy as it is.
    WriteAll(dir_ / "prefs.json.damaged-1", earlier);
    logs_.clear();

    Prefs::Open(file_.string());
    EXPECT_FALSE(Prefs::HasKey("a")) << text;
    EXPECT_EQ(CountLogs(engine::LogType::Error, file_.string()), 1u) << text;
    EXPECT_EQ(ReadAll(dir_ / "prefs.json.damaged-1"), earlier);
    EXPECT_EQ(ReadAll(dir_ / "prefs.json.damaged-2"), text);
    EXPECT_FALSE(fs::exists(file_));

    Prefs::SetString("fresh", "start");
    Prefs::Save();
    Prefs::Open(file_.string());
    EXPECT_EQ(Prefs::GetString("fresh"), "start") << text;
  }
}

TEST_F(PrefsTest, UnreadableStoreIsNotSavedOver) {
  // A directory at the store's path plays a store that exists but cannot be read. At least two
  // errors are expected across Open and Save, and the content has to stay.
  fs::create_directories(file_);
  WriteAll(file_ / "inside", "kept");
  Prefs::Open(file_.string());
  Prefs::SetInt("x", 1);
  Prefs::Save();
  EXPECT_GE(CountLogs(engine::LogType::Error, file_.string()), 2u);
  EXPECT_EQ(ReadAll(file_ / "inside"), "kept");
}

TEST_F(PrefsTest, UseBeforeOpenStaysInMemoryAndWarnsOnce) {
  fs::path cwd = fs::current_path();
  // Inside the empty test directory, a file written under a relative path would show up in
  // DirectoryNames.
  fs::current_path(dir_);
  Prefs::SetInt("early", 3);
  EXPECT_EQ(Prefs::GetInt("early"), 3);
  Prefs::Save();
  Prefs::Save();
  EXPECT_TRUE(Prefs::FilePath().empty());
  EXPECT_TRUE(DirectoryNames().empty()) << "nothing is written to the current directory";
  EXPECT_EQ(CountLogs(engine::LogType::Warning, "[Prefs] used before Open"), 1u);

  Prefs::Open(file_.string());
  EXPECT_FALSE(Prefs::HasKey("early"));
  Prefs::Open("");
  EXPECT_EQ(CountLogs(engine::LogType::Error, "empty path"), 1u);
  // Has to come before TearDown removes dir_. The checks above are EXPECTs, which do not leave the
  // test early; a failing ASSERT would skip this line.
  fs::current_path(cwd);
}

TEST(PrefsFile, WrittenTextIsTheDocumentedFormat) {
  // The byte ff is not UTF-8 and is written with type b as Base64: its eight bits fill the sextets
  // 63 and 48, which are / and w, followed by padding.
  engine::PrefsEntries e{{"b", 0.5f}, {"a", std::string("x")}, {"c", 7}, {"d", std::string("\xff")}};
  std::string text = engine::PrefsFile::Write(e);
  EXPECT_NE(text.find(R"({"k":"a","t":"s","v":"x"})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"k":"b","t":"f","v":0.5})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"k":"c","t":"i","v":7})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"k":"d","t":"b","v":"/w=="})"), std::string::npos) << text;
  EXPECT_EQ(engine::PrefsFile::Parse(text), e);
}

}  // namespace
