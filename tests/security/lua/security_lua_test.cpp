// The security classes as the scripts see them: Lua snippets run in a script::Environment on the
// main thread, with RSA keys made by the openssl command line and a preference store in a temp dir.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/prefs.h"
#include "hostbase/game_conf.h"
#include "security/aes_helper.h"
#include "security/player_prefs.h"
#include "support/engine_test.h"
#include "support/lua_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Gives the whole file as bytes. A file that cannot be opened gives an empty string and no error,
// so callers need another sign of failure, such as Keys::ok.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keys made once for the whole program by the openssl command line.
struct Keys {
  // dir is initialised from tmp, so tmp must stay declared before it.
  test_support::TempDir tmp{"vesperin_seclua_keys_"};
  fs::path dir = tmp.Path();
  std::string pub1024, priv1024, pub2048, priv2048, pk8_2048, pub512;
  bool ok = false;

  // Each command may read what an earlier one wrote, so the && chain stops at the first failure.
  // The files are read either way, which means that the key texts can be empty when ok is false.
  // With -traditional the private keys get the "RSA PRIVATE KEY" header; pk8_2048 is the same key
  // as priv2048 in PKCS#8 form. The 512-bit key serves only to be refused.
  Keys() {
    ok = Sh("openssl genrsa -traditional -out priv1024.pem 1024") &&
         Sh("openssl rsa -in priv1024.pem -pubout -out pub1024.pem") &&
         Sh("openssl genrsa -traditional -out priv2048.pem 2048") &&
         Sh("openssl rsa -in priv2048.pem -pubout -out pub2048.pem") &&
         Sh("openssl pkcs8 -topk8 -nocrypt -in priv2048.pem -out pk8_2048.pem") &&
         Sh("openssl genrsa -traditional -out priv512.pem 512") &&
         Sh("openssl rsa -in priv512.pem -pubout -out pub512.pem");
    pub1024 = ReadFile(dir / "pub1024.pem");
    priv1024 = ReadFile(dir / "priv1024.pem");
    pub2048 = ReadFile(dir / "pub2048.pem");
    priv2048 = ReadFile(dir / "priv2048.pem");
    pk8_2048 = ReadFile(dir / "pk8_2048.pem");
    pub512 = ReadFile(dir / "pub512.pem");
  }
  // Runs the command in a shell that has first changed to dir, so file names in commands can be
  // bare. The quotes keep a path with spaces in one piece. True means that both the cd and the
  // command ended with status 0.
  bool Sh(const std::string& cmd) const {
    return std::system(("cd '" + dir.string() + "' && " + cmd + " 2>/dev/null").c_str()) == 0;
  }
  // The static local is built on the first call, so key generation costs nothing in a run where no
  // RSA test is selected.
  static const Keys& Get() {
    static const Keys keys;
    return keys;
  }
};

// The manual clock, a log record and a preference store in the test's own folder.
class SecurityLuaTest : public test_support::LuaTest<test_support::TestBase> {
 protected:
  // Set in the constructor so that the flag already holds when TestBase::SetUp runs.
  SecurityLuaTest() { quietLog_ = true; }
  // The store is open before the script environment exists, and TearDown goes in the opposite
  // order, so scripts have an open store for as long as env lives.
  void SetUp() override {
    TestBase::SetUp();
    engine::Prefs::Open((dir_ / "prefs.json").string());
    env = std::make_unique<script::Environment>();
  }
  void TearDown() override {
    env.reset();
    engine::Prefs::Close();
    TestBase::TearDown();
  }

  // Handing the value over as a global avoids quoting it in Lua source, which matters for PEM text
  // with line breaks and for strings with zero bytes.
  void SetString(const std::string& name, const std::string& value) { env->SetGlobal(name, value); }
};

// ---------------------------------------------------------------- AESHelper

TEST_F(SecurityLuaTest, AesBytesRoundTripBinarySafeAndMatchTheHost) {
  const std::string key(32, 'k');
  // The length 23 is given because the text has a zero byte at index 1; without it the string
  // would end after "a".
  const std::string plain("a\0b\xff\x01 zero bytes inside", 23);
  SetString("key", key);
  SetString("plain", plain);
  Run("cipher = AESHelper.EncryptBytes(plain, key, AESHelper.iv)");
  const auto cipher = Eval<engine::Bytes>("cipher");
  // Script and host must produce the same bytes, which a round trip through the script side alone
  // would not show.
  EXPECT_EQ(cipher, AESHelper::EncryptBytes(engine::AsSpan(plain), engine::AsSpan(key), AESHelper::iv));
  EXPECT_EQ(Eval<std::string>("AESHelper.DecryptBytes(cipher, key, AESHelper.iv)"), plain);
  EXPECT_EQ(Eval<std::string>("AESHelper.iv"), std::string(16, '\0'));
  EXPECT_NE(ErrorOf("AESHelper.iv = 'x'").find("read-only"), std::string::npos);

  // Key lengths 16, 24 and 32 all work through the script side.
  for (int n : {16, 24, 32}) {
    SetString("k", std::string(n, 'q'));
    EXPECT_EQ(Eval<std::string>("AESHelper.DecryptBytes(AESHelper.EncryptBytes('abc', k, ''), k, '')"), "abc") << n;
  }
}

TEST_F(SecurityLuaTest, AesKeyTextFormsAndTheirFailureResults) {
  SetString("key", std::string(32, 'p'));
  // Padding adds 1 to 16 bytes, even when the text already fills its blocks: 0 bytes become 16,
  // and 16 bytes become 32.
  EXPECT_EQ(Eval<int>("#AESHelper.Encrypt(key, '')"), 16);
  EXPECT_EQ(Eval<int>("#AESHelper.Encrypt(key, string.rep('x', 16))"), 32);
  // The doubled backslash leaves the \0 escape for Lua to read. The expected text needs its length
  // of 8 for the zero byte in the middle.
  EXPECT_EQ(Eval<std::string>("AESHelper.Decrpyt(key, AESHelper.Encrypt(key, 'pay\\0load'))"),
            std::string("pay\0load", 8));
  EXPECT_EQ(Eval<std::string>("AESHelper.Decrpyt(key, AESHelper.EncryptString(key, 'héllo'))"), "héllo");
  // DecrpytString takes the text's own bytes as ciphertext, so hex of a ciphertext is no ciphertext.
  Run("hex = AESHelper.ByteArrayToHexString(AESHelper.EncryptString(key, 'v'))");
  // The hex text has 32 characters, which is two whole blocks, so its length alone does not make
  // the call fail. The failed decryption hands the input back.
  EXPECT_EQ(Eval<std::string>("AESHelper.DecrpytString(key, hex)"), Eval<std::string>("hex"));

  // Drops the lines logged so far, so the count at the end covers only the failures below.
  ClearLogs();
  // Encrypt that fails gives nil (one result, not none), after an error line.
  EXPECT_TRUE(Eval<bool>("select('#', AESHelper.Encrypt('0123456789', 'data')) == 1"));
  EXPECT_TRUE(Eval<bool>("AESHelper.Encrypt('0123456789', 'data') == nil"));
  EXPECT_TRUE(Eval<bool>("AESHelper.EncryptString('short', 'data') == nil"));
  // Decrpyt that fails hands back its input.
  EXPECT_EQ(Eval<std::string>("AESHelper.Decrpyt('0123456789', 'never encrypted')"), "never encrypted");
  EXPECT_EQ(Eval<std::string>("AESHelper.Decrpyt(key, 'not blocks')"), "not blocks");
  // A lower bound, so a call that logs more than one line does not break the test.
  EXPECT_GE(CountLog(engine::LogType::Error), 4u);
}

TEST_F(SecurityLuaTest, HexAndBase64BothWays) {
  // Lua reads \10 and \255 as decimal escapes, that is the bytes 0a and ff.
  EXPECT_EQ(Eval<std::string>("AESHelper.ByteArrayToHexString('\\10\\255')"), "0aff");
  // Digits of either case are read, while ByteArrayToHexString writes lower case.
  EXPECT_EQ(Eval<std::string>("AESHelper.HexStringToByteArray('0AfF')"), "\x0a\xff");
  EXPECT_EQ(Eval<std::string>("AESHelper.HexStringToByteArray('')"), "");
  EXPECT_EQ(Eval<std::string>("AESHelper.Base64Encode('\\0\\1\\2hello')"), "AAECaGVsbG8=");
  EXPECT_EQ(Eval<std::string>("AESHelper.Base64Decode('AAECaGVsbG8=')"), std::string("\0\1\2hello", 8));
  // The s suffix keeps the trailing zero byte, which a plain literal compared as a C string would
  // lose.
  EXPECT_EQ(Eval<std::string>("RSAHelper.Base64Decode(RSAHelper.Base64Encode('\\255\\0'))"), "\xff\0"s);
}

// The byte form takes key and IV as raw bytes (a 16-byte IV), the hex form as hex text.
TEST_F(SecurityLuaTest, HexStringCipherFormsChosenByTheIv) {
  // Both forms describe the same encryption: keyHex spells out the 16 key bytes, and 32 zero
  // digits spell out a 16-byte IV. The input is hex in both forms, so what gets encrypted is the
  // 11 bytes of 'secret text', not the digits.
  Run(R"(
    key = string.rep('\7', 16)
    keyHex = AESHelper.ByteArrayToHexString(key)
    input = AESHelper.ByteArrayToHexString('secret text')
    byForm = AESHelper.EncryptHexStrings(input, key, AESHelper.iv)
    hexForm = AESHelper.EncryptHexStrings(input, keyHex, string.rep('0', 32))
  )");
  const std::string byForm = Eval<std::string>("byForm");
  EXPECT_EQ(byForm, Eval<std::string>("hexForm"));
  // 11 bytes pad to one block of 16, written as 32 hex digits.
  EXPECT_TRUE(std::regex_match(byForm, std::regex("[0-9a-f]{32}"))) << byForm;
  EXPECT_EQ(Eval<std::string>("AESHelper.DecryptHexStrings(byForm, key, AESHelper.iv)"), Eval<std::string>("input"));
  // An empty IV is not 16 bytes long, so it selects the hex form as well. Read as raw bytes,
  // keyHex would be a 32-byte key and could not open hexForm.
  EXPECT_EQ(Eval<std::string>("AESHelper.DecryptHexStrings(hexForm, keyHex, '')"), Eval<std::string>("input"));
  // A 32-character hex key in the byte form is 32 key bytes (AES-256), not 16.
  EXPECT_NE(Eval<std::string>("AESHelper.EncryptHexStrings(input, keyHex, AESHelper.iv)"), byForm);
  // 'not hex' has 7 characters, so it goes to the hex form, and the error names the parameter that
  // could not be read.
  EXPECT_NE(ErrorOf("AESHelper.EncryptHexStrings(input, keyHex, 'not hex')").find("iv:"), std::string::npos);
}

TEST_F(SecurityLuaTest, AesBadInputRaisesLuaErrors) {
  struct Case {
    const char* code;
    const char* message;
  };
  // The byte calls raise an error where Encrypt and Decrpyt log and return nil or their input.
  // 'not blocks' is 10 bytes and stops at the length check; sixteen x's pass that check and get as
  // far as the padding. A number is not turned into a string: 12 is refused by type.
  const Case cases[] = {
      {"AESHelper.HexStringToByteArray('abc')", "odd number of hexadecimal digits"},
      {"AESHelper.HexStringToByteArray('zz')", "invalid character"},
      {"AESHelper.Base64Decode('@@@@')", "invalid character"},
      {"AESHelper.Base64Decode('QQ')", "Base64"},
      {"AESHelper.EncryptBytes('x', 'short key', AESHelper.iv)", "AES key must be 16, 24 or 32 bytes, got 9"},
      {"AESHelper.DecryptBytes('not blocks', string.rep('k', 16), AESHelper.iv)", "16-byte blocks"},
      {"AESHelper.DecryptBytes(string.rep('x', 16), string.rep('k', 16), AESHelper.iv)", "bad padding"},
      {"AESHelper.EncryptHexStrings('zz', string.rep('k', 16), AESHelper.iv)", "input:"},
      {"AESHelper.DecryptHexStrings('00', 'abc', '00')", "key:"},
      {"AESHelper.EncryptBytes(12, 'k')", "bad argument #1 to 'AESHelper.EncryptBytes' (string expected, got number)"},
      {"AESHelper.Encrypt()", "bad argument #1"},
  };
  for (const auto& c : cases) {
    const std::string err = ErrorOf(c.code);
    EXPECT_NE(err.find(c.message), std::string::npos) << c.code << "\n -> " << err;
    // rfind with position 0 can match only at the start, so this asks for the chunk name and line
    // as a prefix, pointing the script author to the failing line.
    EXPECT_EQ(err.rfind("[string \"test\"]:1:", 0), 0u) << err;
  }
  // pcall catches them like any Lua error, and the state goes on working.
  EXPECT_FALSE(Eval<bool>("pcall(AESHelper.HexStringToByteArray, 'g0')"));
  EXPECT_EQ(Eval<std::string>("AESHelper.ByteArrayToHexString('A')"), "41");
}

// ---------------------------------------------------------------- RSAHelper

TEST_F(SecurityLuaTest, RsaRoundTripsWithOpensslKeys) {
  const Keys& keys = Keys::Get();
  // Without this stop, a missing openssl would show up as confusing PEM errors from empty key
  // texts.
  ASSERT_TRUE(keys.ok) << "openssl could not make the test keys";
  // The members are references into the static Keys object, which outlives the loop, so no key
  // text is copied here.
  struct Pair {
    const char* name;
    const std::string& pub;
    const std::string& priv;
  };
  // The PKCS#8 row reuses the 2048-bit public key, since both private files hold the same key.
  for (const Pair& p : {Pair{"1024", keys.pub1024, keys.priv1024}, Pair{"2048", keys.pub2048, keys.priv2048},
                        Pair{"2048 pkcs8", keys.pub2048, keys.pk8_2048}}) {
    SetString("pub", p.pub);
    SetString("priv", p.priv);
    Run("c1 = RSAHelper.Encrypt('short text, 中文', pub) c2 = RSAHelper.Encrypt('short text, 中文', pub)");
    EXPECT_EQ(Eval<std::string>("RSAHelper.Decrypt(c1, priv)"), "short text, 中文") << p.name;
    // Random padding: two encryptions differ but both decrypt.
    EXPECT_TRUE(Eval<bool>("c1 ~= c2 and RSAHelper.Decrypt(c2, priv) == 'short text, 中文'")) << p.name;
    EXPECT_EQ(Eval<std::string>("RSAHelper.Decrypt(RSAHelper.Encrypt('', pub), priv)"), "") << p.name;
  }
}

TEST_F(SecurityLuaTest, RsaKeyParametersAreByteStrings) {
  const Keys& keys = Keys::Get();
  ASSERT_TRUE(keys.ok);
  SetString("pub", keys.pub1024);
  SetString("priv", keys.priv1024);
  Run("p = RSAHelper.ConvertFromPemPublicKey(pub) q = RSAHelper.ConvertFromPemPrivateKey(priv)");
  // 1024 bits are 128 bytes. DER stores such a modulus in 129, with a leading zero to keep it
  // positive, so the length shows that this byte is not passed on.
  EXPECT_EQ(Eval<int>("#p.modulus"), 128);
  // The exponent 65537 is 0x010001, three bytes with the highest first. The s suffix keeps the
  // zero in the middle.
  EXPECT_EQ(Eval<std::string>("p.publicExponent"), "\x01\x00\x01"s);
  EXPECT_TRUE(Eval<bool>("q.modulus == p.modulus and q.publicExponent == p.publicExponent"));
  // The keys are random, so the fixed lengths, 128 here and 64 for the five values below, have to
  // hold even when a number happens to start with a zero byte.
  EXPECT_EQ(Eval<int>("#q.privateExponent"), 128);
  for (const char* f : {"prime1", "prime2", "exponent1", "exponent2", "coefficient"})
    EXPECT_EQ(Eval<int>(std::string("#q.") + f), 64) << f;
  SetString("pub", keys.pub2048);
  EXPECT_EQ(Eval<int>("#RSAHelper.ConvertFromPemPublicKey(pub).modulus"), 256);
  // Records are plain host objects: constructible, fields writable.
  EXPECT_EQ(Eval<std::string>("(function() local r = RSAPublicParameters() r.modulus = 'm' return r.modulus end)()"),
            "m");
}

TEST_F(SecurityLuaTest, RsaBadInputRaisesLuaErrors) {
  const Keys& keys = Keys::Get();
  ASSERT_TRUE(keys.ok);
  SetString("pub", keys.pub1024);
  SetString("priv", keys.priv1024);
  SetString("pub512", keys.pub512);
  struct Case {
    const char* code;
    const char* message;
  };
  // 200 bytes cannot fit under a 128-byte modulus, while the 128 x's have the right size and fail
  // only in decryption. In the last row the first M is the first Base64 character, since the
  // header line has none; making it A turns the leading DER byte from 0x30, a SEQUENCE, into 0x00.
  // The extra parentheses there drop gsub's second result, the replacement count.
  const Case cases[] = {
      {"RSAHelper.ConvertFromPemPublicKey('')", "pemFileConent: This arg cann't be empty."},
      {"RSAHelper.Encrypt('x', '')", "This arg cann't be empty."},
      {"RSAHelper.Encrypt('x', 'no pem here')", "RSAHelper.Encrypt: pemPublicKey: no PEM block"},
      {"RSAHelper.Encrypt('x', pub512)", "1024 or 2048 bits"},
      {"RSAHelper.Encrypt(string.rep('x', 200), pub)", "too long"},
      {"RSAHelper.Encrypt('x', priv)", "found \"RSA PRIVATE KEY\""},
      {"RSAHelper.Decrypt('!!!', priv)", "RSAHelper.Decrypt: encryptedData:"},
      {"RSAHelper.Decrypt(RSAHelper.Base64Encode(string.rep('x', 128)), priv)", "RSA decryption failed"},
      {"RSAHelper.Decrypt(RSAHelper.Encrypt('x', pub), pub)", "found \"PUBLIC KEY\""},
      {"RSAHelper.ConvertFromPemPrivateKey((string.gsub(priv, 'M', 'A', 1)))", "DER encoding is damaged"},
  };
  for (const auto& c : cases) {
    const std::string err = ErrorOf(c.code);
    EXPECT_NE(err.find(c.message), std::string::npos) << c.code << "\n -> " << err;
  }
  // The errors above must not have harmed the Lua state or the key globals.
  EXPECT_EQ(Eval<std::string>("RSAHelper.Decrypt(RSAHelper.Encrypt('still works', pub), priv)"), "still works");
}

// ---------------------------------------------------------------- PlayerPrefs and SharedValue

TEST_F(SecurityLuaTest, PlayerPrefsRoundTripsAndPersists) {
  Run(R"(
    local P = Vesperin.PlayerPrefs
    P.SetString('a', 'x')
    P.SetInt('n', -42)
    P.SetFloat('f', 0.1)
    P.SetString('word', 'not a number')
    P.Save()
  )");
  EXPECT_EQ(Eval<std::string>("Vesperin.PlayerPrefs.GetString('a', 'd')"), "x");
  EXPECT_EQ(Eval<std::string>("Vesperin.PlayerPrefs.GetString('missing', 'd')"), "d");
  EXPECT_EQ(Eval<std::string>("Vesperin.PlayerPrefs.GetString('missing')"), "");
  EXPECT_EQ(Eval<int>("Vesperin.PlayerPrefs.GetInt('n', 0)"), -42);
  // A number can be read back as text, and the reverse holds when the text is a number. Text such
  // as 'not a number' gives the default that was passed, and a missing key without a default gives
  // 0 or an empty string.
  EXPECT_EQ(Eval<std::string>("Vesperin.PlayerPrefs.GetString('n', '')"), "-42");
  EXPECT_EQ(Eval<int>("Vesperin.PlayerPrefs.GetInt('word', 7)"), 7);
  EXPECT_EQ(Eval<int>("Vesperin.PlayerPrefs.GetInt('missing')"), 0);
  // 0.1 has no exact binary form, so the comparison is made in float and with a tolerance.
  EXPECT_FLOAT_EQ(Eval<float>("Vesperin.PlayerPrefs.GetFloat('f', 0)"), 0.1f);
  EXPECT_FLOAT_EQ(Eval<float>("Vesperin.PlayerPrefs.GetFloat('word', 2.5)"), 2.5f);

  // The engine's store holds only sealed upper-case hex names and values.
  const std::string stored = Eval<std::string>("Vesperin.PlayerPrefs.ConvertKey('a')");
  // The one-byte name pads to a single 16-byte block, hence 32 digits. They are upper case here,
  // unlike the output of AESHelper.ByteArrayToHexString.
  EXPECT_TRUE(std::regex_match(stored, std::regex("[0-9A-F]{32}"))) << stored;
  EXPECT_TRUE(std::regex_match(engine::Prefs::GetString(stored), std::regex("[0-9A-F]{32}")));
  EXPECT_FALSE(engine::Prefs::HasKey("a"));
  // The quotes belong to the search: it looks for x as a complete JSON string.
  EXPECT_EQ(ReadFile(dir_ / "prefs.json").find("\"x\""), std::string::npos);

  // Saved: a fresh open of the same file still has the values.
  engine::Prefs::Close();
  // Closing first means that the values must come from the file. The script environment is not
  // rebuilt, so it has to work with whichever store is open now.
  engine::Prefs::Open((dir_ / "prefs.json").string());
  EXPECT_EQ(Eval<std::string>("Vesperin.PlayerPrefs.GetString('a', 'd')"), "x");
  EXPECT_EQ(Eval<int>("Vesperin.PlayerPrefs.GetInt('n', 0)"), -42);

  EXPECT_TRUE(Eval<bool>("Vesperin.PlayerPrefs.HasKey('a')"));
  Run("Vesperin.PlayerPrefs.DeleteKey('a')");
  EXPECT_FALSE(Eval<bool>("Vesperin.PlayerPrefs.HasKey('a')"));
  // DeleteKey must leave the other entries alone.
  EXPECT_TRUE(Eval<bool>("Vesperin.PlayerPrefs.HasKey('n')"));

  // DeleteAll also removes entries written straight to the engine's store.
  engine::Prefs::SetString("plain", "v");
  Run("Vesperin.PlayerPrefs.DeleteAll()");
  EXPECT_FALSE(engine::Prefs::HasKey("plain"));
  EXPECT_FALSE(Eval<bool>("Vesperin.PlayerPrefs.HasKey('n')"));
}

TEST_F(SecurityLuaTest, PlayerPrefsDamagedEntriesAndBadArguments) {
  // A stored text that is not hex is an error the script sees; GetInt of it too.
  engine::Prefs::SetString(Vesperin::PlayerPrefs::ConvertKey("k"), "xyz");
  EXPECT_NE(ErrorOf("Vesperin.PlayerPrefs.GetString('k', 'd')").find("Vesperin.PlayerPrefs.GetString:"),
            std::string::npos);
  // GetInt has to report the failure under its own name, not under that of GetString.
  EXPECT_NE(ErrorOf("Vesperin.PlayerPrefs.GetInt('k', 1)").find("Vesperin.PlayerPrefs.GetInt:"), std::string::npos);
  // Hex that is no ciphertext under the key decrypts to itself: GetInt falls back to the default.
  engine::Prefs::SetString(Vesperin::PlayerPrefs::ConvertKey("k"), "414243");
  // 414243 is the three bytes "ABC", too short for a cipher block, so they come back as they are.
  // The entry exists, so 'd' is not used.
  EXPECT_EQ(Eval<std::string>("Vesperin.PlayerPrefs.GetString('k', 'd')"), "ABC");
  EXPECT_EQ(Eval<int>("Vesperin.PlayerPrefs.GetInt('k', 5)"), 5);

  // 0/0 is NaN, which no integer parameter can take.
  EXPECT_NE(ErrorOf("Vesperin.PlayerPrefs.SetInt('i', 0/0)").find("bad argument #2"), std::string::npos);
  EXPECT_NE(ErrorOf("Vesperin.PlayerPrefs.SetString({}, 'v')").find("bad argument #1"), std::string::npos);
  // The key text is offered as the configuration has it.
  EXPECT_EQ(Eval<std::string>("Vesperin.PlayerPrefs.EncryptPassword"), Vesperin::GameConf::EncryptPassword());
  EXPECT_EQ(Eval<std::string>("Vesperin.SharedValue.EncryptPassword"), Vesperin::GameConf::EncryptPassword());
  // EncryptPassword is a string field and not a function, so calling it is an error.
  EXPECT_NE(ErrorOf("return Vesperin.SharedValue.EncryptPassword()").find("EncryptPassword"), std::string::npos);
}

TEST_F(SecurityLuaTest, SharedValueIsItsOwnMemoryStore) {
  // DeleteAll comes first so that the checks start from an empty store, whatever ran earlier in
  // this process. 'coins' is then set in both stores with different numbers, to show that neither
  // write reaches the other.
  Run(R"(
    local S = Vesperin.SharedValue
    S.DeleteAll()
    S.SetInt('coins', 5)
    S.SetInt('coins', 6)
    S.SetFloat('rate', 1.25)
    S.SetString('name', 'ada')
    Vesperin.PlayerPrefs.SetInt('coins', 99)
  )");
  EXPECT_EQ(Eval<int>("Vesperin.SharedValue.GetInt('coins', 0)"), 6);
  EXPECT_EQ(Eval<int>("Vesperin.PlayerPrefs.GetInt('coins', 0)"), 99);
  EXPECT_FLOAT_EQ(Eval<float>("Vesperin.SharedValue.GetFloat('rate')"), 1.25f);
  EXPECT_EQ(Eval<std::string>("Vesperin.SharedValue.GetString('name', '')"), "ada");
  EXPECT_EQ(Eval<std::string>("Vesperin.SharedValue.GetString('coins')"), "6");
  EXPECT_EQ(Eval<int>("Vesperin.SharedValue.GetInt('name', -1)"), -1);
  // Both classes turn a name into the same stored key, so what keeps their entries apart is the
  // separate store, not the naming.
  EXPECT_EQ(Eval<std::string>("Vesperin.SharedValue.ConvertKey('coins')"),
            Eval<std::string>("Vesperin.PlayerPrefs.ConvertKey('coins')"));
  Run("Vesperin.SharedValue.DeleteKey('name')");
  EXPECT_FALSE(Eval<bool>("Vesperin.SharedValue.HasKey('name')"));
  EXPECT_TRUE(Eval<bool>("Vesperin.SharedValue.HasKey('coins')"));
  Run("Vesperin.SharedValue.DeleteAll()");
  EXPECT_FALSE(Eval<bool>("Vesperin.SharedValue.HasKey('coins')"));
  EXPECT_TRUE(Eval<bool>("Vesperin.PlayerPrefs.HasKey('coins')"));
  // There is no Save here, and a script that calls it gets an error instead of a silent no-op.
  EXPECT_NE(ErrorOf("Vesperin.SharedValue.Save()").find("no member Save"), std::string::npos);
}

// ---------------------------------------------------------------- Integer

TEST_F(SecurityLuaTest, IntegerConstructorsByArgumentType) {
  struct Case {
    const char* expr;
    const char* text;
    bool ok;
  };
  // A string goes to the text constructor even when it looks like a number. Passing through a Lua
  // number would round the 23-digit row, and '12a' could not come back as a value with IsOk off.
  const Case cases[] = {
      {"Vesperin.Integer()", "0", false},
      {"Vesperin.Integer(42)", "42", true},
      {"Vesperin.Integer(-2147483648)", "-2147483648", true},
      {"Vesperin.Integer('42')", "42", true},
      {"Vesperin.Integer(' -12345678901234567890123 ')", "-12345678901234567890123", true},
      {"Vesperin.Integer('+7')", "7", true},
      {"Vesperin.Integer('12a')", "0", false},
      {"Vesperin.Integer('')", "0", false},
      {"Vesperin.Integer('1 2')", "0", false},
  };
  for (const auto& c : cases) {
    Run(std::string("i = ") + c.expr);
    EXPECT_EQ(Eval<std::string>("i:ToString()"), c.text) << c.expr;
    // value and IsOk are read without a call, while ToString needs the colon to pass the object.
    EXPECT_EQ(Eval<std::string>("i.value"), c.text) << c.expr;
    EXPECT_EQ(Eval<bool>("i.IsOk"), c.ok) << c.expr;
  }
  // A fraction converts toward zero, as for every integer parameter.
  EXPECT_EQ(Eval<std::string>("Vesperin.Integer(-3.5):ToString()"), "-3");
  // 2^40 is a number, so the number constructor is chosen and then rejects it as out of range. A
  // table fits no constructor at all, which gives the other message. Larger values have to be
  // passed as text.
  EXPECT_NE(ErrorOf("Vesperin.Integer(2^40)").find("bad argument #1"), std::string::npos);
  EXPECT_NE(ErrorOf("Vesperin.Integer({})").find("no overload"), std::string::npos);
  EXPECT_NE(ErrorOf("Vesperin.Integer(1).IsOk = false").find("read-only"), std::string::npos);
}

TEST_F(SecurityLuaTest, IntegerArithmeticComparisonsAndFormats) {
  // big is built from text because a Lua number literal of 23 digits would be rounded. The names
  // are globals, without local, so the later Eval calls can see them.
  Run(R"(
    I = Vesperin.Integer
    big = I('12345678901234567890123')
    prod = I.Mul(big, I('10'))
    bad = I('12a')
  )");
  EXPECT_EQ(Eval<std::string>("prod:ToString()"), "123456789012345678901230");
  EXPECT_TRUE(Eval<bool>("prod.IsOk"));
  EXPECT_FALSE(Eval<bool>("I.Add(big, bad).IsOk"));
  EXPECT_FALSE(Eval<bool>("I.Sub(bad, big).IsOk"));
  EXPECT_EQ(Eval<std::string>("I.Div(I(-7), I(2)):ToString()"), "-3");
  EXPECT_EQ(Eval<std::string>("I.Sub(I(5), I(8)):ToString()"), "-3");
  EXPECT_EQ(Eval<std::string>("I.Add(big, I(-3)):ToString()"), "12345678901234567890120");
  // Mul with a number keeps the left operand's flag.
  EXPECT_EQ(Eval<std::string>("I.Mul(big, 3):ToString()"), "37037036703703703670369");
  EXPECT_TRUE(Eval<bool>("I.Mul(big, 3).IsOk"));
  EXPECT_FALSE(Eval<bool>("I.Mul(bad, 3).IsOk"));
  // With two Integer operands the flag of the right one counts as well, unlike in the number form
  // above.
  EXPECT_FALSE(Eval<bool>("I.Mul(I(2), bad).IsOk"));

  EXPECT_TRUE(Eval<bool>("I.Equal(I(0), bad)"));  // comparisons ignore IsOk
  EXPECT_TRUE(Eval<bool>("I.GreaterThan(prod, big) and I.LessThan(big, prod)"));
  EXPECT_EQ(Eval<int>("I.CompareTo(big, prod)"), -1);
  EXPECT_EQ(Eval<int>("I.CompareTo(prod, big)"), 1);
  // The two constructors give equal values for the same number.
  EXPECT_EQ(Eval<int>("I.CompareTo(I('5'), I(5))"), 0);

  struct Format {
    const char* fmt;
    const char* text;
  };
  // D10 pads the seven digits to ten and puts the sign in front of them. An empty format gives the
  // same text as D.
  const Format formats[] = {{"D", "-1234567"},      {"D10", "-0001234567"}, {"N0", "-1,234,567"},
                            {"N", "-1,234,567.00"}, {"F1", "-1234567.0"},   {"", "-1234567"}};
  for (const auto& f : formats)
    EXPECT_EQ(Eval<std::string>(std::string("I(-1234567):ToString('") + f.fmt + "')"), f.text) << f.fmt;
  EXPECT_EQ(Eval<std::string>("I(255):ToString('X4')"), "00FF");
  // nil counts as no format and gives plain decimal.
  EXPECT_EQ(Eval<std::string>("I(255):ToString(nil)"), "255");
}

TEST_F(SecurityLuaTest, IntegerBadInputRaisesLuaErrors) {
  Run("I = Vesperin.Integer");
  struct Case {
    const char* code;
    const char* message;
  };
  // Mul has a number form and an Integer form: NaN selects the first and fails in conversion,
  // while a string fits neither and gives "no overload". Add takes only Integers, so its message
  // can name the expected type. In the last row the dot instead of the colon makes 5 the self
  // argument.
  const Case cases[] = {
      {"I.Div(I(1), I(0))", "Vesperin.Integer.Div:"},
      {"I.Div(I(1), I('x'))", "Vesperin.Integer.Div:"},  // a not-ok operand is still the value 0
      {"I.Mul(I(2), 0/0)", "bad argument #2 to 'Vesperin.Integer.Mul' (integer expected, got number nan)"},
      {"I.Mul(I(2), 'x')", "no overload"},
      {"I.Add(I(1), 2)", "bad argument #2 to 'Vesperin.Integer.Add' (Vesperin.Integer expected, got number)"},
      {"I(1):ToString('Q')", "fmt:"},
      {"I(1):ToString('D1000')", "fmt:"},
      {"I(1).ToString(5)", "bad self"},
  };
  for (const auto& c : cases) {
    const std::string err = ErrorOf(c.code);
    EXPECT_NE(err.find(c.message), std::string::npos) << c.code << "\n -> " << err;
  }
}

// ---------------------------------------------------------------- RandomInt

TEST_F(SecurityLuaTest, RandomIntSameSeedSameSequenceAndRanges) {
  // draw returns 150 numbers in three blocks, one for each form of Next: 1 to 50 without a limit,
  // 51 to 100 with a maximum, 101 to 150 with both ends. The range checks below rely on these
  // positions. In within the upper end hi is excluded, and x % 1 catches fractions.
  Run(R"(
    local function draw(r)
      local out = {}
      for i = 1, 50 do out[#out + 1] = r:Next() end
      for i = 1, 50 do out[#out + 1] = r:Next(10) end
      for i = 1, 50 do out[#out + 1] = r:Next(-5, 5) end
      return out
    end
    a = draw(Vesperin.RandomInt(1234))
    b = draw(Vesperin.RandomInt(1234))
    c = draw(Vesperin.RandomInt(4321))
    function same(x, y)
      for i = 1, #x do if x[i] ~= y[i] then return false end end
      return #x == #y
    end
    function within(x, from, to, lo, hi)
      for i = from, to do
        if x[i] < lo or x[i] >= hi or x[i] % 1 ~= 0 then return false end
      end
      return true
    end
  )");
  EXPECT_TRUE(Eval<bool>("same(a, b)"));
  EXPECT_FALSE(Eval<bool>("same(a, c)"));
  EXPECT_TRUE(Eval<bool>("within(a, 1, 50, 0, 2147483647)"));
  EXPECT_TRUE(Eval<bool>("within(a, 51, 100, 0, 10)"));
  // The upper end is excluded, so the allowed draws run from -5 to 4.
  EXPECT_TRUE(Eval<bool>("within(a, 101, 150, -5, 5)"));
  // An empty range is not an error: Next(0) gives 0, and Next(7, 7) gives 7, its lower end.
  EXPECT_EQ(Eval<int>("Vesperin.RandomInt(1):Next(0)"), 0);
  EXPECT_EQ(Eval<int>("Vesperin.RandomInt(1):Next(7, 7)"), 7);
  EXPECT_EQ(Eval<int>("Vesperin.RandomInt(1):Next(1)"), 0);
  // Unseeded sources made at the same instant still differ.
  EXPECT_TRUE(
      Eval<bool>("(function() local x, y = Vesperin.RandomInt(), Vesperin.RandomInt() "
                 "for i = 1, 4 do if x:Next() ~= y:Next() then return true end end return false end)()"));
}

TEST_F(SecurityLuaTest, RandomIntBadRangesRaiseLuaErrors) {
  // r is a global, so the same source serves all the calls below. The fixed seed makes the 200
  // draws at the end repeat from run to run, so the check for both 0 and 1 does not depend on
  // luck.
  Run("r = Vesperin.RandomInt(9)");
  EXPECT_NE(ErrorOf("r:Next(-1)").find("max:"), std::string::npos);
  // Only a minimum above the maximum is refused; equal ends are allowed.
  EXPECT_NE(ErrorOf("r:Next(3, 1)").find("min:"), std::string::npos);
  // 1/0 is infinity, which has no integer value, so the call fails in argument conversion, before
  // any range check.
  EXPECT_NE(ErrorOf("r:Next(1/0)").find("bad argument #1"), std::string::npos);
  EXPECT_NE(ErrorOf("r:Next(1, 2, 3)").find("no overload"), std::string::npos);
  EXPECT_NE(ErrorOf("Vesperin.RandomInt('seed')").find("no overload"), std::string::npos);
  EXPECT_NE(ErrorOf("r.Next(5)").find("bad self"), std::string::npos);
  // The failed calls left the source usable: draws of Next(2) are 0 and 1, both, and nothing else.
  EXPECT_EQ(Eval<std::string>("(function() local seen = {} for i = 1, 200 do seen[r:Next(2)] = true end "
                              "local keys = {} for k in pairs(seen) do keys[#keys + 1] = k end "
                              "table.sort(keys) return table.concat(keys, ',') end)()"),
            "0,1");
}

}  // namespace
