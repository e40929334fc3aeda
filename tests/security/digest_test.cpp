/*
 * Checks the MD5 and SHA-1 digests and the hex and Base64 codecs against published answers and
 * damaged input. FromHex and FromBase64 report failure in their result, as an error kind with
 * empty bytes, and for hex the position too. FromHexOrThrow turns the same failure into an
 * exception, and FileMd5Hex throws when it cannot open its file.
 */
#include "security/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/data/base64.h"

using engine::AsSpan;
using engine::Bytes;
using security::DecodeError;

// The last two inputs are 62 and 80 bytes. MD5 works in 64-byte blocks and appends at least 9
// bytes, so 62 already needs a second block, and 80 fills one before its end.
TEST(Digest, Md5KnownAnswersOfRfc1321) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(security::Md5Hex(std::string_view(in)), want) << in;
}

// The second input is 56 bytes, the shortest length at which the padding and the 8-byte length no
// longer fit one 64-byte block. The million letters cover a long message.
TEST(Digest, Sha1KnownAnswersOfFips180) {
  EXPECT_EQ(security::Sha1Hex(AsSpan("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(security::Sha1Hex(AsSpan("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(security::Sha1Hex(Bytes(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Digest, FileMd5ReadsTheWholeFileAndReportsAMissingOne) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("vesperin_digest_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / "data.bin").string();
  // Larger than the read buffer, so the stream is fed in several pieces.
  Bytes data((3u << 20) + 12345);
  // i * 131 alone would repeat every 256 bytes; adding i >> 9 shifts the pattern every 512. The
  // size is odd, 3158073 bytes, so reading in pieces of any even size ends with a partial one.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  // The temporary stream is closed at the end of this statement, so the data is written out before
  // the hash reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  EXPECT_EQ(security::FileMd5Hex(path), security::Md5Hex(data));
  // Truncating leaves an existing file of zero bytes, which has a digest and is not an error,
  // unlike the missing one below.
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  EXPECT_EQ(security::FileMd5Hex(path), "d41d8cd98f00b204e9800998ecf8427e");
  try {
    (void)security::FileMd5Hex((dir / "missing").string());
    FAIL() << "a missing file must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(dir);
}

TEST(Digest, HexBothCasesAndBack) {
  const Bytes b{0x0A, 0xFF, 0x00, 0x9c};
  EXPECT_EQ(security::ToHex(b), "0aff009c");
  EXPECT_EQ(security::ToHex(b, security::HexCase::Upper), "0AFF009C");
  EXPECT_EQ(security::FromHex("0AfF009C").bytes, b);
  EXPECT_TRUE(security::FromHex("").Ok());
  // Covers the 256 possible bytes, so both digits of a pair take each of their 16 values.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(security::FromHex(security::ToHex(all, security::HexCase::Upper)).bytes, all);
}

TEST(Digest, MalformedHexIsRejectedWithItsPosition) {
  // An odd length is reported at position 0; a bad character at its own index, so the space in "00
  // 1" gives 2. The 0x prefix is not accepted. The NUL case passes its length explicitly, as the
  // string would otherwise end before the NUL.
  const struct {
    std::string text;
    DecodeError error;
    size_t position;
  } cases[] = {
      {"a", DecodeError::OddLength, 0},
      {"abc", DecodeError::OddLength, 0},
      {"0g", DecodeError::BadCharacter, 1},
      {"g0", DecodeError::BadCharacter, 0},
      {"00 1", DecodeError::BadCharacter, 2},
      {"0x10", DecodeError::BadCharacter, 1},
      {std::string("0\0", 2), DecodeError::BadCharacter, 1},
      {"\xff\xfe", DecodeError::BadCharacter, 0},
  };
  for (const auto& c : cases) {
    const auto d = security::FromHex(c.text);
    EXPECT_EQ(d.error, c.error) << c.text;
    EXPECT_EQ(d.position, c.position) << c.text;
    // Nothing decoded before the bad character is handed out.
    EXPECT_TRUE(d.bytes.empty());
  }
  try {
    (void)security::FromHexOrThrow("abc", "hex");
    FAIL();
  } catch (const security::FormatError& e) {
    EXPECT_EQ(e.ParamName(), "hex");
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the parameter name.
    EXPECT_EQ(std::string(e.what()).rfind("hex: ", 0), 0u) << e.what();
  }
}

TEST(Digest, Base64KnownAnswersOfRfc4648) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(engine::Base64Encode(AsSpan(plain)), encoded);
    const auto d = security::FromBase64(encoded);
    ASSERT_TRUE(d.Ok()) << encoded;
    EXPECT_EQ(engine::ToText(d.bytes), plain);
  }
  // These 24 bits split into the 6-bit values 62, 63, 62, 63, which are the two symbols + and / of
  // the standard alphabet. The URL-safe - and _ are refused further down.
  const Bytes high{0xFB, 0xFF, 0xBF};
  EXPECT_EQ(engine::Base64Encode(high), "+/+/");
  EXPECT_EQ(security::FromBase64("+/+/").bytes, high);
}

TEST(Digest, Base64SkipsLineBreaksAndRejectsDamage) {
  EXPECT_EQ(engine::ToText(security::FromBase64("Zm9v\r\nYmFy\n").bytes), "foobar");
  // Spaces are skipped too, even between the data and its padding.
  EXPECT_EQ(engine::ToText(security::FromBase64(" Zm8 = ").bytes), "fo");
  // Several inputs have two faults, and the kind reported is fixed here: "Zm9v!" is a bad
  // character, not a bad length, and "Zm8=x" is bad padding. "Zh==" would give the same byte as
  // "Zg==", but h is 33, binary 100001, and its low four bits must be zero. Likewise the 9 in
  // "Zm9=" leaves a spare bit set.
  const struct {
    std::string text;
    DecodeError error;
  } cases[] = {
      {"Zm9", DecodeError::BadLength},     {"Z", DecodeError::BadLength},
      {"Zm9vY", DecodeError::BadLength},   {"Zm9v!", DecodeError::BadCharacter},
      {"Zm-v", DecodeError::BadCharacter}, {"Zm_v", DecodeError::BadCharacter},
      {"Z===", DecodeError::BadPadding},   {"====", DecodeError::BadPadding},
      {"Zm=v", DecodeError::BadPadding},   {"Zg==Zg==", DecodeError::BadPadding},
      {"Zm8=x", DecodeError::BadPadding},  {"Zh==", DecodeError::BadPadding},  // non-zero spare bits
      {"Zm9=", DecodeError::BadPadding},   {"Zg=", DecodeError::BadLength},
  };
  for (const auto& c : cases) {
    const auto d = security::FromBase64(c.text);
    EXPECT_EQ(d.error, c.error) << c.text;
    // Holds even for "Zm9v!", whose first four characters would decode on their own.
    EXPECT_TRUE(d.bytes.empty()) << c.text;
  }
}
