#pragma once
// The digests an answer announces for its body, checked before a downloaded body is put in place:
// "Content-MD5" (Base64 MD5 of the body sent) and "Repr-Digest" (a dictionary of algorithm to
// Base64 byte sequence between colons, "sha-256=:...:"; sha-256 and sha-512 are checked, other
// algorithms are ignored). A Content-MD5 of a partial answer covers that part only and is not
// taken for the whole body; a Repr-Digest covers the whole representation in any answer.
//
// A header that is present but unreadable counts as a mismatch: a body that cannot be shown to be
// the one announced is not kept. Several announcements (a HEAD and its GET) must all match.
//
// Feed the body with Update and ask Finish, or check a finished file with CheckFile. Not shared
// between threads: a download's network thread owns it while it streams.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/http/http_headers.h"

struct evp_md_ctx_st;

namespace Vesperin {

class BodyDigest {
 public:
  BodyDigest() = default;
  ~BodyDigest();
  BodyDigest(const BodyDigest&) = delete;
  BodyDigest& operator=(const BodyDigest&) = delete;
  BodyDigest(BodyDigest&& other) noexcept;
  BodyDigest& operator=(BodyDigest&& other) noexcept;

  // Takes what `headers` announce for the whole body; `wholeBody` false for a 206 part.
  void Expect(const engine::HttpHeaderMap& headers, bool wholeBody = true);
  // One announcement by header name ("Content-MD5" or "Repr-Digest") and value.
  void Expect(std::string_view header, std::string_view value);
  [[nodiscard]] bool Empty() const noexcept { return expected_.empty(); }

  void Update(const uint8_t* data, size_t length);
  // Empty when every announced digest matches what was fed, else why not.
  [[nodiscard]] std::string Finish();
  // Reads the file at `path` through; the same result as Finish. Throws engine::FileError.
  [[nodiscard]] std::string CheckFile(const std::string& path);

 private:
  enum class Algorithm { Md5, Sha256, Sha512 };
  struct Expected {
    Algorithm algorithm;
    std::string header;
    engine::Bytes value;  // empty: the announcement could not be read
  };
  struct Running {
    Algorithm algorithm;
    evp_md_ctx_st* context;
  };
  void Add(Algorithm algorithm, std::string header, engine::Bytes value);
  void Release() noexcept;

  std::vector<Expected> expected_;
  std::vector<Running> running_;
  std::string failure_;  // a digest could not be started
};

}  // namespace Vesperin
