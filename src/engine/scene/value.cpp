/*
 * Holds the checked reads of Value and the type names its errors use. An accessor asks the variant
 * for its alternative and, when another kind is held, passes GetType() to Mismatch, which throws
 * ValueError. GetType casts the variant's index, so the order of Type must match the order of the
 * alternatives; a new kind goes into both lists and into ValueTypeName.
 */
#include "engine/scene/value.h"

#include <cmath>

namespace engine {

const char* ValueTypeName(Value::Type type) noexcept {
  switch (type) {
    case Value::Type::Nil: return "nil";
    case Value::Type::Bool: return "bool";
    case Value::Type::Integer: return "integer";
    case Value::Type::Number: return "number";
    case Value::Type::String: return "string";
    case Value::Type::StringList: return "string list";
    case Value::Type::Asset: return "asset";
    case Value::Type::Object: return "object";
    case Value::Type::Vector: return "vector";
    case Value::Type::List: return "list";
    case Value::Type::Map: return "map";
  }
  return "?";
}

namespace {
// Marked noreturn so that accessors may end with this call and no return statement.
[[noreturn]] void Mismatch(const char* wanted, Value::Type got) {
  throw ValueError(std::string("expected ") + wanted + ", got " + ValueTypeName(got));
}
}  // namespace

bool Value::AsBool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  Mismatch("bool", GetType());
}

int64_t Value::AsInteger() const {
  if (auto* i = std::get_if<int64_t>(&v_)) return *i;
  if (auto* d = std::get_if<double>(&v_)) {
    // 3.0 gives 3, while 2.5 throws. The bound lies just under 2^63 (about 9.223e18), so the cast
    // cannot overflow.
    if (std::isfinite(*d) && std::floor(*d) == *d && std::fabs(*d) < 9.2e18) return static_cast<int64_t>(*d);
    throw ValueError("expected integer, got a fractional number");
  }
  Mismatch("integer", GetType());
}

double Value::AsNumber() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  // Integers beyond 2^53 may round here, as a double holds 53 significant bits.
  if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
  Mismatch("number", GetType());
}

// Returns a reference into this Value, good until it is assigned or destroyed; the other accessors
// that return references work the same way.
const std::string& Value::AsString() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  Mismatch("string", GetType());
}

const Value::StringList& Value::AsStringList() const {
  if (auto* s = std::get_if<StringList>(&v_)) return *s;
  Mismatch("string list", GetType());
}

const Value::AssetRef& Value::AsAsset() const {
  if (auto* a = std::get_if<AssetRef>(&v_)) return *a;
  Mismatch("asset", GetType());
}

const Value::ObjectRef& Value::AsObject() const {
  if (auto* o = std::get_if<ObjectRef>(&v_)) return *o;
  Mismatch("object", GetType());
}

Vector4 Value::AsVector() const {
  if (auto* v = std::get_if<Vector4>(&v_)) return *v;
  Mismatch("vector", GetType());
}

const Value::List& Value::AsList() const {
  if (auto* l = std::get_if<List>(&v_)) return *l;
  Mismatch("list", GetType());
}

const Value::Map& Value::AsMap() const {
  if (auto* m = std::get_if<Map>(&v_)) return *m;
  Mismatch("map", GetType());
}

}  // namespace engine
