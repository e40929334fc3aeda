#include "engine/data/base64.h"

#include <gtest/gtest.h>

#include <string>

using engine::Base64Decode;
using engine::Base64Encode;
using engine::Base64Error;

TEST(Base64, KnownVectorsRoundTrip) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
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

TEST(Base64, MalformedTextIsAnErrorWithOffset) {
  const std::pair<std::string, size_t> cases[] = {
      {"Zg=", 3},       // length not a multiple of four
      {"Z===", 1},      // padding where data must be
      {"Zg=a", 2},      // padding in the middle of the last group
      {"====", 0},      //
      {"Zh==", 1},      // unused bits set
      {"Zm9=", 2},      // unused bits set
      {"Zm9v!A==", 4},  // outside the alphabet
      {"Zm 9", 2},      // whitespace
      {"Zg==Zg==", 2},  // padding before the end
      {"Zm9v-_==", 4},  // URL-safe alphabet is not accepted
  };
  for (const auto& [text, offset] : cases) {
    try {
      (void)Base64Decode(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const Base64Error& e) {
      EXPECT_EQ(e.Offset(), offset) << text << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("Base64"), std::string::npos);
    }
  }
}
