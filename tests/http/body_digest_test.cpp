// Announced body digests: which announcements are read, which are ignored, and that an
// unreadable one refuses the body rather than letting it through unchecked.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>

#include "engine/data/base64.h"
#include "http/body_digest.h"

namespace {

using Vesperin::BodyDigest;

// EVP_Digest reports the length through size, and only that many bytes of the buffer are encoded:
// 16 for MD5, 32 for SHA-256, 64 for SHA-512.
std::string B64(const EVP_MD* md, const std::string& body) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(body.data(), body.size(), digest, &size, md, nullptr);
  return engine::Base64Encode(engine::ByteSpan(digest, size));
}

// The announcement goes in first, then the body, then Finish gives the verdict: an empty string
// for acceptance, otherwise the reason for refusal.
std::string Check(const std::string& header, const std::string& value, const std::string& body) {
  BodyDigest d;
  d.Expect(header, value);
  d.Update(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  return d.Finish();
}

TEST(BodyDigest, ChecksWhatIsAnnouncedAndRefusesWhatCannotBeRead) {
  const std::string body = "the body";
  const std::string sha256 = B64(EVP_sha256(), body), sha512 = B64(EVP_sha512(), body);
  const std::string other = B64(EVP_sha256(), "another");
  struct Case {
    std::string header, value;
    bool ok;
  };
  // Every readable digest has to match: a right sha-256 does not make up for a sha-512 entry that
  // holds only 32 bytes. A header with nothing to check is accepted, but an empty Content-MD5 is
  // refused.
  const Case cases[] = {
      {"Content-MD5", B64(EVP_md5(), body), true},
      {"content-md5", " " + B64(EVP_md5(), body) + " ", true},
      {"Content-MD5", B64(EVP_md5(), "x"), false},
      {"Content-MD5", "not base64!", false},
      {"Content-MD5", sha256, false},  // readable, but not 16 bytes
      {"Content-MD5", "", false},
      {"Repr-Digest", "sha-256=:" + sha256 + ":", true},
      {"Repr-Digest", "SHA-512=:" + sha512 + ":;p=1", true},
      {"Repr-Digest", "md5=:AAAA:, sha-256=:" + sha256 + ":", true},  // unknown algorithms ignored
      {"Repr-Digest", "sha-256=:" + sha256 + ":, sha-512=:" + sha256 + ":", false},
      {"Repr-Digest", "sha-256=:" + other + ":", false},
      {"Repr-Digest", "sha-256=" + sha256, false},  // not a byte sequence
      {"Repr-Digest", "sha-256=::", false},
      {"Repr-Digest", "crc32c=:AAAAAA==:", true},  // nothing checkable
      {"Repr-Digest", ",,, ", true},
      {"Digest", "sha-256=" + other, true},  // not read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header + ": " + c.value);
    EXPECT_EQ(Check(c.header, c.value, body).empty(), c.ok) << Check(c.header, c.value, body);
  }
}

TEST(BodyDigest, PartialAnswersLendOnlyTheirRepresentationDigest) {
  const std::string body = "whole";
  // The MD5 belongs to the text part, the SHA-256 to the text whole, so the two headers disagree
  // about the body fed in below.
  engine::HttpHeaderMap headers{{"Content-MD5", B64(EVP_md5(), "part")}, {"Repr-Digest", "sha-256=:" + B64(EVP_sha256(), body) + ":"}};
  BodyDigest d;
  // With false the MD5 is passed over, since it covers only the part that was sent.
  d.Expect(headers, false);
  d.Update(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  EXPECT_EQ(d.Finish(), "");
  BodyDigest whole;
  // With true the same headers and body are refused because of the MD5, although the SHA-256 still
  // matches.
  whole.Expect(headers, true);
  whole.Update(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  EXPECT_EQ(whole.Finish(), "body does not match its Content-MD5");
}

}  // namespace
