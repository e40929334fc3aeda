#include "engine/data/base64.h"

#include <gtest/gtest.h>

#include <string>

using engine::Base64Decode;
using engine::Base64Encode;
using engine::Base64Error;

TEST(Base64, KnownVectorsRoundTrip) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(Base64Encode(engine::AsSpan(plain)), coded);
    EXPECT_EQ(engine::ToText(Base64Decode(coded)), plain) << coded;
  }
}

TEST(Base64, EveryByteValueRoundTrips) {
  engine::Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  for (size_t len = 0; len <= all.size(); len += 37) {
    engine::Bytes part(all.begin(), all.begin() + static_cast<long>(len));
    EXPECT_EQ(Base64Decode(Base64Encode(part)), part);
  }
}

// Every length (so every split between whole steps of the decoder and its last groups), and one
// character outside the alphabet at every position of a long text, caught where it stands.
TEST(Base64, EveryLengthAndEveryPositionOfABadCharacter) {
  engine::Bytes bytes;
  for (size_t len = 0; len <= 96; ++len) {
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes) << len;
    bytes.push_back(static_cast<uint8_t>(len * 37 + 11));
  }
  const std::string text = Base64Encode(bytes);
  for (size_t at = 0; at < text.size(); ++at) {
    for (char bad : {'!', '=', ' ', '\0', '\xff'}) {
      if (bad == '=' && at + 2 >= text.size()) continue;  // the padding itself
      std::string damaged = text;
      damaged[at] = bad;
      const auto d = engine::Base64TryDecode(damaged);
      EXPECT_FALSE(d.Ok()) << at << " " << static_cast<int>(bad);
      if (bad != '=') EXPECT_EQ(d.offset, at);
    }
  }
}

// Both modes reject the same damage at the same offset; only white space differs.
TEST(Base64, MalformedTextIsAnErrorWithOffset) {
  const struct {
    std::string text;
    size_t offset;
    bool strictOnly;
  } cases[] = {
      {"Zg=", 3, false},                        // length not a multiple of four
      {"Z===", 1, false},                       // padding where data must be
      {"Zg=a", 2, false},                       // padding in the middle of the last group
      {"====", 0, false},                       //
      {"Zh==", 1, false},                       // unused bits set
      {"Zm9=", 2, false},                       // unused bits set
      {"Zm9v!A==", 4, false},                   // outside the alphabet
      {"Zm 9", 2, true},                        // whitespace
      {"Zg==Zg==", 2, false},                   // padding before the end
      {"Zm9v-_==", 4, false},                   // URL-safe alphabet is not accepted
      {"Zm8=x", 3, false},                      // data after the padding
      {std::string("Zm9v\0A==", 8), 4, false},  // NUL is not white space
  };
  for (const auto& c : cases) {
    for (auto spaces : {engine::Base64Spaces::Reject, engine::Base64Spaces::Skip}) {
      if (c.strictOnly && spaces == engine::Base64Spaces::Skip) continue;
      const auto d = engine::Base64TryDecode(c.text, spaces);
      EXPECT_FALSE(d.Ok()) << c.text;
      EXPECT_TRUE(d.bytes.empty()) << c.text;
      EXPECT_EQ(d.offset, c.offset) << c.text;
      try {
        (void)Base64Decode(c.text, spaces);
        ADD_FAILURE() << "accepted " << c.text;
      } catch (const Base64Error& e) {
        EXPECT_EQ(e.Offset(), c.offset) << c.text << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find("Base64"), std::string::npos);
      }
    }
  }
}

TEST(Base64, SkipModeIgnoresWhiteSpaceAnywhere) {
  const std::string text = " Zm9v\r\nYm\tFy\n\fZg\v=\n= ";
  EXPECT_EQ(engine::ToText(Base64Decode(text, engine::Base64Spaces::Skip)), "foobarf");
  EXPECT_THROW((void)Base64Decode(text), Base64Error);
  // Offsets count every character of the text, white space included.
  EXPECT_EQ(engine::Base64TryDecode(" \nZh==", engine::Base64Spaces::Skip).offset, 3u);
}
