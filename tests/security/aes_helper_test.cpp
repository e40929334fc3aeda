/*
 * Checks AESHelper and the reusable AesDecryptor against published vectors, round trips, bad input
 * and parallel use. Data is encrypted in ECB mode with PKCS#7 padding, and the same operation is
 * reached through byte, hex and text forms. The forms differ in how they fail: byte and hex forms
 * throw, Encrypt returns an empty optional, and Decrpyt hands its input back and logs an error.
 * LogRecorder captures those log lines so they can be counted.
 */
#include "security/aes_helper.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "hostbase/game_conf.h"
#include "support/log_recorder.h"

using engine::AsSpan;
using engine::Bytes;
using security::FromHex;

namespace {

// 64 bytes in hex, four AES blocks shared by the three key sizes.
constexpr const char* kNistPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// Key and expected ciphertext are hex; the key's length selects the AES variant, for example 32
// digits for AES-128.
struct NistCase {
  const char* name;
  const char* key;
  const char* cipher;
};

// NIST SP 800-38A, appendix F.1 (ECB): F.1.1, F.1.3, F.1.5.
const NistCase kNist[] = {
    {"AES-128", "2b7e151628aed2a6abf7158809cf4f3c",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
    {"AES-192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
    {"AES-256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
};

}  // namespace

TEST(AESHelper, NistEcbVectorsBothWays) {
  for (const auto& c : kNist) {
    SCOPED_TRACE(c.name);
    const Bytes key = FromHex(c.key).bytes;
    const Bytes plain = FromHex(kNistPlain).bytes;
    const Bytes cipher = AESHelper::EncryptBytes(plain, key, AESHelper::iv);
    // Four vector blocks, then one block of PKCS#7 padding.
    ASSERT_EQ(cipher.size(), 80u);
    // The vectors have no padding, so the fifth block is left out of the comparison.
    EXPECT_EQ(security::ToHex(engine::ByteSpan(cipher).first(64)), c.cipher);
    EXPECT_EQ(AESHelper::DecryptBytes(cipher, key, AESHelper::iv), plain);
    // Same through the hex forms; the IV is not used by ECB.
    const std::string hexCipher = AESHelper::EncryptHexStrings(kNistPlain, std::string_view(c.key), "");
    // 128 hex digits are the same 64 bytes as above.
    EXPECT_EQ(hexCipher.substr(0, 128), c.cipher);
    // Encrypted with an empty IV and decrypted with one of zeros: both must work, as the IV has no
    // effect.
    EXPECT_EQ(AESHelper::DecryptHexStrings(hexCipher, std::string_view(c.key), "00000000000000000000000000000000"),
              kNistPlain);
    EXPECT_EQ(AESHelper::DecryptHexStrings(hexCipher, key, AESHelper::iv), kNistPlain);
  }
}

TEST(AESHelper, PaddingAlwaysAddsUpToOneBlock) {
  const std::string key = Vesperin::GameConf::EncryptPassword();
  // With 32 bytes the key selects AES-256; the sizes below rely on the key being accepted.
  ASSERT_EQ(key.size(), 32u);
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 1000u}) {
    const Bytes data(n, 0x5A);
    const auto sealed = AESHelper::Encrypt(key, data);
    ASSERT_TRUE(sealed.has_value());
    // A full block still gains another one, so the padding can be told from data: 15 bytes give
    // 16, 16 give 32, and 0 give 16.
    EXPECT_EQ(sealed->size(), (n / 16 + 1) * 16) << n;
    EXPECT_EQ(AESHelper::Decrpyt(key, *sealed), data) << n;
  }
  // The key text's bytes are the key: a 32-character text is AES-256.
  const Bytes direct = AESHelper::EncryptBytes(AsSpan("abc"), AsSpan(key), AESHelper::iv);
  EXPECT_EQ(*AESHelper::EncryptString(key, "abc"), direct);
}

TEST(AESHelper, EncryptStringRoundTripsButDecrpytStringTakesTheTextAsCiphertext) {
  const std::string key = Vesperin::GameConf::EncryptPassword();
  const std::string text = "héllo, 世界";
  const Bytes sealed = *AESHelper::EncryptString(key, text);
  EXPECT_EQ(engine::ToText(AESHelper::Decrpyt(key, sealed)), text);
  test_support::LogRecorder log(test_support::LogRecorder::kQuiet);
  // The sealed text is 16 bytes: 14 of UTF-8 and 2 of padding. Its hex form has 32 characters,
  // whole blocks that fail at the padding; its Base64 form has 24, which is not a whole number of
  // blocks. Neither is decoded first, so both come back as they went in.
  for (const std::string& encoded : {AESHelper::ByteArrayToHexString(sealed), AESHelper::Base64Encode(sealed)}) {
    EXPECT_EQ(engine::ToText(AESHelper::DecrpytString(key, encoded)), encoded);
  }
  // One error per failed call, two encodings.
  EXPECT_EQ(log.Errors().size(), 2u);
}

TEST(AESHelper, HexHelpers) {
  EXPECT_EQ(AESHelper::ByteArrayToHexString(Bytes{0x0A, 0xFF}), "0aff");
  EXPECT_EQ(AESHelper::HexStringToByteArray("0AfF"), (Bytes{0x0A, 0xFF}));
  // Three digits cannot form whole bytes; the next line has an even count but a letter outside
  // hex.
  EXPECT_THROW((void)AESHelper::HexStringToByteArray("0AF"), security::FormatError);
  EXPECT_THROW((void)AESHelper::HexStringToByteArray("0AFZ"), security::FormatError);
}

// The failures the callers meet: the byte forms throw, Encrypt gives nothing, Decrpyt its input.
TEST(AESHelper, FailuresThrowOrFallBackAsEachFormPromises) {
  const std::string good = Vesperin::GameConf::EncryptPassword();
  const Bytes sealed = *AESHelper::Encrypt(good, AsSpan("some plaintext"));
  // One block whose plaintext ends in 0x00, which no PKCS#7 padding does.
  Bytes block(16, 0x41);
  block.back() = 0x00;
  const Bytes raw = AESHelper::EncryptBytes(block, AsSpan(good), AESHelper::iv);
  // Encrypting a full block adds a block of padding, giving 32 bytes. Keeping the first 16 leaves
  // ciphertext of valid length whose last plaintext byte is 0x00.
  const Bytes badPadding(raw.begin(), raw.begin() + 16);
  // Each case breaks one thing: the key length, the data length or the padding. The last text is
  // exactly 32 bytes, two whole blocks, so it passes the length check and is refused for its
  // padding.
  const struct {
    const char* name;
    std::string key;
    Bytes data;
  } cases[] = {
      {"key of 10 characters", "0123456789", sealed},
      {"key of 0 characters", "", sealed},
      {"key of 33 characters", good + "x", sealed},
      {"truncated ciphertext", good, Bytes(sealed.begin(), sealed.end() - 1)},
      {"ciphertext of 15 bytes", good, Bytes(15, 1)},
      {"empty ciphertext", good, Bytes{}},
      {"bad padding", good, badPadding},
      {"never encrypted", good, engine::ToBytes("plain text that was never sealed")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogRecorder log(test_support::LogRecorder::kQuiet);
    EXPECT_EQ(AESHelper::Decrpyt(c.key, c.data), c.data);
    // Must stop here on failure, because the next lines read the first entry.
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("[AESHelper]"), std::string::npos);
    EXPECT_EQ(log.Errors()[0].find(good), std::string::npos) << "the key text never reaches the log";
    EXPECT_THROW((void)AESHelper::DecryptBytes(c.data, AsSpan(c.key), AESHelper::iv), security::CipherError);
    // The reusable decryptor refuses the same: a bad key at once, bad ciphertext without changing it.
    if (c.key != good) {
      EXPECT_THROW(security::AesDecryptor{AsSpan(c.key)}, security::CipherError);
      // With a bad key the constructor throws, so there is no decryptor to try the data on.
      continue;
    }
    security::AesDecryptor decryptor(AsSpan(c.key));
    Bytes data = c.data;
    // The returned optional holds the error, so having a value means failure. The buffer must then
    // be unchanged, which lets a caller fall back to the original bytes.
    EXPECT_TRUE(decryptor.TryDecryptInPlace(data).has_value());
    EXPECT_EQ(data, c.data);
    EXPECT_THROW(decryptor.DecryptInPlace(data), security::CipherError);
  }
  // Lengths around the three that AES accepts, 16, 24 and 32 bytes, plus 64, which is a multiple
  // but still not a key size.
  for (size_t n : {0u, 8u, 15u, 17u, 23u, 31u, 33u, 64u}) {
    test_support::LogRecorder log(test_support::LogRecorder::kQuiet);
    const std::string key(n, 'k');
    EXPECT_FALSE(AESHelper::Encrypt(key, AsSpan("x")).has_value()) << n;
    EXPECT_EQ(log.Errors().size(), 1u);
    EXPECT_THROW((void)AESHelper::EncryptBytes(AsSpan("x"), AsSpan(key), AESHelper::iv), security::CipherError) << n;
  }
  EXPECT_THROW((void)AESHelper::EncryptHexStrings("abc", Bytes(16), AESHelper::iv), security::FormatError);
  // The IV is parsed as hex even though ECB ignores it. The key 0011 is valid hex but just 2 bytes
  // long, so a FormatError here shows that the malformed IV is reported ahead of the key length.
  EXPECT_THROW((void)AESHelper::EncryptHexStrings("00", "0011", "zz"), security::FormatError);
}

// One decryptor for many buffers gives what DecryptBytes gives each, its context restarted between
// them, also after a buffer that failed.
TEST(AESHelper, ReusableDecryptorMatchesDecryptBytes) {
  for (const auto& c : kNist) {
    SCOPED_TRACE(c.name);
    const Bytes key = FromHex(c.key).bytes;
    security::AesDecryptor decryptor(key);
    EXPECT_TRUE(decryptor.HasKey(key));
    // This text is 32 bytes, as long as the AES-256 key, so HasKey has to compare contents and not
    // just lengths.
    EXPECT_FALSE(decryptor.HasKey(AsSpan("another key of thirty-two bytes!")));
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 64u, 1000u, 4096u}) {
      Bytes plain(n);
      // The pattern depends on position and length, so misplaced blocks or data left from another
      // round would show.
      for (size_t i = 0; i < n; ++i) plain[i] = static_cast<uint8_t>(i * 7 + n);
      const Bytes sealed = AESHelper::EncryptBytes(plain, key, AESHelper::iv);
      Bytes data = sealed;
      decryptor.DecryptInPlace(data);
      EXPECT_EQ(data, plain) << n;
      data = sealed;
      // No value means no error: the buffer now holds the plaintext, cut to its length without
      // padding.
      EXPECT_FALSE(decryptor.TryDecryptInPlace(data).has_value());
      EXPECT_EQ(data, plain) << n;
      Bytes broken(sealed.begin(), sealed.end() - 1);
      // One byte short of whole blocks. It comes last in the round, so the next length starts on a
      // decryptor that has just failed.
      EXPECT_THROW(decryptor.DecryptInPlace(broken), security::CipherError);
    }
  }
}

TEST(AESHelper, ConcurrentCallersShareNothing) {
  const std::string key = Vesperin::GameConf::EncryptPassword();
  std::vector<std::thread> threads;
  // One slot per thread, so the workers can count without a lock.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Lengths run from 0 to 7 * 37 + 199 = 458 bytes, so the threads work on different sizes
        // and contents at the same time.
        const Bytes data(static_cast<size_t>(t * 37 + i), static_cast<uint8_t>(t));
        if (AESHelper::Decrpyt(key, *AESHelper::Encrypt(key, data)) != data) ++failures[t];
      }
    });
  }
  // The counts may be read only after the threads have ended.
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}
