/*
 * Computes MD5 and SHA-1 digests through OpenSSL and converts bytes to hexadecimal or Base64 text
 * and back. In-memory hashes go through one template that checks the digest length, while the file
 * hash feeds an incremental context chunk by chunk. Both take their algorithm from function-local
 * statics fetched on first use. The decoders report failure in a Decoded value, and the OrThrow
 * forms wrap them and turn that value into a FormatError naming the argument.
 */
#include "security/digest.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/data/base64.h"

namespace security {
namespace {

// Fetched once: the implicit fetch of EVP_md5() repeats a provider lookup on every call.
const EVP_MD* FetchedMd(const char* name) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (!md) throw std::runtime_error(std::string("digest ") + name + " is not available");
  return md;
}

// The static is initialised once even when threads race here; if the fetch throws, it stays
// uninitialised and the next call tries again. The fetched object is kept for the life of the
// process, so callers must not free it.
const EVP_MD* Md5Md() {
  static const EVP_MD* md = FetchedMd("MD5");
  return md;
}

const EVP_MD* Sha1Md() {
  static const EVP_MD* md = FetchedMd("SHA1");
  return md;
}

// N must equal the algorithm's output size, 16 for MD5 and 20 for SHA-1, because EVP_Digest is not
// told the capacity of out.
template <size_t N>
std::array<uint8_t, N> Digest(const EVP_MD* md, engine::ByteSpan data) {
  std::array<uint8_t, N> out{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1 || len != N)
    throw std::runtime_error("digest failed");
  return out;
}

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

// Larger than any digit value, so one comparison with 0x0F separates digits from everything else.
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> MakeHexTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 6; ++i) {
    t['a' + i] = static_cast<uint8_t>(10 + i);
    t['A' + i] = static_cast<uint8_t>(10 + i);
  }
  return t;
}

constexpr auto kHexTable = MakeHexTable();

FormatError Describe(std::string_view argName, const Decoded& d, std::string_view text) {
  std::string msg(DecodeErrorText(d.error));
  // These two errors point at one character; the length errors concern the whole text, so its size
  // is given instead: "abc" read as hex ends in "(3 characters)".
  if (d.error == DecodeError::BadCharacter || d.error == DecodeError::BadPadding) {
    msg += " at offset " + std::to_string(d.position);
  } else {
    msg += " (" + std::to_string(text.size()) + " characters)";
  }
  return FormatError(argName, msg);
}

}  // namespace

Md5Digest Md5(engine::ByteSpan data) { return Digest<16>(Md5Md(), data); }

Sha1Digest Sha1(engine::ByteSpan data) { return Digest<20>(Sha1Md(), data); }

std::string Md5Hex(engine::ByteSpan data) { return ToHex(Md5(data)); }

std::string Sha1Hex(engine::ByteSpan data) { return ToHex(Sha1(data)); }

std::string FileMd5Hex(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), Md5Md(), nullptr) != 1) throw std::runtime_error("MD5 init failed");
  // Reads already come in 1 MiB chunks, so stdio's own buffer would only add work. This must come
  // before the first read.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  std::vector<uint8_t> buffer(1 << 20);
  for (;;) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), n) != 1) throw std::runtime_error("MD5 update failed");
    // A short count means end of file or an error, and ferror tells them apart. A file of exactly
    // 1 MiB needs a second read, which returns 0.
    if (n < buffer.size()) {
      if (std::ferror(file.get())) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
      break;
    }
  }
  Md5Digest out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1) throw std::runtime_error("MD5 final failed");
  return ToHex(out);
}

std::string ToHex(engine::ByteSpan data, HexCase letterCase) {
  const char* digits = letterCase == HexCase::Upper ? kUpperDigits : kLowerDigits;
  std::string out(data.size() * 2, '\0');
  char* p = out.data();
  for (uint8_t b : data) {
    *p++ = digits[b >> 4];
    *p++ = digits[b & 0x0F];
  }
  return out;
}

std::string_view DecodeErrorText(DecodeError error) noexcept {
  switch (error) {
    case DecodeError::None: return "no error";
    case DecodeError::OddLength: return "odd number of hexadecimal digits";
    case DecodeError::BadCharacter: return "invalid character";
    case DecodeError::BadLength: return "truncated Base64 text";
    case DecodeError::BadPadding: return "bad Base64 padding";
  }
  return "unknown error";
}

Decoded FromHex(std::string_view text) {
  Decoded d;
  if (text.size() % 2 != 0) {
    d.error = DecodeError::OddLength;
    return d;
  }
  d.bytes.resize(text.size() / 2);
  for (size_t i = 0; i < d.bytes.size(); ++i) {
    const uint8_t hi = kHexTable[static_cast<uint8_t>(text[2 * i])];
    const uint8_t lo = kHexTable[static_cast<uint8_t>(text[2 * i + 1])];
    // Two valid digits OR to at most 0x0F, while 0xFF on either side exceeds it. "1g" gives hi 1
    // and lo 0xFF, so position is 1; when both are bad, the first is reported.
    if ((hi | lo) > 0x0F) {
      d.error = DecodeError::BadCharacter;
      d.position = hi > 0x0F ? 2 * i : 2 * i + 1;
      // Drops the bytes decoded so far, so a failure carries no partial output.
      d.bytes.clear();
      return d;
    }
    d.bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return d;
}

engine::Bytes FromHexOrThrow(std::string_view text, std::string_view argName) {
  Decoded d = FromHex(text);
  if (!d.Ok()) throw Describe(argName, d, text);
  // A member of a local is not moved implicitly on return; without std::move the bytes would be
  // copied.
  return std::move(d.bytes);
}

Decoded FromBase64(std::string_view text) {
  engine::Base64Decoded b = engine::Base64TryDecode(text, engine::Base64Spaces::Skip);
  Decoded d;
  d.position = b.offset;
  switch (b.fault) {
    case engine::Base64Fault::None: d.bytes = std::move(b.bytes); break;
    case engine::Base64Fault::BadCharacter: d.error = DecodeError::BadCharacter; break;
    case engine::Base64Fault::BadLength: d.error = DecodeError::BadLength; break;
    // Two engine faults share one error here, so only the position is left to tell such cases
    // apart.
    case engine::Base64Fault::MisplacedPadding:
    case engine::Base64Fault::NonZeroBits: d.error = DecodeError::BadPadding; break;
  }
  return d;
}

engine::Bytes FromBase64OrThrow(std::string_view text, std::string_view argName) {
  Decoded d = FromBase64(text);
  if (!d.Ok()) throw Describe(argName, d, text);
  return std::move(d.bytes);
}

}  // namespace security
