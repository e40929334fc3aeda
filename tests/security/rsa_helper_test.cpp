/*
 * Tests RSAHelper against the openssl command line as an independent second implementation. The
 * suite first has openssl make keys in several sizes and PEM forms. The tests then pass messages
 * both ways between the two, compare the parsed key fields with openssl's own listing, and feed in
 * damaged or unsuitable keys and ciphertexts to see which error type comes out. The key folder is
 * shared by the whole suite, and tests add their working files to it, so new file names must not
 * clash with the key files.
 */
#include "security/rsa_helper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/base64.h"

using engine::Bytes;

namespace {

namespace fs = std::filesystem;

// Binary mode, since ciphertext files are read here too. A file that cannot be opened reads as
// empty text.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the data is in the file before the
// next openssl command reads it.
void WriteFile(const fs::path& p, std::string_view data) {
  std::ofstream(p, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

// Returns what the command wrote to standard output. The exit status is not reported, and a pipe
// that cannot be opened gives empty text.
std::string Capture(const std::string& cmd) {
  std::string out;
  // A stream from popen has to be closed with pclose, which also waits for the child process.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), &::pclose);
  if (!pipe) return out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
  return out;
}

// Keys made by the openssl command line once for the whole suite, in a private temp dir.
class RSAHelperTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/vesperin_rsa_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = new fs::path(tmpl);
    // 1024 and 2048 bits are the sizes the tests use successfully; 512 and 1536 exist to be
    // refused. The private key comes first because the PKCS#8 and public files are derived from
    // it.
    for (int bits : {512, 1024, 1536, 2048}) {
      const std::string b = std::to_string(bits);
      Sh("openssl genrsa -traditional -out priv" + b + ".pem " + b);
      Sh("openssl pkcs8 -topk8 -nocrypt -in priv" + b + ".pem -out pk8_" + b + ".pem");
      Sh("openssl rsa -in priv" + b + ".pem -pubout -out pub" + b + ".pem");
    }
    // The bare PKCS#1 form of a public key, whose armour and DER differ from the -pubout form. The
    // encrypted key and the EC keys after it serve as refusal cases.
    Sh("openssl rsa -in priv1024.pem -RSAPublicKey_out -out rsapub1024.pem");
    Sh("openssl genrsa -traditional -aes128 -passout pass:secret -out enc1024.pem 1024");
    Sh("openssl ecparam -name prime256v1 -genkey -noout -out ec.pem");
    Sh("openssl pkey -in ec.pem -pubout -out ecpub.pem");
    Sh("openssl pkcs8 -topk8 -nocrypt -in ec.pem -out ecpk8.pem");
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }
  // Runs in the key folder, so commands can use bare file names. The assertion returns from Sh
  // alone; the calling test carries on with the failure recorded.
  static void Sh(const std::string& cmd) {
    ASSERT_EQ(std::system(("cd '" + dir_->string() + "' && " + cmd + " 2>/dev/null").c_str()), 0) << cmd;
  }
  static std::string Key(const std::string& name) { return ReadFile(*dir_ / name); }
  static fs::path Path(const std::string& name) { return *dir_ / name; }

  // The INTEGER fields of a DER structure as the openssl command line sees them, upper-case hex.
  static std::vector<std::string> Integers(const std::string& pemFile) {
    std::vector<std::string> out;
    std::istringstream lines(Capture("openssl asn1parse -in '" + Path(pemFile).string() + "' 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("INTEGER");
      if (at == std::string::npos) continue;
      // The search starts at the type name because asn1parse prints other colons earlier in the
      // line.
      const size_t colon = line.find(':', at);
      // A field without a value still gets an entry, so later fields keep their index.
      out.push_back(colon == std::string::npos ? "" : line.substr(colon + 1));
    }
    return out;
  }

  static std::string Hex(const Bytes& b) { return security::ToHex(b, security::HexCase::Upper); }
  // Brings openssl's variable-length integers to the fixed width RSAHelper's fields are compared
  // at. For two bytes, "ABC" becomes "0ABC" and "00FF01" loses its leading zero byte to become
  // "FF01".
  static std::string Padded(std::string hex, size_t bytes) {
    if (hex.size() % 2) hex.insert(0, "0");
    while (hex.size() > 2 && hex.compare(0, 2, "00") == 0 && hex.size() > bytes * 2) hex.erase(0, 2);
    if (hex.size() < bytes * 2) hex.insert(0, bytes * 2 - hex.size(), '0');
    return hex;
  }

  // Static because gtest creates a new fixture object for each test while the keys stay.
  static fs::path* dir_;
};

fs::path* RSAHelperTest::dir_ = nullptr;

}  // namespace

TEST_F(RSAHelperTest, InteroperatesWithTheOpensslCommandLine) {
  for (const char* bits : {"1024", "2048"}) {
    SCOPED_TRACE(bits);
    const std::string b = bits;
    const std::string message = "sign-in token: 𝄞 ünïcode " + b;
    // openssl encrypts, RSAHelper decrypts (with both private key forms).
    WriteFile(Path("msg"), message);
    Sh("openssl pkeyutl -encrypt -pubin -inkey pub" + b + ".pem -pkeyopt rsa_padding_mode:pkcs1 -in msg -out ct.bin");
    // openssl writes raw bytes, whereas Decrypt takes Base64 text.
    const std::string encrypted = engine::Base64Encode(engine::AsSpan(ReadFile(Path("ct.bin"))));
    EXPECT_EQ(RSAHelper::Decrypt(encrypted, Key("priv" + b + ".pem")), message);
    EXPECT_EQ(RSAHelper::Decrypt(encrypted, Key("pk8_" + b + ".pem")), message);

    // RSAHelper encrypts, openssl decrypts.
    const std::string mine = RSAHelper::Encrypt(message, Key("pub" + b + ".pem"));
    const Bytes ct = RSAHelper::Base64Decode(mine);
    // RSA ciphertext is as long as the modulus, whatever the message length: 128 bytes for 1024
    // bits.
    EXPECT_EQ(ct.size(), std::stoul(b) / 8);
    WriteFile(Path("ct2.bin"), engine::ToText(ct));
    Sh("openssl pkeyutl -decrypt -inkey priv" + b + ".pem -pkeyopt rsa_padding_mode:pkcs1 -in ct2.bin -out pt.bin");
    EXPECT_EQ(ReadFile(Path("pt.bin")), message);
    // PKCS#1 v1.5 padding is random: the same text never encrypts the same way twice.
    EXPECT_NE(RSAHelper::Encrypt(message, Key("pub" + b + ".pem")), mine);
  }
  // An empty message is valid, and this also encrypts with the PKCS#1 form of the public key.
  EXPECT_EQ(RSAHelper::Decrypt(RSAHelper::Encrypt("", Key("rsapub1024.pem")), Key("priv1024.pem")), "");
}

TEST_F(RSAHelperTest, PemParametersMatchTheKeysDerFields) {
  for (size_t bits : {1024u, 2048u}) {
    SCOPED_TRACE(bits);
    const std::string b = std::to_string(bits);
    // The primes and the values derived from them are half as long as the modulus: 64 bytes
    // against 128 for a 1024-bit key.
    const size_t n = bits / 8, half = n / 2;
    // PKCS#1 RSAPrivateKey: version, n, e, d, p, q, dp, dq, qinv.
    const std::vector<std::string> f = Integers("priv" + b + ".pem");
    // The indexes below rely on this count; f[0] is the version and f[2] the public exponent.
    ASSERT_EQ(f.size(), 9u);
    // Both files hold the same key, so one list of expected fields serves for both.
    for (const char* file : {"priv", "pk8_"}) {
      const RSAPrivateParameters k = RSAHelper::ConvertFromPemPrivateKey(Key(file + b + ".pem"));
      EXPECT_EQ(Hex(k.modulus), Padded(f[1], n));
      // 65537, the exponent openssl genrsa uses by default, in its three bytes without padding.
      EXPECT_EQ(Hex(k.publicExponent), "010001");
      EXPECT_EQ(Hex(k.privateExponent), Padded(f[3], n));
      EXPECT_EQ(Hex(k.prime1), Padded(f[4], half));
      EXPECT_EQ(Hex(k.prime2), Padded(f[5], half));
      EXPECT_EQ(Hex(k.exponent1), Padded(f[6], half));
      EXPECT_EQ(Hex(k.exponent2), Padded(f[7], half));
      EXPECT_EQ(Hex(k.coefficient), Padded(f[8], half));
    }
    const RSAPublicParameters pub = RSAHelper::ConvertFromPemPublicKey(Key("pub" + b + ".pem"));
    // DER puts a zero byte before a modulus whose top bit is set, making 129 bytes for 1024 bits;
    // that byte must not end up in the field.
    EXPECT_EQ(pub.modulus.size(), n);
    EXPECT_EQ(Hex(pub.modulus), Padded(f[1], n));
    EXPECT_EQ(Hex(pub.publicExponent), "010001");
  }
  // CRLF line ends and explanatory text around the block are fine.
  std::string pem = Key("pub1024.pem");
  std::string crlf = "a key for the tests\r\n";
  for (char c : pem) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(RSAHelper::ConvertFromPemPublicKey(crlf).modulus, RSAHelper::ConvertFromPemPublicKey(pem).modulus);
  EXPECT_EQ(RSAHelper::ConvertFromPemPublicKey(Key("rsapub1024.pem")).modulus,
            RSAHelper::ConvertFromPemPublicKey(pem).modulus);
}

TEST_F(RSAHelperTest, DamagedOrForeignKeysAreClearErrors) {
  const std::string pub = Key("pub1024.pem");
  const std::string priv = Key("priv1024.pem");
  // Changes the first match only. The searched text must occur, or replace throws out_of_range.
  auto replaced = [](std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Removes the newline before the END line and the given number of characters before it, then
  // restores the newline. The counts used, 8 and 20, are multiples of four, so the Base64 stays
  // well formed and it is the DER that ends early.
  auto bodyCut = [](const std::string& pem, size_t chars) {
    const size_t end = pem.find("-----END");
    return pem.substr(0, end - chars - 1) + "\n" + pem.substr(end);
  };
  // The tenth character of the body, near the front of the DER. Its replacement is valid Base64
  // too, so decoding succeeds and the DER check has to refuse it.
  const size_t line2 = pub.find('\n') + 10;
  std::string flipped = pub;
  flipped[line2] = flipped[line2] == 'A' ? 'B' : 'A';

  // A new case needs a name for the trace, the PEM text, and which of the two converters should
  // refuse it.
  const struct {
    const char* name;
    std::string text;
    bool isPublic;
  } cases[] = {
      {"white space only", " \n", true},
      {"no armour", "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQ", true},
      {"private key given as public", priv, true},
      {"public key given as private", pub, false},
      {"missing END line", pub.substr(0, pub.find("-----END")), true},
      {"mismatched END line", replaced(pub, "END PUBLIC KEY", "END PRIVATE KEY"), true},
      {"Base64 damaged", replaced(pub, "\n", "\n*"), true},
      {"truncated body", bodyCut(pub, 8), true},
      {"truncated private body", bodyCut(priv, 20), false},
      {"empty body", "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n", true},
      {"bytes after the DER", replaced(pub, "\n-----END", "AAAA\n-----END"), true},
      {"encrypted private key", Key("enc1024.pem"), false},
      {"512-bit key", Key("pub512.pem"), true},
      {"1536-bit key", Key("pub1536.pem"), true},
      {"512-bit private key", Key("priv512.pem"), false},
      {"PKCS#8 of 1536 bits", Key("pk8_1536.pem"), false},
      {"EC public key", Key("ecpub.pem"), true},
      {"EC private key in PKCS#8", Key("ecpk8.pem"), false},
      {"DER text damaged", flipped, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      if (c.isPublic)
        (void)RSAHelper::ConvertFromPemPublicKey(c.text);
      else
        (void)RSAHelper::ConvertFromPemPrivateKey(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const security::FormatError& e) {
      // The parameter name is compared literally, so the spelling here and in RSAHelper must
      // change together.
      EXPECT_EQ(e.ParamName(), "pemFileConent");
    }
    if (c.isPublic) {
      EXPECT_THROW((void)RSAHelper::Encrypt("x", c.text), security::FormatError);
    } else {
      // "AAAA" is valid Base64, which leaves the key as the thing to refuse.
      EXPECT_THROW((void)RSAHelper::Decrypt("AAAA", c.text), security::FormatError);
    }
  }
  // The unary plus turns each lambda into a plain function pointer, giving all four the one type
  // the list needs.
  for (auto convert : {+[](std::string_view p) { (void)RSAHelper::ConvertFromPemPublicKey(p); },
                       +[](std::string_view p) { (void)RSAHelper::ConvertFromPemPrivateKey(p); },
                       +[](std::string_view p) { (void)RSAHelper::Encrypt("x", p); },
                       +[](std::string_view p) { (void)RSAHelper::Decrypt("AAAA", p); }}) {
    try {
      // Empty text is kept out of the table because it is expected as an ArgumentError with a
      // fixed message, while white space alone counts as a FormatError.
      convert("");
      ADD_FAILURE() << "an empty PEM was accepted";
    } catch (const security::ArgumentError& e) {
      EXPECT_EQ(e.ParamName(), "pemFileConent");
      EXPECT_EQ(e.Message(), "This arg cann't be empty.");
    }
  }
}

TEST_F(RSAHelperTest, CipherFailuresReachTheCaller) {
  const std::string pub = Key("pub1024.pem"), priv = Key("priv1024.pem"), other = Key("priv2048.pem");
  // PKCS#1 v1.5 padding takes at least 11 bytes, so a 128-byte modulus leaves 117 for the message.
  // One byte more is an error; the text is not split into blocks.
  EXPECT_NO_THROW((void)RSAHelper::Encrypt(std::string(117, 'm'), pub));
  EXPECT_THROW((void)RSAHelper::Encrypt(std::string(118, 'm'), pub), security::CipherError);
  const std::string ct = RSAHelper::Encrypt("hello", pub);
  EXPECT_THROW((void)RSAHelper::Decrypt("not*base64", priv), security::FormatError);
  // Cutting four characters leaves valid Base64 of 126 bytes where 128 are needed, so the cipher
  // reports it and not the decoder.
  EXPECT_THROW((void)RSAHelper::Decrypt(ct.substr(0, ct.size() - 4), priv), security::CipherError);
  EXPECT_THROW((void)RSAHelper::Decrypt(ct, other), security::CipherError) << "ciphertext of another key size";
  // Right size, wrong key: the padding check fails.
  const std::string ct2048 = RSAHelper::Encrypt("hello", Key("pub2048.pem"));
  Sh("openssl genrsa -traditional -out other2048.pem 2048");
  EXPECT_THROW((void)RSAHelper::Decrypt(ct2048, Key("other2048.pem")), security::CipherError);
  // The matching key still opens the same ciphertext, so the failure above was due to the key.
  EXPECT_EQ(RSAHelper::Decrypt(ct2048, other), "hello");
}
