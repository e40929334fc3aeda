#pragma once
// A small variant for editor-set fields: what scene files hold and what class descriptions get
// and set. Reading a value as the wrong kind throws ValueError (a number reads as an integer only
// when it is integral; an integer always reads as a number).

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/color.h"
#include "engine/math/vector.h"

namespace engine {

class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Value {
 public:
  using StringList = std::vector<std::string>;
  using List = std::vector<Value>;
  using Map = std::map<std::string, Value>;
  // A loaded asset and the path it was named by.
  struct AssetRef {
    std::shared_ptr<Object> asset;
    std::string path;
    bool operator==(const AssetRef& o) const { return asset == o.asset && path == o.path; }
  };
  // A scene object or a component, held weakly.
  struct ObjectRef {
    Handle<Object> object;
    bool operator==(const ObjectRef& o) const { return object == o.object; }
  };
  enum class Type { Nil, Bool, Integer, Number, String, StringList, Asset, Object, Vector, List, Map };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(int64_t{i}) {}
  Value(int64_t i) : v_(i) {}
  Value(double d) : v_(d) {}
  Value(float f) : v_(double{f}) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(StringList l) : v_(std::move(l)) {}
  Value(AssetRef a) : v_(std::move(a)) {}
  Value(ObjectRef o) : v_(std::move(o)) {}
  Value(Vector4 v) : v_(v) {}
  Value(List l) : v_(std::move(l)) {}
  Value(Map m) : v_(std::move(m)) {}

  [[nodiscard]] Type GetType() const noexcept { return static_cast<Type>(v_.index()); }
  [[nodiscard]] bool IsNil() const noexcept { return v_.index() == 0; }

  [[nodiscard]] bool AsBool() const;
  [[nodiscard]] int64_t AsInteger() const;
  [[nodiscard]] double AsNumber() const;
  [[nodiscard]] const std::string& AsString() const;
  [[nodiscard]] const StringList& AsStringList() const;
  [[nodiscard]] const AssetRef& AsAsset() const;
  [[nodiscard]] const ObjectRef& AsObject() const;
  [[nodiscard]] Vector4 AsVector() const;
  [[nodiscard]] const List& AsList() const;
  [[nodiscard]] const Map& AsMap() const;

  bool operator==(const Value& o) const { return v_ == o.v_; }

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, StringList, AssetRef, ObjectRef, Vector4, List, Map>
      v_;
};

[[nodiscard]] const char* ValueTypeName(Value::Type type) noexcept;

}  // namespace engine
