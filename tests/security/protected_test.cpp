/*
 * Checks the encrypted key-value stores and the number parsing behind their typed reads. The store
 * tests write through PlayerPrefs and then look at the same entry from several sides: back through
 * PlayerPrefs, raw through engine::Prefs under the converted key, and as text in the saved JSON
 * file. SharedValue has to convert keys the same way yet keep its entries out of engine::Prefs.
 * Both stores are reached through static calls, so isolation comes from the fixture's own folder
 * for one and from DeleteAll at both ends of the test for the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

#include "engine/data/prefs.h"
#include "hostbase/game_conf.h"
#include "security/aes_helper.h"
#include "security/player_prefs.h"
#include "security/protected_text.h"
#include "security/shared_value.h"
#include "support/log_recorder.h"

using Vesperin::PlayerPrefs;
using Vesperin::SharedValue;

namespace {

namespace fs = std::filesystem;

// regex_match has to cover the whole string, so a single lower-case digit or a stray character
// fails it.
bool IsUpperHex(const std::string& s, size_t size) {
  return s.size() == size && std::regex_match(s, std::regex("[0-9A-F]+"));
}

// Gives each test a store file in a folder of its own, so no entry carries over from one test to
// the next.
class PlayerPrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::SetMainThread();
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vesperin_prefs_XXXXXX";
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a store
    // that was never opened.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    engine::Prefs::Open((dir_ / "prefs.json").string());
  }
  void TearDown() override {
    // The store is closed while its folder still exists; the other order would delete the file
    // under an open store.
    engine::Prefs::Close();
    fs::remove_all(dir_);
  }
  // The sealed store entry as the engine sees it.
  static std::string Raw(std::string_view key) { return engine::Prefs::GetString(PlayerPrefs::ConvertKey(key)); }

  fs::path dir_;
};

}  // namespace

TEST_F(PlayerPrefsTest, KeysAndValuesAreSealedAsUpperHex) {
  PlayerPrefs::SetString("a", "x");
  EXPECT_EQ(PlayerPrefs::GetString("a", "d"), "x");
  EXPECT_TRUE(PlayerPrefs::HasKey("a"));
  const std::string stored = PlayerPrefs::ConvertKey("a");
  // One byte pads to one 16-byte AES block, which is 32 hex digits. The one-letter value below
  // comes to the same size.
  EXPECT_TRUE(IsUpperHex(stored, 32)) << stored;
  EXPECT_TRUE(IsUpperHex(Raw("a"), 32)) << Raw("a");
  // The plain name must not exist as a key in the engine's store.
  EXPECT_FALSE(engine::Prefs::HasKey("a"));
  // The stored key is the AES-256 encryption of the key under EncryptPassword, in upper-case hex.
  const std::string keyText = Vesperin::GameConf::EncryptPassword();
  EXPECT_EQ(PlayerPrefs::EncryptPassword(), keyText);
  EXPECT_EQ(stored, security::ToHex(*AESHelper::EncryptString(keyText, "a"), security::HexCase::Upper));
  // Lookups depend on this: reads and HasKey convert the name again and must arrive at the entry
  // that the write made.
  EXPECT_EQ(PlayerPrefs::ConvertKey("a"), stored) << "deterministic";
  // Key sizes follow the block count.
  EXPECT_EQ(PlayerPrefs::ConvertKey(std::string(15, 'k')).size(), 32u);
  // 16 characters fill a block, so padding adds a whole second one: 32 bytes, 64 digits. 31
  // characters plus one padding byte also make 32, while 15 plus one, or an empty key, stay at a
  // single block.
  EXPECT_EQ(PlayerPrefs::ConvertKey(std::string(16, 'k')).size(), 64u);
  EXPECT_EQ(PlayerPrefs::ConvertKey(std::string(31, 'k')).size(), 64u);
  EXPECT_EQ(PlayerPrefs::ConvertKey("").size(), 32u);

  EXPECT_EQ(PlayerPrefs::GetString("missing", "d"), "d");
  EXPECT_EQ(PlayerPrefs::GetInt("missing", 7), 7);
  EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("missing", 1.5f), 1.5f);
}

TEST_F(PlayerPrefsTest, ValuesRoundTripExactlyAndSurviveASave) {
  // Picked for what text conversion tends to lose: the sign of zero, the largest finite float, the
  // smallest normal one, a denormal and infinity.
  const float floats[] = {0.0f,
                          -0.0f,
                          0.1f,
                          1.0f / 3.0f,
                          -123456.789f,
                          3.4028235e38f,
                          1.17549435e-38f,
                          1.4e-45f,
                          std::numeric_limits<float>::infinity()};
  for (size_t i = 0; i < std::size(floats); ++i) PlayerPrefs::SetFloat("f" + std::to_string(i), floats[i]);
  const int ints[] = {0, -1, 42, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
  for (size_t i = 0; i < std::size(ints); ++i) PlayerPrefs::SetInt("i" + std::to_string(i), ints[i]);
  // The explicit length 10 keeps the part after the embedded nul; built from the bare literal, the
  // string would end at "nul".
  const std::string texts[] = {"", "plain", "ünïcödé 世界 🎰", std::string(1000, 'z'), std::string("nul\0inside", 10)};
  for (size_t i = 0; i < std::size(texts); ++i) PlayerPrefs::SetString("s" + std::to_string(i), texts[i]);
  // Has to come before the reopening below, which sees only what reached the disk.
  PlayerPrefs::Save();

  engine::Prefs::Open((dir_ / "prefs.json").string());  // reload from disk
  for (size_t i = 0; i < std::size(floats); ++i) {
    // 99 is not among the values written, so an entry lost on the way shows up as a mismatch.
    const float got = PlayerPrefs::GetFloat("f" + std::to_string(i), 99.0f);
    // Compares bits because -0.0f == 0.0f holds, and a lost sign would pass an ordinary
    // comparison.
    EXPECT_EQ(std::memcmp(&got, &floats[i], sizeof got), 0) << floats[i];
  }
  for (size_t i = 0; i < std::size(ints); ++i) EXPECT_EQ(PlayerPrefs::GetInt("i" + std::to_string(i), 99), ints[i]);
  for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(PlayerPrefs::GetString("s" + std::to_string(i)), texts[i]);

  // Numbers are stored as their text: an int reads back as its decimal text, a float as the shortest one.
  EXPECT_EQ(PlayerPrefs::GetString("i1"), "-1");
  EXPECT_EQ(PlayerPrefs::GetString("f2"), "0.1");
  // Text cross-reads: a number-like string reads as a number, anything else gives the default.
  PlayerPrefs::SetString("n", " -15 ");
  EXPECT_EQ(PlayerPrefs::GetInt("n", 3), -15);
  EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("n", 3), -15.0f);
  // Each one fails ParseInt in its own way: "12abc" has a tail, "2147483648" is one past the int
  // maximum, "1.5" is a number but no int. Reading just a prefix would give 12 or 1, which the
  // default 3 tells apart.
  for (const char* junk : {"abc", "12abc", "", "2147483648", "1.5", "--1"}) {
    PlayerPrefs::SetString("j", junk);
    EXPECT_EQ(PlayerPrefs::GetInt("j", 3), 3) << junk;
  }
  PlayerPrefs::SetString("j", "1e3");
  EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("j", 0), 1000.0f);
  // Beyond the float range of about 3.4e38, so the default comes back and not infinity.
  PlayerPrefs::SetString("j", "1e99");
  EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("j", 2.5f), 2.5f);
}

TEST_F(PlayerPrefsTest, FileShowsNeitherNamesNorValues) {
  PlayerPrefs::SetString("__s_version__", "1.2.3-secret");
  PlayerPrefs::SetInt("coins", 123456789);
  PlayerPrefs::Save();
  std::ifstream in(dir_ / "prefs.json");
  std::stringstream text;
  text << in.rdbuf();
  // The int is searched for as digits because numbers are sealed as their text.
  for (const char* plain : {"__s_version__", "1.2.3-secret", "coins", "123456789"})
    EXPECT_EQ(text.str().find(plain), std::string::npos) << plain;
}

TEST_F(PlayerPrefsTest, DeleteKeyAndDeleteAll) {
  PlayerPrefs::SetInt("a", 1);
  PlayerPrefs::SetInt("b", 2);
  // Planted without sealing to show how far DeleteAll reaches: it empties the whole engine store,
  // not just the entries PlayerPrefs made.
  engine::Prefs::SetString("direct", "written around the protection");
  PlayerPrefs::DeleteKey("a");
  EXPECT_FALSE(PlayerPrefs::HasKey("a"));
  EXPECT_EQ(PlayerPrefs::GetInt("b", 0), 2);
  PlayerPrefs::DeleteAll();
  EXPECT_FALSE(PlayerPrefs::HasKey("b"));
  EXPECT_FALSE(engine::Prefs::HasKey("direct"));
}

// A damaged store entry: not hexadecimal throws; hexadecimal but not ciphertext reads as its bytes.
TEST_F(PlayerPrefsTest, DamagedStoredValues) {
  const std::string sealedKey = PlayerPrefs::ConvertKey("k");
  // An odd digit count, no hex digits, a bad second digit, and ordinary text.
  for (const char* bad : {"ABC", "ZZ", "0G", "hello world"}) {
    engine::Prefs::SetString(sealedKey, bad);
    EXPECT_THROW((void)PlayerPrefs::GetString("k"), security::FormatError) << bad;
    // The default covers a missing entry, not an unreadable one.
    EXPECT_THROW((void)PlayerPrefs::GetInt("k", 1), security::FormatError) << bad;
  }
  // Started after the throwing reads so that it counts just the three below: two of "12" and one
  // of "abc", one error line each.
  test_support::LogRecorder log(test_support::LogRecorder::kQuiet);
  engine::Prefs::SetString(sealedKey, security::ToHex(engine::AsSpan("12")));
  EXPECT_EQ(PlayerPrefs::GetString("k", "d"), "12") << "not ciphertext: decrypts to itself";
  EXPECT_EQ(PlayerPrefs::GetInt("k", 5), 12);
  engine::Prefs::SetString(sealedKey, security::ToHex(engine::AsSpan("abc")));
  EXPECT_EQ(PlayerPrefs::GetInt("k", 5), 5);
  EXPECT_EQ(log.Errors().size(), 3u);
  // A typed entry under the sealed key is no string: it reads as empty text.
  engine::Prefs::SetInt(sealedKey, 9);
  EXPECT_EQ(PlayerPrefs::GetInt("k", 5), 5);
}

TEST(SharedValue, SameProtectionSeparateFromPlayerPrefs) {
  engine::Log::SetMainThread();
  // No fixture clears this store, so the test empties it before use and again at the end.
  SharedValue::DeleteAll();
  EXPECT_EQ(SharedValue::ConvertKey("a"), PlayerPrefs::ConvertKey("a"));
  EXPECT_EQ(SharedValue::EncryptPassword(), Vesperin::GameConf::EncryptPassword());
  SharedValue::SetInt("score", 10);
  SharedValue::SetInt("score", 11);
  EXPECT_EQ(SharedValue::GetInt("score", 0), 11);
  EXPECT_EQ(SharedValue::GetString("score"), "11");
  // The entry is absent under the sealed name too, so the two stores can use equal keys without
  // meeting.
  EXPECT_FALSE(engine::Prefs::HasKey(PlayerPrefs::ConvertKey("score")));
  EXPECT_EQ(PlayerPrefs::GetInt("score", -1), -1);
  SharedValue::SetFloat("rate", 0.3f);
  // Exact equality is meant: the stored text has to parse back to the same float.
  EXPECT_EQ(SharedValue::GetFloat("rate", 0), 0.3f);
  SharedValue::SetString("name", "ünï");
  EXPECT_EQ(SharedValue::GetString("name", "d"), "ünï");
  EXPECT_EQ(SharedValue::GetInt("name", 4), 4);
  EXPECT_TRUE(SharedValue::HasKey("name"));
  SharedValue::DeleteKey("name");
  EXPECT_FALSE(SharedValue::HasKey("name"));
  EXPECT_EQ(SharedValue::GetString("name", "gone"), "gone");
  SharedValue::DeleteAll();
  EXPECT_FALSE(SharedValue::HasKey("score"));
  engine::Prefs::Close();
}

TEST(ProtectedText, NumberTextParsing) {
  // White space around the number and one leading sign are accepted; inner spaces, a second sign,
  // hex and fractions are not. The limits are tried on the last value that fits and, below, on the
  // first that does not.
  const struct {
    const char* text;
    std::optional<int> value;
  } ints[] = {{"0", 0},
              {"+7", 7},
              {" 8\n", 8},
              {"-2147483648", INT32_MIN},
              {"2147483647", INT32_MAX},
              {"-2147483649", {}},
              {"", {}},
              {"+", {}},
              {"+-3", {}},
              {"3 4", {}},
              {"0x1", {}},
              {"1.0", {}}};
  // Comparing optionals keeps a refusal apart from a parsed zero: "0" gives 0, "" gives no value.
  for (const auto& c : ints) EXPECT_EQ(security::ParseInt(c.text), c.value) << c.text;
  const struct {
    const char* text;
    std::optional<float> value;
  } floats[] = {{"1.5", 1.5f}, {"+2", 2.0f}, {" -0.25 ", -0.25f}, {"1E+2", 100.0f}, {"inf", INFINITY},
                {"", {}},      {".", {}},    {"1.5f", {}},        {"1e40", {}},     {"++1", {}}};
  for (const auto& c : floats) EXPECT_EQ(security::ParseFloat(c.text), c.value) << c.text;
  EXPECT_TRUE(std::isnan(*security::ParseFloat(security::FormatFloat(NAN))));
}
