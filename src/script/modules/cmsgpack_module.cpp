// The "cmsgpack" module: Lua values <-> MessagePack bytes.
//
// pack(...) writes each argument in turn into one byte string, always in the smallest form the
// format allows: integers (integral numbers within 64 bits) as fixint or int/uint 8..64, other
// numbers as float 32 when that is exact and float 64 otherwise, strings as str when they are
// valid UTF-8 and as bin when not (both read back as Lua strings), tables as arrays when their
// keys are exactly 1..n (an empty table is an empty array) and as maps otherwise. Nesting is
// bounded and a table met again on its own path is refused as a cycle (shared subtables are
// fine).
//
// unpack(s) reads values until the bytes run out and returns them all. Every read is checked
// against the bytes left, and a container may not announce more elements than bytes remain,
// so a short or hostile input costs at most its own size. Extension types are refused.
// Integers beyond 2^53 become the nearest double, as Lua numbers are doubles.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>

#include "engine/data/utf8.h"
#include "script/modules/builtin_modules.h"

namespace script {
namespace {

constexpr int kMaxDepth = 128;

// Writes values from the Lua stack into one growing byte string. The first failure is kept in
// error_ and false travels back up the recursion; the bytes written so far are then incomplete, so
// Error() has to be checked before Out() is used.
class Packer {
 public:
  explicit Packer(lua_State* L) : L_(L) {}

  // idx must be an absolute index, because nested values are pushed on the same stack. depth
  // counts the tables around the value: arguments start at 0, so a top-level table is level 1 and
  // the deepest one accepted is level 128.
  bool Pack(int idx, int depth) {
    switch (lua_type(L_, idx)) {
      case LUA_TNIL: Byte(0xc0); return true;
      case LUA_TBOOLEAN: Byte(lua_toboolean(L_, idx) ? 0xc3 : 0xc2); return true;
      case LUA_TNUMBER: Number(lua_tonumber(L_, idx)); return true;
      case LUA_TSTRING: {
        size_t len = 0;
        // The slot is known to hold a string, so nothing is converted in place. Converting a
        // number key here would break the lua_next loop in Contents.
        const char* s = lua_tolstring(L_, idx, &len);
        return String(s, len);
      }
      case LUA_TTABLE: return Table(idx, depth + 1);
      default: return Fail(std::string("cannot pack a value of type ") + luaL_typename(L_, idx));
    }
  }

  [[nodiscard]] const std::string& Out() const { return out_; }
  [[nodiscard]] const std::string& Error() const { return error_; }

 private:
  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  void Byte(uint8_t b) { out_.push_back(static_cast<char>(b)); }
  // Most significant byte first, whatever the host's byte order: 0x1234 in two bytes gives 0x12,
  // 0x34. Bits above the chosen width are dropped, which is what shortens negative numbers.
  void Big(uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) Byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Head(uint8_t tag, uint64_t v, int bytes) {
    Byte(tag);
    Big(v, bytes);
  }

  void Number(double d) {
    // Negative zero is kept off the integer path, where it would lose its sign; it goes out as
    // float 32.
    bool integral = std::isfinite(d) && d == std::floor(d) && !(d == 0 && std::signbit(d));
    // The bound is 2^64, exclusive, and must be tested before the cast, which is undefined outside
    // the range. 200 goes out as 0xcc 0xc8, and 300 as 0xcd 0x01 0x2c.
    if (integral && d >= 0 && d < 18446744073709551616.0) {
      auto u = static_cast<uint64_t>(d);
      if (u <= 0x7f)
        Byte(static_cast<uint8_t>(u));
      else if (u <= 0xff)
        Head(0xcc, u, 1);
      else if (u <= 0xffff)
        Head(0xcd, u, 2);
      else if (u <= 0xffffffffu)
        Head(0xce, u, 4);
      else
        Head(0xcf, u, 8);
      return;
    }
    // The lower bound is -2^63, which both types hold exactly. The two's complement bits are cut
    // to the width: -5 is the single byte 0xfb, -100 is 0xd0 0x9c.
    if (integral && d < 0 && d >= -9223372036854775808.0) {
      auto i = static_cast<int64_t>(d);
      auto bits = static_cast<uint64_t>(i);
      if (i >= -32)
        Byte(static_cast<uint8_t>(bits));
      else if (i >= -128)
        Head(0xd0, bits, 1);
      else if (i >= -32768)
        Head(0xd1, bits, 2);
      else if (i >= -2147483648LL)
        Head(0xd2, bits, 4);
      else
        Head(0xd3, bits, 8);
      return;
    }
    auto f = static_cast<float>(d);
    // 0.5 survives the trip through float and takes four bytes; 0.1 does not and takes eight. NaN
    // fails both tests and goes out as float 64.
    if (std::isinf(d) || (std::isfinite(f) && static_cast<double>(f) == d)) {
      uint32_t bits = 0;
      std::memcpy(&bits, &f, sizeof bits);
      Head(0xca, bits, 4);
    } else {
      uint64_t bits = 0;
      std::memcpy(&bits, &d, sizeof bits);
      Head(0xcb, bits, 8);
    }
  }

  bool String(const char* s, size_t len) {
    if (len > 0xffffffffu) return Fail("string longer than 4 GiB");
    // The two families have different heads: str has a one-byte form for up to 31 bytes, while bin
    // starts with a tag and a length byte even for short data.
    if (engine::IsValidUtf8(std::string_view(s, len))) {
      if (len <= 31)
        Byte(static_cast<uint8_t>(0xa0 | len));
      else if (len <= 0xff)
        Head(0xd9, len, 1);
      else if (len <= 0xffff)
        Head(0xda, len, 2);
      else
        Head(0xdb, len, 4);
    } else {
      if (len <= 0xff)
        Head(0xc4, len, 1);
      else if (len <= 0xffff)
        Head(0xc5, len, 2);
      else
        Head(0xc6, len, 4);
    }
    out_.append(s, len);
    return true;
  }

  // Writes the head of an array or map. Up to limit, the count sits in the low bits of the tag, so
  // three elements with fix 0x90 give 0x93. n must fit in 32 bits, which Contents checks first.
  void Count(uint8_t fix, uint8_t limit, uint8_t tag16, uint8_t tag32, size_t n) {
    if (n <= limit)
      Byte(static_cast<uint8_t>(fix | n));
    else if (n <= 0xffff)
      Head(tag16, n, 2);
    else
      Head(tag32, n, 4);
  }

  bool Table(int idx, int depth) {
    if (depth > kMaxDepth) return Fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    const void* self = lua_topointer(L_, idx);
    // path_ holds the tables being written above this one. Erasing on the way out, after success
    // or failure, lets a shared subtable be packed again beside its first use.
    if (!path_.insert(self).second) return Fail("cannot pack a table that contains itself");
    // One level keeps at most a key and a value on the stack; each nested table reserves its own
    // slots.
    bool ok = lua_checkstack(L_, 4) ? Contents(idx, depth) : Fail("Lua stack exhausted");
    path_.erase(self);
    return ok;
  }

  // Goes over the table twice, because the head needs the kind and the count before the first
  // element. Keys are distinct, so when all are whole numbers from 1 up and the largest equals the
  // count, they are exactly 1..n. Keys 1 and 3 give count 2 and max 3, hence a map.
  bool Contents(int idx, int depth) {
    size_t count = 0;
    double max = 0;
    bool sequence = true;
    lua_pushnil(L_);
    while (lua_next(L_, idx) != 0) {
      // Drops the value and leaves the key, which lua_next needs to go on.
      lua_pop(L_, 1);
      ++count;
      if (sequence) {
        double k = lua_type(L_, -1) == LUA_TNUMBER ? lua_tonumber(L_, -1) : 0;
        // A key that is not a number was read as 0, so this test rejects it too.
        if (k < 1 || k != std::floor(k))
          sequence = false;
        else if (k > max)
          max = k;
      }
    }
    if (count > 0xffffffffu) return Fail("table with more than 2^32 entries");
    if (sequence && max == static_cast<double>(count)) {
      Count(0x90, 15, 0xdc, 0xdd, count);
      for (size_t i = 1; i <= count; ++i) {
        // A raw read runs no metamethod, so no script code can raise an error past the live C++
        // strings.
        lua_rawgeti(L_, idx, static_cast<int>(i));
        bool ok = Pack(lua_gettop(L_), depth);
        lua_pop(L_, 1);
        if (!ok) return false;
      }
      return true;
    }
    Count(0x80, 15, 0xde, 0xdf, count);
    lua_pushnil(L_);
    while (lua_next(L_, idx) != 0) {
      int top = lua_gettop(L_);
      // The key lies just below its value. Both are passed as absolute indices and stay in place
      // while nested tables use the slots above.
      if (!Pack(top - 1, depth) || !Pack(top, depth)) {
        lua_pop(L_, 2);
        return false;
      }
      lua_pop(L_, 1);
    }
    return true;
  }

  lua_State* L_;
  std::string out_;
  std::string error_;
  std::unordered_set<const void*> path_;
};

// Reads values from bytes it does not own, so the Lua string behind them must stay alive
// meanwhile. Unpack dispatches on the tag, and Array and Map call back into it for their elements.
// On failure, half-built tables stay on the stack for the caller to drop.
class Unpacker {
 public:
  Unpacker(lua_State* L, const uint8_t* data, size_t size) : L_(L), data_(data), size_(size) {}

  [[nodiscard]] bool AtEnd() const { return pos_ == size_; }
  [[nodiscard]] const std::string& Error() const { return error_; }

  // Pushes one value.
  bool Unpack(int depth) {
    // Repeated for each value, since top-level results pile up on the stack until the call
    // returns.
    if (!lua_checkstack(L_, 3)) return Fail("Lua stack exhausted");
    uint8_t tag = 0;
    if (!Need(1)) return false;
    tag = data_[pos_++];
    // The upper-bound tests below rely on their order: 0x93 gets past the map test and is an array
    // of 3, and 0xa5 gets past both and is a string of 5 bytes.
    if (tag <= 0x7f) return Push(tag);
    // The signed cast restores the value: 0xfb is -5.
    if (tag >= 0xe0) return Push(static_cast<int8_t>(tag));
    if (tag <= 0x8f) return Map(tag & 0x0f, depth);
    if (tag <= 0x9f) return Array(tag & 0x0f, depth);
    if (tag <= 0xbf) return Str(tag & 0x1f);
    uint64_t v = 0;
    switch (tag) {
      case 0xc0: lua_pushnil(L_); return true;
      // pos_ is already past the tag, so the offset reported is one back.
      case 0xc1: return Fail("reserved byte 0xc1", pos_ - 1);
      case 0xc2: lua_pushboolean(L_, 0); return true;
      case 0xc3: lua_pushboolean(L_, 1); return true;
      case 0xc4:
      case 0xd9: return Read(1, v) && Str(v);
      case 0xc5:
      case 0xda: return Read(2, v) && Str(v);
      case 0xc6:
      case 0xdb: return Read(4, v) && Str(v);
      case 0xca: {
        if (!Read(4, v)) return false;
        auto bits = static_cast<uint32_t>(v);
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        return Push(static_cast<double>(f));
      }
      case 0xcb: {
        if (!Read(8, v)) return false;
        double d = 0;
        std::memcpy(&d, &v, sizeof d);
        return Push(d);
      }
      case 0xcc: return Read(1, v) && Push(static_cast<double>(v));
      case 0xcd: return Read(2, v) && Push(static_cast<double>(v));
      case 0xce: return Read(4, v) && Push(static_cast<double>(v));
      case 0xcf: return Read(8, v) && Push(static_cast<double>(v));
      // The narrowing cast takes the sign from the top bit of the width read: 0x9c becomes -100.
      case 0xd0: return Read(1, v) && Push(static_cast<int8_t>(v));
      case 0xd1: return Read(2, v) && Push(static_cast<int16_t>(v));
      case 0xd2: return Read(4, v) && Push(static_cast<int32_t>(v));
      case 0xd3: return Read(8, v) && Push(static_cast<double>(static_cast<int64_t>(v)));
      case 0xdc: return Read(2, v) && Array(v, depth);
      case 0xdd: return Read(4, v) && Array(v, depth);
      case 0xde: return Read(2, v) && Map(v, depth);
      case 0xdf: return Read(4, v) && Map(v, depth);
      default: return Fail("extension type 0x" + Hex(tag) + " is not supported", pos_ - 1);
    }
  }

 private:
  static std::string Hex(uint8_t b) {
    static constexpr char kDigits[] = "0123456789abcdef";
    return {kDigits[b >> 4], kDigits[b & 15]};
  }
  bool Fail(const std::string& message, size_t at) {
    if (error_.empty()) error_ = message + " at offset " + std::to_string(at);
    return false;
  }
  bool Fail(const std::string& message) { return Fail(message, pos_); }
  bool Need(size_t n) {
    // Compared by subtraction, because pos_ + n could wrap for a huge n; pos_ never passes size_,
    // so the difference cannot.
    if (size_ - pos_ >= n) return true;
    return Fail("truncated input: " + std::to_string(n) + " more bytes needed, " + std::to_string(size_ - pos_) +
                " left");
  }
  bool Read(int bytes, uint64_t& v) {
    if (!Need(static_cast<size_t>(bytes))) return false;
    v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | data_[pos_++];
    return true;
  }
  bool Push(double d) {
    lua_pushnumber(L_, d);
    return true;
  }
  bool Str(uint64_t len) {
    if (!Need(len)) return false;
    lua_pushlstring(L_, reinterpret_cast<const char*>(data_ + pos_), len);
    pos_ += len;
    return true;
  }
  // Runs before the table is created, so a false count allocates nothing: 0xdd 0x00 0x01 0x00 0x00
  // with no bytes after it announces 65536 elements and fails here. The depth limit allows 128
  // levels, the same as Packer.
  bool Enter(int depth, uint64_t elements) {
    if (depth + 1 > kMaxDepth) return Fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    // Every element takes at least one byte.
    if (elements > size_ - pos_) return Need(elements);
    return true;
  }
  bool Array(uint64_t n, int depth) {
    if (!Enter(depth, n)) return false;
    // The count is only a size hint and is capped at 65536 slots, as a slot costs far more memory
    // than the one byte an element may take; the table grows past that by itself.
    lua_createtable(L_, static_cast<int>(std::min<uint64_t>(n, 1u << 16)), 0);
    for (uint64_t i = 1; i <= n; ++i) {
      if (!Unpack(depth + 1)) return false;
      lua_rawseti(L_, -2, static_cast<int>(i));
    }
    return true;
  }
  bool Map(uint64_t n, int depth) {
    // A pair takes at least two bytes. n comes from at most 32 bits, so doubling it cannot
    // overflow.
    if (!Enter(depth, n * 2)) return false;
    lua_createtable(L_, 0, static_cast<int>(std::min<uint64_t>(n, 1u << 16)));
    for (uint64_t i = 0; i < n; ++i) {
      size_t keyAt = pos_;
      if (!Unpack(depth + 1)) return false;
      // lua_rawset raises a Lua error for a nil or NaN key, which would jump over live C++
      // objects, so both are refused here with the offset where the key began.
      if (lua_isnil(L_, -1)) return Fail("map key is nil", keyAt);
      if (lua_type(L_, -1) == LUA_TNUMBER && std::isnan(lua_tonumber(L_, -1))) return Fail("map key is NaN", keyAt);
      if (!Unpack(depth + 1)) return false;
      // A repeated key overwrites the earlier entry, and a nil value leaves the key absent.
      lua_rawset(L_, -3);
    }
    return true;
  }

  lua_State* L_;
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  std::string error_;
};

int Fail(lua_State* L, const std::string& message) {
  lua_pushnil(L);
  lua_pushlstring(L, message.data(), message.size());
  return 2;
}

int Pack(lua_State* L) {
  int n = lua_gettop(L);
  std::string out;
  std::string error;
  {
    Packer packer(L);
    for (int i = 1; i <= n; ++i) {
      if (!packer.Pack(i, 0)) break;
    }
    error = packer.Error();
    // Taken only when every argument was packed; a failure discards the bytes of the arguments
    // before it.
    if (error.empty()) out = packer.Out();
  }
  lua_settop(L, n);
  if (!error.empty()) return Fail(L, "cmsgpack.pack: " + error);
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

int Unpack(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) {
    return Fail(L, std::string("cmsgpack.unpack: expected a string, got ") + luaL_typename(L, 1));
  }
  // The string stays in slot 1, which keeps its bytes alive during the reads, and the values land
  // above it in order, so the top count slots are the results. An empty string returns no values.
  lua_settop(L, 1);
  size_t len = 0;
  const char* s = lua_tolstring(L, 1, &len);
  std::string error;
  int count = 0;
  {
    Unpacker unpacker(L, reinterpret_cast<const uint8_t*>(s), len);
    while (!unpacker.AtEnd()) {
      if (!unpacker.Unpack(0)) break;
      ++count;
    }
    error = unpacker.Error();
  }
  if (!error.empty()) {
    // Drops the values already read and any half-built table, so a failure returns only nil and
    // the message.
    lua_settop(L, 1);
    return Fail(L, "cmsgpack.unpack: " + error);
  }
  return count;
}

}  // namespace

int OpenCMsgpack(lua_State* L) {
  lua_newtable(L);
  lua_pushcfunction(L, Pack);
  lua_setfield(L, -2, "pack");
  lua_pushcfunction(L, Unpack);
  lua_setfield(L, -2, "unpack");
  return 1;
}

}  // namespace script
