// Digest announcements from outside: any "Repr-Digest" or "Content-MD5" value is read without
// crashing, and a value that names the body's real sha-256 among other members never lets a
// wrong announcement of the same algorithm through.
//
// Input: the announcement, a newline, the body.

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/data/base64.h"
#include "http/body_digest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string value = input.substr(0, split);
  const std::string body = split == std::string::npos ? std::string() : input.substr(split + 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());

  for (const char* header : {"Repr-Digest", "Content-MD5"}) {
    Vesperin::BodyDigest d;
    d.Expect(header, value);
    d.Update(bytes, body.size());
    (void)d.Finish();
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(body.data(), body.size(), digest, &length, EVP_sha256(), nullptr);
  const std::string good = "sha-256=:" + engine::Base64Encode(engine::ByteSpan(digest, length)) + ":";
  Vesperin::BodyDigest alone;
  alone.Expect("Repr-Digest", good);
  alone.Update(bytes, body.size());
  if (!alone.Finish().empty()) std::abort();
  // Another member beside the real one: the body passes only if that member passes alone.
  Vesperin::BodyDigest both, other;
  both.Expect("Repr-Digest", good + ", " + value);
  other.Expect("Repr-Digest", value);
  both.Update(bytes, body.size());
  other.Update(bytes, body.size());
  if (both.Finish().empty() != other.Finish().empty()) std::abort();
  return 0;
}
