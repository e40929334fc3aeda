/*
 * Checks a body against the digests its headers announce. Expect parses each header and Add
 * records the value and starts one running hash per algorithm; Update feeds the bytes to every
 * running hash, and Finish compares the results and frees the contexts. Announcements must come
 * before the first Update, since a hash started later would miss the earlier bytes. Problems met
 * while parsing or starting a hash are stored and surface only in the text Finish returns.
 */
#include "http/body_digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>

#include "engine/core/ascii.h"
#include "engine/core/files.h"
#include "engine/data/base64.h"

namespace Vesperin {

namespace {

std::string_view Trim(std::string_view s) { return engine::ascii::Trim(s, engine::ascii::kBlanks); }

// The decoded bytes when `text` is Base64 of exactly `size` bytes, else nothing.
engine::Bytes DecodeOf(std::string_view text, size_t size) {
  auto decoded = engine::Base64TryDecode(text);
  // Empty stands for unreadable, so a value of the wrong length is reported that way and not as a
  // mismatch.
  if (!decoded.Ok() || decoded.bytes.size() != size) return {};
  return std::move(decoded.bytes);
}

}  // namespace

BodyDigest::~BodyDigest() { Release(); }

BodyDigest::BodyDigest(BodyDigest&& other) noexcept
    : expected_(std::move(other.expected_)), running_(std::move(other.running_)), failure_(std::move(other.failure_)) {
  // The contexts are raw pointers with a single owner; if the source kept them, its destructor
  // would free them a second time.
  other.running_.clear();
}

BodyDigest& BodyDigest::operator=(BodyDigest&& other) noexcept {
  if (this != &other) {
    Release();
    expected_ = std::move(other.expected_);
    running_ = std::move(other.running_);
    failure_ = std::move(other.failure_);
    other.running_.clear();
  }
  return *this;
}

void BodyDigest::Release() noexcept {
  for (auto& r : running_) EVP_MD_CTX_free(r.context);
  running_.clear();
}

void BodyDigest::Expect(const engine::HttpHeaderMap& headers, bool wholeBody) {
  if (wholeBody) {
    if (const auto it = headers.find("Content-MD5"); it != headers.end()) Expect("Content-MD5", it->second);
  }
  if (const auto it = headers.find("Repr-Digest"); it != headers.end()) Expect("Repr-Digest", it->second);
}

void BodyDigest::Expect(std::string_view header, std::string_view value) {
  if (engine::ascii::EqualsIgnoreCase(header, "Content-MD5")) {
    Add(Algorithm::Md5, "Content-MD5", DecodeOf(Trim(value), 16));
    return;
  }
  if (!engine::ascii::EqualsIgnoreCase(header, "Repr-Digest")) return;
  // A dictionary: key=:base64:[;parameters], members separated by commas (Base64 has none).
  while (!value.empty()) {
    const size_t comma = value.find(',');
    std::string_view member = Trim(value.substr(0, comma));
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    const size_t eq = member.find('=');
    const std::string key = engine::ascii::Lower(Trim(member.substr(0, eq)));
    std::string_view item = eq == std::string_view::npos ? std::string_view() : Trim(member.substr(eq + 1));
    // Parameters go first, so that the closing colon is the last character: "sha-256=:AAAA:;q=1"
    // leaves ":AAAA:". Its inner "AAAA" decodes to 3 bytes, not 32, and is recorded as unreadable.
    if (const size_t semi = item.find(';'); semi != std::string_view::npos) item = Trim(item.substr(0, semi));
    // The length test keeps a lone ":" from serving as both delimiters.
    const bool sequence = item.size() >= 2 && item.front() == ':' && item.back() == ':';
    const std::string_view inner = sequence ? item.substr(1, item.size() - 2) : std::string_view();
    if (key == "sha-256") {
      Add(Algorithm::Sha256, "Repr-Digest sha-256", sequence ? DecodeOf(inner, 32) : engine::Bytes{});
    } else if (key == "sha-512") {
      Add(Algorithm::Sha512, "Repr-Digest sha-512", sequence ? DecodeOf(inner, 64) : engine::Bytes{});
    }
  }
}

void BodyDigest::Add(Algorithm algorithm, std::string header, engine::Bytes value) {
  // Recorded even when the value is empty, so that Finish can refuse the body.
  expected_.push_back(Expected{algorithm, std::move(header), std::move(value)});
  // Announcements of the same algorithm share one context, and Finish compares each of them with
  // its result.
  for (const auto& r : running_) {
    if (r.algorithm == algorithm) return;
  }
  const EVP_MD* md = algorithm == Algorithm::Md5 ? EVP_md5() : algorithm == Algorithm::Sha256 ? EVP_sha256() : EVP_sha512();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context || EVP_DigestInit_ex(context, md, nullptr) != 1) {
    // Freeing null is a no-op, so this covers both a failed allocation and a failed start.
    EVP_MD_CTX_free(context);
    failure_ = "cannot compute the " + expected_.back().header + " digest";
    return;
  }
  running_.push_back(Running{algorithm, context});
}

void BodyDigest::Update(const uint8_t* data, size_t length) {
  for (auto& r : running_) EVP_DigestUpdate(r.context, data, length);
}

std::string BodyDigest::Finish() {
  // A hash that could not be started outranks any mismatch, as the loop below sets a reason only
  // while there is none.
  std::string why = failure_;
  for (auto& r : running_) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(r.context, digest, &size);
    for (const auto& e : expected_) {
      if (e.algorithm != r.algorithm || !why.empty()) continue;
      if (e.value.empty()) {
        why = "unreadable " + e.header;
      } else if (e.value.size() != size || !std::equal(e.value.begin(), e.value.end(), digest)) {
        why = "body does not match its " + e.header;
      }
    }
  }
  // The contexts are spent after finalizing. `expected_` stays, so Empty() still answers false,
  // but a second Finish would have nothing left to compare.
  Release();
  return why;
}

std::string BodyDigest::CheckFile(const std::string& path) {
  // With nothing announced the file is not opened, so a missing one does not throw here.
  if (!Empty()) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw engine::FileError("cannot read " + path, 0);
    std::vector<char> buffer(1 << 16);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      // The last read usually falls short and fails the stream, yet its bytes count: 100000 bytes
      // arrive as 65536 and then 34464.
      const auto n = in.gcount();
      if (n > 0) Update(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(n));
    }
    // Reaching the end also sets the fail bit, so only bad() tells a real read error.
    if (in.bad()) throw engine::FileError("cannot read " + path, 0);
  }
  return Finish();
}

}  // namespace Vesperin
