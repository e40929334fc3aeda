// The "rapidjson" module: JSON text <-> Lua values.
//
// Encoding walks the Lua value recursively into a writer. A table is an array when it is marked
// with rapidjson.array() or when its keys are exactly 1..n (n >= 1); otherwise an object, which
// is also what an empty unmarked table becomes. Numbers that are integral and fit in 64 bits are
// written as integers, others as the shortest decimal that reads back to the same double; NaN
// and the infinities are refused. Depth is bounded, which also stops cycles.
//
// Decoding feeds parser events straight onto the Lua stack (a table, then key and value pairs
// or indexed values), so no intermediate tree is built. The parser runs iteratively, so deep
// input costs heap, not C stack; the handler refuses containers beyond the depth limit.
// Numbers are taken as text and converted with the standard library's exact conversion.
// Decoded arrays and objects carry the markers, so empty ones re-encode as they came.

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/data/utf8.h"
#include "script/modules/builtin_modules.h"

namespace script {
namespace {

constexpr int kMaxDepth = 128;

// Addresses used as unique registry keys and as the null sentinel.
char kNullSentinel;
char kArrayMarkerKey;
char kObjectMarkerKey;

enum class Shape { kArray, kObject };

void PushMarker(lua_State* L, Shape shape) {
  lua_pushlightuserdata(L, shape == Shape::kArray ? &kArrayMarkerKey : &kObjectMarkerKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
}

bool IsNull(lua_State* L, int idx) {
  return lua_type(L, idx) == LUA_TLIGHTUSERDATA && lua_touserdata(L, idx) == &kNullSentinel;
}

// The marker of the table at `idx`, if it has one of ours.
bool MarkedShape(lua_State* L, int idx, Shape& shape) {
  if (!lua_getmetatable(L, idx)) return false;
  bool found = false;
  for (Shape s : {Shape::kArray, Shape::kObject}) {
    PushMarker(L, s);
    if (lua_rawequal(L, -1, -2)) {
      shape = s;
      found = true;
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return found;
}

// Counts the keys and finds the largest positive integral one; `onlyIndices` says whether
// every key was such an index.
void ScanKeys(lua_State* L, int idx, size_t& count, double& maxIndex, bool& onlyIndices) {
  count = 0;
  maxIndex = 0;
  onlyIndices = true;
  lua_pushnil(L);
  while (lua_next(L, idx) != 0) {
    lua_pop(L, 1);
    ++count;
    double k = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0;
    if (k >= 1 && k == std::floor(k)) {
      if (k > maxIndex) maxIndex = k;
    } else {
      onlyIndices = false;
    }
  }
}

// Keys exactly 1..n with n >= 1 make an array; `n` receives the length.
bool IsSequence(lua_State* L, int idx, size_t& n) {
  size_t count = 0;
  double max = 0;
  bool onlyIndices = true;
  ScanKeys(L, idx, count, max, onlyIndices);
  n = count;
  return onlyIndices && count > 0 && max == static_cast<double>(count);
}

constexpr size_t kTooSparse = static_cast<size_t>(-1);

// A marked array runs to its largest index; holes are nulls.
size_t MarkedLength(lua_State* L, int idx) {
  size_t count = 0;
  double max = 0;
  bool onlyIndices = true;
  ScanKeys(L, idx, count, max, onlyIndices);
  return max > static_cast<double>(count) * 2 + 1024 ? kTooSparse : static_cast<size_t>(max);
}

template <typename Writer>
class Encoder {
 public:
  Encoder(lua_State* L, Writer& writer) : L_(L), writer_(writer) {}

  bool Encode(int idx, int depth) {
    switch (lua_type(L_, idx)) {
      case LUA_TNIL: return Check(writer_.Null());
      case LUA_TBOOLEAN: return Check(writer_.Bool(lua_toboolean(L_, idx) != 0));
      case LUA_TNUMBER: return Number(lua_tonumber(L_, idx));
      case LUA_TSTRING: {
        size_t len = 0;
        const char* s = lua_tolstring(L_, idx, &len);
        if (len > 0xFFFFFFFFu) return Fail("string too long");
        if (!engine::IsValidUtf8(std::string_view(s, len))) return Fail("string is not valid UTF-8");
        return Check(writer_.String(s, static_cast<rapidjson::SizeType>(len)));
      }
      case LUA_TTABLE: return Table(idx, depth + 1);
      case LUA_TLIGHTUSERDATA:
        if (IsNull(L_, idx)) return Check(writer_.Null());
        [[fallthrough]];
      default: return Fail(std::string("cannot encode a value of type ") + luaL_typename(L_, idx));
    }
  }

  [[nodiscard]] const std::string& Error() const { return error_; }

 private:
  bool Check(bool ok) { return ok || Fail("writer failure"); }
  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  bool Number(double d) {
    if (!std::isfinite(d)) return Fail("NaN or infinity cannot be encoded");
    if (d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
        !(d == 0 && std::signbit(d))) {
      return Check(writer_.Int64(static_cast<int64_t>(d)));
    }
    return Check(writer_.Double(d));
  }

  bool Table(int idx, int depth) {
    if (depth > kMaxDepth) return Fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels (or a cycle)");
    if (!lua_checkstack(L_, 6)) return Fail("Lua stack exhausted");
    Shape shape = Shape::kObject;
    size_t n = 0;
    if (MarkedShape(L_, idx, shape)) {
      if (shape == Shape::kArray) n = MarkedLength(L_, idx);
      if (n == kTooSparse) return Fail("marked array is too sparse (far more holes than values)");
    } else if (IsSequence(L_, idx, n)) {
      shape = Shape::kArray;
    }
    if (shape == Shape::kArray) {
      writer_.StartArray();
      for (size_t i = 1; i <= n; ++i) {
        lua_rawgeti(L_, idx, static_cast<int>(i));
        bool ok = Encode(lua_gettop(L_), depth);
        lua_pop(L_, 1);
        if (!ok) return false;
      }
      return Check(writer_.EndArray());
    }
    writer_.StartObject();
    lua_pushnil(L_);
    while (lua_next(L_, idx) != 0) {
      if (!Key(lua_gettop(L_) - 1) || !Encode(lua_gettop(L_), depth)) {
        lua_pop(L_, 2);
        return false;
      }
      lua_pop(L_, 1);
    }
    return Check(writer_.EndObject());
  }

  // Strings are keys as they are, numbers by their text; the key itself is left untouched
  // because converting it in place would upset the traversal.
  bool Key(int idx) {
    char buffer[32];
    switch (lua_type(L_, idx)) {
      case LUA_TSTRING: {
        size_t len = 0;
        const char* s = lua_tolstring(L_, idx, &len);
        if (len > 0xFFFFFFFFu || !engine::IsValidUtf8(std::string_view(s, len))) {
          return Fail("object key is not valid UTF-8");
        }
        return Check(writer_.Key(s, static_cast<rapidjson::SizeType>(len)));
      }
      case LUA_TNUMBER: {
        double d = lua_tonumber(L_, idx);
        if (d == std::floor(d) && std::fabs(d) < 1e15) {
          std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(d));
        } else {
          std::snprintf(buffer, sizeof buffer, "%.14g", d);
        }
        return Check(writer_.Key(buffer));
      }
      default: return Fail(std::string("cannot encode an object key of type ") + luaL_typename(L_, idx));
    }
  }

  lua_State* L_;
  Writer& writer_;
  std::string error_;
};

// Parser events to Lua values. Each open container is a table on the stack; in an object the
// pending key sits above it. `counts_` holds the next array index, or 0 for an object.
class Builder {
 public:
  explicit Builder(lua_State* L) : L_(L) {}

  bool Null() {
    lua_pushlightuserdata(L_, &kNullSentinel);
    return Put();
  }
  bool Bool(bool b) {
    lua_pushboolean(L_, b);
    return Put();
  }
  bool Int(int i) { return Num(i); }
  bool Uint(unsigned u) { return Num(u); }
  bool Int64(int64_t i) { return Num(static_cast<double>(i)); }
  bool Uint64(uint64_t u) { return Num(static_cast<double>(u)); }
  bool Double(double d) { return Num(d); }
  // Numbers arrive as their text and are converted here, exactly and locale-free.
  bool RawNumber(const char* s, rapidjson::SizeType len, bool) {
    const char* end = s + len;
    bool integral = std::find_if(s, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end;
    if (integral) {
      int64_t i = 0;
      if (auto r = std::from_chars(s, end, i); r.ec == std::errc() && r.ptr == end) return Num(static_cast<double>(i));
      uint64_t u = 0;
      if (auto r = std::from_chars(s, end, u); r.ec == std::errc() && r.ptr == end) return Num(static_cast<double>(u));
    }
    double d = 0;
    auto r = std::from_chars(s, end, d);
    if (r.ec == std::errc() && r.ptr == end) return Num(d);
    if (r.ec == std::errc::result_out_of_range) {
      // Too small rounds to zero; too large is refused.
      const char* e = std::find_if(s, end, [](char c) { return c == 'e' || c == 'E'; });
      if (e + 1 < end && e[1] == '-') return Num(*s == '-' ? -0.0 : 0.0);
      numberError_ = "number too big to be stored in a double";
      return false;
    }
    numberError_ = "bad number";
    return false;
  }
  bool String(const char* s, rapidjson::SizeType len, bool) {
    lua_pushlstring(L_, s, len);
    return Put();
  }
  bool StartObject() { return Open(Shape::kObject); }
  bool Key(const char* s, rapidjson::SizeType len, bool) {
    lua_pushlstring(L_, s, len);
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(Shape::kArray); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  [[nodiscard]] bool TooDeep() const { return tooDeep_; }
  [[nodiscard]] const std::string& NumberError() const { return numberError_; }
  [[nodiscard]] bool StackExhausted() const { return stackExhausted_; }

 private:
  bool Num(double d) {
    lua_pushnumber(L_, d);
    return Put();
  }
  bool Open(Shape shape) {
    if (counts_.size() >= static_cast<size_t>(kMaxDepth)) {
      tooDeep_ = true;
      return false;
    }
    if (!lua_checkstack(L_, 4)) {
      stackExhausted_ = true;
      return false;
    }
    lua_newtable(L_);
    PushMarker(L_, shape);
    lua_setmetatable(L_, -2);
    counts_.push_back(shape == Shape::kArray ? 1 : 0);
    return true;
  }
  bool Close() {
    counts_.pop_back();
    return Put();
  }
  bool Put() {
    if (counts_.empty()) return true;
    if (counts_.back() == 0) {
      lua_rawset(L_, -3);
    } else {
      lua_rawseti(L_, -2, counts_.back()++);
    }
    return true;
  }

  lua_State* L_;
  std::vector<int> counts_;
  bool tooDeep_ = false;
  bool stackExhausted_ = false;
  std::string numberError_;
};

int Fail(lua_State* L, const std::string& message) {
  lua_pushnil(L);
  lua_pushlstring(L, message.data(), message.size());
  return 2;
}

template <typename Writer>
bool EncodeWith(lua_State* L, Writer& writer, std::string& error) {
  Encoder<Writer> encoder(L, writer);
  if (encoder.Encode(1, 0)) return true;
  error = encoder.Error();
  return false;
}

int Encode(lua_State* L) {
  if (lua_gettop(L) < 1) return Fail(L, "rapidjson.encode: expected a value");
  bool pretty = false;
  if (lua_type(L, 2) == LUA_TTABLE) {
    lua_getfield(L, 2, "pretty");
    pretty = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
  }
  lua_settop(L, 1);
  std::string error;
  bool ok = false;
  std::string text;
  {
    rapidjson::StringBuffer buffer;
    if (pretty) {
      rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
      writer.SetIndent(' ', 2);
      ok = EncodeWith(L, writer, error);
    } else {
      rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
      ok = EncodeWith(L, writer, error);
    }
    if (ok) text.assign(buffer.GetString(), buffer.GetSize());
  }
  lua_settop(L, 1);
  if (!ok) return Fail(L, "rapidjson.encode: " + error);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int Decode(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) {
    return Fail(L, std::string("rapidjson.decode: expected a string, got ") + luaL_typename(L, 1));
  }
  size_t len = 0;
  const char* text = lua_tolstring(L, 1, &len);
  int base = lua_gettop(L);
  std::string error;
  {
    rapidjson::MemoryStream stream(text, len);
    rapidjson::Reader reader;
    Builder builder(L);
    constexpr unsigned kFlags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
    rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);
    if (!result) {
      std::string offset = " at offset " + std::to_string(result.Offset());
      if (builder.TooDeep())
        error = "nesting deeper than " + std::to_string(kMaxDepth) + " levels" + offset;
      else if (builder.StackExhausted())
        error = "Lua stack exhausted" + offset;
      else if (!builder.NumberError().empty())
        error = builder.NumberError() + offset;
      else
        error = std::string(rapidjson::GetParseError_En(result.Code())) + offset;
    } else if (stream.Tell() != len) {
      error = "unexpected NUL byte at offset " + std::to_string(stream.Tell());
    }
  }
  if (!error.empty()) {
    lua_settop(L, base);
    return Fail(L, "rapidjson.decode: " + error);
  }
  return 1;
}

// rapidjson.array([t]) / rapidjson.object([t]): marks t (or a new table) and returns it.
int Mark(lua_State* L, Shape shape) {
  if (lua_isnoneornil(L, 1)) {
    lua_settop(L, 0);
    lua_newtable(L);
  } else {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 1);
    Shape current;
    if (lua_getmetatable(L, 1)) {
      lua_pop(L, 1);
      if (!MarkedShape(L, 1, current)) return luaL_error(L, "table already has a metatable");
    }
  }
  PushMarker(L, shape);
  lua_setmetatable(L, 1);
  return 1;
}

int MarkArray(lua_State* L) { return Mark(L, Shape::kArray); }
int MarkObject(lua_State* L) { return Mark(L, Shape::kObject); }

}  // namespace

int OpenRapidJson(lua_State* L) {
  for (Shape shape : {Shape::kArray, Shape::kObject}) {
    lua_pushlightuserdata(L, shape == Shape::kArray ? &kArrayMarkerKey : &kObjectMarkerKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool exists = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (exists) continue;
    lua_pushlightuserdata(L, shape == Shape::kArray ? &kArrayMarkerKey : &kObjectMarkerKey);
    lua_newtable(L);
    lua_pushstring(L, shape == Shape::kArray ? "array" : "object");
    lua_setfield(L, -2, "__name");
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_newtable(L);
  lua_pushcfunction(L, Encode);
  lua_setfield(L, -2, "encode");
  lua_pushcfunction(L, Decode);
  lua_setfield(L, -2, "decode");
  lua_pushcfunction(L, MarkArray);
  lua_setfield(L, -2, "array");
  lua_pushcfunction(L, MarkObject);
  lua_setfield(L, -2, "object");
  lua_pushlightuserdata(L, &kNullSentinel);
  lua_setfield(L, -2, "null");
  return 1;
}

void* RapidJsonNull() noexcept { return &kNullSentinel; }

}  // namespace script
