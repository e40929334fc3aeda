/*
 * Parses JSON text into a tree under a depth limit, writes trees back to text, and reads typed
 * members out of objects. ParseJson lets the library's event parser drive a TreeBuilder, then
 * turns a failure the builder recorded into a JsonError with offset, line and column. The member
 * readers all look names up through FindMember: the Require functions throw for an absent member,
 * while the Get functions return a fallback. Bytes travel as Base64 strings, and decoding faults
 * are rethrown as JsonError.
 */
#include "engine/data/json.h"

#include <cmath>
#include <limits>
#include <vector>

#include "engine/data/base64.h"

namespace engine {
namespace {

// Builds the tree from parser events, the way the library's own builder does, but refuses to
// open a container deeper than the limit. The parser keeps its own state on the heap, so only
// the tree's depth needs bounding.
class TreeBuilder {
 public:
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  TreeBuilder(Json& root, size_t maxDepth) : root_(root), maxDepth_(maxDepth) {}

  bool null() { return Add(nullptr); }
  bool boolean(bool v) { return Add(v); }
  bool number_integer(Json::number_integer_t v) { return Add(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return Add(v); }
  bool number_float(Json::number_float_t v, const string_t&) { return Add(v); }
  bool string(string_t& v) { return Add(std::move(v)); }
  bool binary(binary_t& v) { return Add(Json::binary(std::move(v))); }
  bool start_object(size_t) { return Open(Json::object()); }
  bool start_array(size_t) { return Open(Json::array()); }
  bool key(string_t& k) {
    // Held until the member's value arrives. A nested object may overwrite it, because Place has
    // already chosen the slot of that object by then.
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  // Only records the failure; returning false ends the parse, and ParseJson, which has the text,
  // works out the line and column.
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    errorPosition_ = position;
    errorText_ = ex.what();
    return false;
  }

  [[nodiscard]] bool DepthExceeded() const { return depthExceeded_; }
  [[nodiscard]] size_t ErrorPosition() const { return errorPosition_; }
  [[nodiscard]] const std::string& ErrorText() const { return errorText_; }

 private:
  // Puts a value where the parse stands: at the root, at the end of the innermost array, or under
  // the last key of the innermost object. Open keeps the returned pointer on the stack.
  Json* Place(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    // A repeated key finds the slot of the earlier one, so the last value wins.
    Json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }
  bool Add(Json&& v) {
    Place(std::move(v));
    return true;
  }
  bool Open(Json&& container) {
    // Tested before the container is placed. The outermost one is level 1, so a limit of 2 stops
    // "[[[" at the third bracket, and a limit of 0 admits only plain values.
    if (stack_.size() + 1 > maxDepth_) {
      depthExceeded_ = true;
      return false;
    }
    stack_.push_back(Place(std::move(container)));
    return true;
  }
  bool Close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  size_t maxDepth_;
  // The open containers from the root to the innermost. The pointers stay valid because only the
  // innermost grows, and the elements it may move in doing so are already closed.
  std::vector<Json*> stack_;
  string_t key_;
  bool depthExceeded_ = false;
  size_t errorPosition_ = 0;
  std::string errorText_;
};

// Offset of the bracket that opens container number maxDepth + 1. Only called once the parser
// has accepted everything before it, so strings and escapes are well formed up to there.
size_t FindTooDeep(std::string_view text, size_t maxDepth) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // Steps over the escaped character, so an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Brackets inside strings never get here. With maxDepth 2 the text "[1,[2,[3]]]" gives
      // offset 6.
      if (++depth > maxDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

[[noreturn]] void ThrowAt(std::string_view text, size_t offset, const std::string& detail) {
  if (offset > text.size()) offset = text.size();
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  throw JsonError("JSON parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
                      " (offset " + std::to_string(offset) + "): " + detail,
                  offset, line, column);
}

// The library's message starts with its own id and position; keep what follows them.
std::string DetailOf(const std::string& what) {
  // Cuts behind "column N: ". A message without a position loses only its bracketed id, and one
  // with neither is returned whole.
  size_t column = what.find("column ");
  if (column != std::string::npos) {
    size_t colon = what.find(": ", column);
    if (colon != std::string::npos) return what.substr(colon + 2);
  }
  size_t bracket = what.find("] ");
  return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

[[noreturn]] void MemberError(std::string_view name, std::string_view expected, const Json& found) {
  throw JsonError("JSON member '" + std::string(name) + "': expected " + std::string(expected) + ", found " +
                  std::string(JsonTypeName(found)));
}

// Returns null for an absent member, so that each caller decides whether that is an error. The
// pointer leads into `object` and is good only while that member stays in place.
const Json* FindMember(const Json& object, std::string_view name) {
  if (!object.is_object()) {
    throw JsonError("JSON member '" + std::string(name) + "': expected an object holding it, found " +
                    std::string(JsonTypeName(object)));
  }
  auto it = object.find(std::string(name));
  return it == object.end() ? nullptr : &*it;
}

int64_t AsInt(std::string_view name, const Json& v) {
  if (v.is_number_integer()) {
    // is_number_integer() holds for unsigned values as well, and one above the int64_t range would
    // not survive the conversion below.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      MemberError(name, "an integer within 64-bit range", v);
    }
    return v.get<int64_t>();
  }
  if (v.is_number_float()) {
    // Whole numbers written as 3.0 or 1e3 count as integers, 1.5 does not. The range is tested
    // before the cast because casting a double outside it is undefined.
    double d = v.get<double>();
    // 2^63 is exactly representable, so the upper bound is exclusive.
    if (std::isfinite(d) && d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      return static_cast<int64_t>(d);
    }
  }
  MemberError(name, "an integer", v);
}

}  // namespace

Json ParseJson(std::string_view text, size_t maxDepth) {
  // The parser takes a NUL byte for the end of input; JSON text never holds a raw NUL, so parse
  // what precedes it and refuse the rest.
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) {
    (void)ParseJson(text.substr(0, nul), maxDepth);
    // Reached only when the text before the NUL is a complete value; an earlier error is thrown by
    // the inner call, with the same offsets because both texts start at the same place.
    ThrowAt(text, nul, "unexpected NUL byte; expected end of input");
  }
  Json root;
  TreeBuilder builder(root, maxDepth);
  // The last two arguments refuse text after the value and refuse comments. FindTooDeep relies on
  // the second, as it would count brackets inside a comment.
  bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true, false);
  if (ok) return root;
  // The builder stops for depth without a parse_error event, so this case is told apart before the
  // recorded position is used.
  if (builder.DepthExceeded()) {
    ThrowAt(text, FindTooDeep(text, maxDepth),
            "nesting deeper than " + std::to_string(maxDepth) + " levels; expected at most " +
                std::to_string(maxDepth) + " nested arrays or objects");
  }
  size_t position = builder.ErrorPosition();
  // The library's position counts the characters read, the offending one included, so the offset
  // is one less. Zero is kept as it is, since the subtraction would wrap.
  ThrowAt(text, position > 0 ? position - 1 : 0, DetailOf(builder.ErrorText()));
}

// Writes one line and leaves non-ASCII text unescaped. Invalid UTF-8 is replaced, where the
// library's default handler would throw.
std::string WriteJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string WriteJsonIndented(const Json& value, int indent) {
  // The library takes a negative indent as a request for the compact form; raising it to 0 keeps
  // the line breaks.
  return value.dump(indent < 0 ? 0 : indent, ' ', false, Json::error_handler_t::replace);
}

Json EncodeBytes(ByteSpan bytes) { return Base64Encode(bytes); }

Bytes DecodeBytes(const Json& value) {
  if (!value.is_string()) throw JsonError("expected a Base64 string, found " + std::string(JsonTypeName(value)));
  try {
    return Base64Decode(value.get_ref<const std::string&>());
  } catch (const Base64Error& e) {
    // The offset counts within the Base64 string, not within a JSON document.
    throw JsonError(e.what(), e.Offset());
  }
}

// A member holding null counts as present; the typed readers built on this then refuse it for its
// type. The reference points into `object`.
const Json& RequireMember(const Json& object, std::string_view name) {
  const Json* v = FindMember(object, name);
  if (v == nullptr) throw JsonError("JSON member '" + std::string(name) + "' is missing");
  return *v;
}

const Json& RequireObject(const Json& object, std::string_view name) {
  const Json& v = RequireMember(object, name);
  if (!v.is_object()) MemberError(name, "an object", v);
  return v;
}

const Json& RequireArray(const Json& object, std::string_view name) {
  const Json& v = RequireMember(object, name);
  if (!v.is_array()) MemberError(name, "an array", v);
  return v;
}

std::string RequireString(const Json& object, std::string_view name) {
  const Json& v = RequireMember(object, name);
  if (!v.is_string()) MemberError(name, "a string", v);
  return v.get<std::string>();
}

bool RequireBool(const Json& object, std::string_view name) {
  const Json& v = RequireMember(object, name);
  if (!v.is_boolean()) MemberError(name, "a boolean", v);
  return v.get<bool>();
}

int64_t RequireInt(const Json& object, std::string_view name) { return AsInt(name, RequireMember(object, name)); }

double RequireNumber(const Json& object, std::string_view name) {
  const Json& v = RequireMember(object, name);
  if (!v.is_number()) MemberError(name, "a number", v);
  // Integers are accepted too, but beyond 2^53 the conversion to double may round them.
  return v.get<double>();
}

Bytes RequireBytes(const Json& object, std::string_view name) {
  const Json& v = RequireMember(object, name);
  if (!v.is_string()) MemberError(name, "a Base64 string", v);
  try {
    return Base64Decode(v.get_ref<const std::string&>());
  } catch (const Base64Error& e) {
    throw JsonError("JSON member '" + std::string(name) + "': " + e.what(), e.Offset());
  }
}

std::string GetString(const Json& object, std::string_view name, std::string fallback) {
  const Json* v = FindMember(object, name);
  // An explicit null counts as absent, but a value of another type throws instead of giving the
  // fallback. The other Get functions follow the same rule.
  if (v == nullptr || v->is_null()) return fallback;
  if (!v->is_string()) MemberError(name, "a string", *v);
  return v->get<std::string>();
}

bool GetBool(const Json& object, std::string_view name, bool fallback) {
  const Json* v = FindMember(object, name);
  if (v == nullptr || v->is_null()) return fallback;
  if (!v->is_boolean()) MemberError(name, "a boolean", *v);
  return v->get<bool>();
}

int64_t GetInt(const Json& object, std::string_view name, int64_t fallback) {
  const Json* v = FindMember(object, name);
  if (v == nullptr || v->is_null()) return fallback;
  return AsInt(name, *v);
}

double GetNumber(const Json& object, std::string_view name, double fallback) {
  const Json* v = FindMember(object, name);
  if (v == nullptr || v->is_null()) return fallback;
  if (!v->is_number()) MemberError(name, "a number", *v);
  return v->get<double>();
}

// Supplies the "found ..." part of the error messages. The three number kinds share one name, and
// the views refer to literals, so they outlive `value`.
std::string_view JsonTypeName(const Json& value) noexcept {
  switch (value.type()) {
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::binary: return "binary";
    case Json::value_t::null: return "null";
    case Json::value_t::discarded: return "discarded";
  }
  return "unknown";
}

}  // namespace engine
