#include "engine/data/base64.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__x86_64__) && defined(__clang__)
#include <immintrin.h>
#endif

namespace engine {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;
constexpr uint8_t kSpace = 0xFE;
constexpr uint8_t kPad = 0xFD;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
  for (char c : {' ', '\t', '\r', '\n', '\f', '\v'}) table[static_cast<uint8_t>(c)] = kSpace;
  table['='] = kPad;
  return table;
}

constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

// Each symbol's six bits already moved to their place in a group's 24 bits (position 0 highest);
// anything outside the alphabet sets bit 31, so one test per group finds it.
constexpr std::array<uint32_t, 256> MakeShiftedTable(int shift) {
  std::array<uint32_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = kDecode[c] < 64 ? uint32_t{kDecode[c]} << shift : 0x80000000u;
  return table;
}
constexpr std::array<uint32_t, 256> kAt0 = MakeShiftedTable(18);
constexpr std::array<uint32_t, 256> kAt1 = MakeShiftedTable(12);
constexpr std::array<uint32_t, 256> kAt2 = MakeShiftedTable(6);
constexpr std::array<uint32_t, 256> kAt3 = MakeShiftedTable(0);

inline uint32_t Group(const uint8_t* in) { return kAt0[in[0]] | kAt1[in[1]] | kAt2[in[2]] | kAt3[in[3]]; }

#if defined(__x86_64__) && defined(__clang__)
// 32 symbols at a time with AVX2 where the processor has it: each byte's nibbles look up whether it
// is in the alphabet and what to add to it to get its six bits, which are then packed into 24
// bytes. The tables are made from kDecode, so both paths accept the same symbols.
struct Avx2Tables {
  alignas(32) uint8_t valid[32] = {};  // by low nibble: a bit per high nibble (0..7) that is valid
  alignas(32) uint8_t bit[32] = {};    // by high nibble: that bit; none for 8..15
  alignas(32) int8_t shift[32] = {};   // by high nibble: value minus symbol ('/' is set apart)
};
constexpr Avx2Tables MakeAvx2Tables() {
  Avx2Tables t;
  for (int c = 0; c < 128; ++c) {
    if (kDecode[c] >= 64) continue;
    for (int lane = 0; lane < 32; lane += 16) {
      t.valid[lane + (c & 15)] |= static_cast<uint8_t>(1 << (c >> 4));
      if (c != '/') t.shift[lane + (c >> 4)] = static_cast<int8_t>(kDecode[c] - c);
    }
  }
  for (int lane = 0; lane < 32; lane += 16)
    for (int h = 0; h < 8; ++h) t.bit[lane + h] = static_cast<uint8_t>(1 << h);
  return t;
}
constexpr Avx2Tables kAvx2 = MakeAvx2Tables();

// Decodes whole blocks of 32 symbols while 8 more output bytes follow each (the store writes 32);
// returns the symbols done, stopping early at a block with anything outside the alphabet.
[[gnu::target("avx2")]] size_t DecodeBlocksAvx2(const uint8_t* in, size_t body, uint8_t* out, size_t outSize) {
  const __m256i valid = _mm256_load_si256(reinterpret_cast<const __m256i*>(kAvx2.valid));
  const __m256i bit = _mm256_load_si256(reinterpret_cast<const __m256i*>(kAvx2.bit));
  const __m256i shift = _mm256_load_si256(reinterpret_cast<const __m256i*>(kAvx2.shift));
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i slashShift = _mm256_set1_epi8(static_cast<char>(63 - '/'));
  const __m256i pairs = _mm256_set1_epi32(0x01400140);
  const __m256i quads = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9,
                                         8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  size_t i = 0, o = 0;
  for (; i + 32 <= body && o + 32 <= outSize; i += 32, o += 24) {
    const __m256i symbols = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(symbols, 4), nibble);
    const __m256i low = _mm256_and_si256(symbols, nibble);
    const __m256i ok = _mm256_and_si256(_mm256_shuffle_epi8(valid, low), _mm256_shuffle_epi8(bit, high));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(ok, _mm256_setzero_si256())) != 0) break;
    const __m256i add = _mm256_blendv_epi8(_mm256_shuffle_epi8(shift, high), slashShift,
                                           _mm256_cmpeq_epi8(symbols, slash));
    const __m256i values = _mm256_add_epi8(symbols, add);
    const __m256i merged = _mm256_madd_epi16(_mm256_maddubs_epi16(values, pairs), quads);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(merged, order), pack);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), bytes);
  }
  return i;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

Base64Decoded Fault(Base64Fault fault, size_t offset) {
  Base64Decoded d;
  d.fault = fault;
  d.offset = offset;
  return d;
}

// The common case in one pass: strict text of whole groups without white space, padding only at
// the end. Null when anything else is met, and the careful passes of Base64TryDecode take over.
std::optional<Bytes> DecodePlainBody(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  size_t body = text.size();
  size_t tail = 0;  // bytes of the padded last group: "xx==" gives 1, "xxx=" 2
  if (body >= 4 && in[body - 1] == '=') {
    body -= 4;
    tail = in[body + 2] == '=' ? 1 : 2;
  }
  // Sized exactly: the result is often kept as it is (a script's code).
  Bytes out(body / 4 * 3 + tail);
  uint8_t* o = out.data();
  size_t i = 0;
#if defined(__x86_64__) && defined(__clang__)
  if (body >= 64 && HasAvx2()) {
    i = DecodeBlocksAvx2(in, body, o, out.size());
    o += i / 4 * 3;
  }
#endif
  // Two groups at a time, their six bytes written as one eight-byte store: at least one more group
  // follows, whose bytes overwrite the two spare ones.
  for (; i + 12 <= body; i += 8) {
    const uint32_t a = Group(in + i), b = Group(in + i + 4);
    if ((a | b) & 0x80000000u) return std::nullopt;  // outside the alphabet: space, padding or invalid
    const uint64_t six = __builtin_bswap64(uint64_t{a} << 40 | uint64_t{b} << 16);
    std::memcpy(o, &six, 8);
    o += 6;
  }
  for (; i < body; i += 4) {
    const uint32_t v = Group(in + i);
    if (v & 0x80000000u) return std::nullopt;
    o[0] = static_cast<uint8_t>(v >> 16);
    o[1] = static_cast<uint8_t>(v >> 8);
    o[2] = static_cast<uint8_t>(v);
    o += 3;
  }
  if (tail == 0) return out;
  // The padded group, with the spare bits zero.
  const uint32_t a = kDecode[in[body]], b = kDecode[in[body + 1]];
  if ((a | b) & 0xC0) return std::nullopt;
  if (tail == 1) {
    if ((b & 0x0F) != 0) return std::nullopt;
    o[0] = static_cast<uint8_t>(a << 2 | b >> 4);
    return out;
  }
  const uint32_t c = kDecode[in[body + 2]];
  if ((c & 0xC0) || (c & 0x03) != 0) return std::nullopt;
  o[0] = static_cast<uint8_t>(a << 2 | b >> 4);
  o[1] = static_cast<uint8_t>((b & 0x0F) << 4 | c >> 2);
  return out;
}

}  // namespace

std::string_view Base64FaultText(Base64Fault fault) noexcept {
  switch (fault) {
    case Base64Fault::None: return "no error";
    case Base64Fault::BadCharacter: return "invalid character";
    case Base64Fault::MisplacedPadding: return "padding before the end";
    case Base64Fault::BadLength: return "length is not a multiple of 4";
    case Base64Fault::NonZeroBits: return "non-zero bits before the padding";
  }
  return "unknown error";
}

std::string Base64Encode(ByteSpan bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  char* p = out.data();
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    *p++ = kAlphabet[v >> 18];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = kAlphabet[(v >> 6) & 63];
    *p++ = kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    const uint32_t v = uint32_t{bytes[i]} << 16 | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
    *p++ = kAlphabet[v >> 18];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *p++ = '=';
  }
  return out;
}

// Two passes: the first finds the first fault (a character outside the alphabet, data after
// padding, a count of significant characters that is not a multiple of four, more than two
// padding characters), the second decodes what is known to be well formed.
Base64Decoded Base64TryDecode(std::string_view text, Base64Spaces spaces) {
  if (std::optional<Bytes> fast = DecodePlainBody(text)) {
    Base64Decoded d;
    d.bytes = std::move(*fast);
    return d;
  }
  const bool skip = spaces == Base64Spaces::Skip;
  size_t significant = 0;
  size_t padding = 0;
  size_t firstPad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t v = kDecode[static_cast<uint8_t>(text[i])];
    if (v == kSpace && skip) continue;
    if (v == kInvalid || v == kSpace) return Fault(Base64Fault::BadCharacter, i);
    if (v == kPad) {
      if (padding++ == 0) firstPad = i;
    } else if (padding > 0) {
      return Fault(Base64Fault::MisplacedPadding, firstPad);
    }
    ++significant;
  }
  if (significant % 4 != 0) return Fault(Base64Fault::BadLength, text.size());
  if (padding > 2) return Fault(Base64Fault::MisplacedPadding, firstPad);

  Base64Decoded d;
  d.bytes.reserve(significant / 4 * 3);
  uint32_t group = 0;
  size_t count = 0;
  size_t lastData = 0;  // offset of the last data character
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t v = kDecode[static_cast<uint8_t>(text[i])];
    if (v == kSpace) continue;
    if (v == kPad) break;
    group = group << 6 | v;
    lastData = i;
    if (++count == 4) {
      d.bytes.push_back(static_cast<uint8_t>(group >> 16));
      d.bytes.push_back(static_cast<uint8_t>(group >> 8));
      d.bytes.push_back(static_cast<uint8_t>(group));
      group = 0;
      count = 0;
    }
  }
  if (padding > 0) {
    // count is 4 - padding: 2 symbols give one byte (4 spare bits), 3 give two (2 spare bits).
    const uint32_t bits = group << (6 * padding);
    if ((bits & (padding == 1 ? 0xFFu : 0xFFFFu)) != 0) return Fault(Base64Fault::NonZeroBits, lastData);
    d.bytes.push_back(static_cast<uint8_t>(bits >> 16));
    if (padding == 1) d.bytes.push_back(static_cast<uint8_t>(bits >> 8));
  }
  return d;
}

Bytes Base64Decode(std::string_view text, Base64Spaces spaces) {
  Base64Decoded d = Base64TryDecode(text, spaces);
  if (!d.Ok()) {
    throw Base64Error(
        "bad Base64 text: " + std::string(Base64FaultText(d.fault)) + " at offset " + std::to_string(d.offset),
        d.offset);
  }
  return std::move(d.bytes);
}

}  // namespace engine
