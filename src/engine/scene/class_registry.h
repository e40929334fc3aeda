#pragma once
// Class descriptions: one per component class, registered by the name scripts and scene files
// use ("Vesperin.GameApp"). A description carries the base class name, a factory, and the
// editor-set fields with their kind and typed get/set through engine::Value. The scene and
// template loader, Instantiate (field copies) and the script binding all read the same list.
//
// Register next to the class, in its .cpp file:
//
//   static const engine::ClassRegistration kGameAppClass =
//       engine::Describe<GameApp>("Vesperin.GameApp")
//           .Field("MainGameApp", &GameApp::MainGameApp)
//           .Field("textAsset", &GameApp::textAsset, engine::FieldKind::TextAsset);
//
// Fields of the base description (found by name at lookup time) come first in AllFields().
// A static registration only runs when its object file is linked in; a class only named in scene
// files should be registered from code that is certainly linked (or by an explicit Register()).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/color.h"
#include "engine/math/vector.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/value.h"

namespace engine {

enum class FieldKind {
  Bool,
  Integer,
  Number,
  String,
  StringList,
  Vector2,
  Vector3,
  Vector4,
  Color,
  Object,  // a scene object or a component, {"object": "Path/To/Object"} in scene files
  // Assets, {"asset": "path/without/extension"} in scene files.
  Asset,
  TextAsset,
  Texture,
  Sprite,
  Material,
  Font,
  AudioClip,
  List,
  Map,
  Any,
};

[[nodiscard]] const char* FieldKindName(FieldKind kind) noexcept;
[[nodiscard]] bool IsAssetKind(FieldKind kind) noexcept;

struct FieldDescription {
  std::string name;
  FieldKind kind = FieldKind::Any;
  FieldKind elementKind = FieldKind::Any;  // for List fields: the kind of each entry
  std::function<Value(const Component&)> get;
  std::function<void(Component&, const Value&)> set;  // throws ValueError on a wrong value
};

class ClassDescription {
 public:
  using Factory = std::function<std::shared_ptr<Component>()>;
  using InstanceTest = std::function<bool(const Component&)>;

  ClassDescription(std::string name, std::string baseName, std::type_index type, Factory factory,
                   InstanceTest isInstance, uint32_t hooks);

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  [[nodiscard]] const std::string& BaseName() const noexcept { return baseName_; }
  [[nodiscard]] const ClassDescription* Base() const;
  [[nodiscard]] std::type_index Type() const noexcept { return type_; }
  [[nodiscard]] uint32_t Hooks() const noexcept { return hooks_; }
  [[nodiscard]] bool CanCreate() const noexcept { return static_cast<bool>(factory_); }
  [[nodiscard]] std::shared_ptr<Component> Create() const { return factory_ ? factory_() : nullptr; }
  // True when `c` is of this class or of a subclass.
  [[nodiscard]] bool IsInstance(const Component& c) const { return isInstance_ && isInstance_(c); }
  [[nodiscard]] bool IsSubclassOf(std::string_view name) const;

  // This class's own fields, in declaration order.
  [[nodiscard]] const std::vector<FieldDescription>& OwnFields() const noexcept { return fields_; }
  // Base fields first, then own ones.
  [[nodiscard]] std::vector<const FieldDescription*> AllFields() const;
  [[nodiscard]] const FieldDescription* FindField(std::string_view name) const;

  void AddField(FieldDescription field) { fields_.push_back(std::move(field)); }

 private:
  std::string name_;
  std::string baseName_;
  std::type_index type_;
  Factory factory_;
  InstanceTest isInstance_;
  uint32_t hooks_;
  std::vector<FieldDescription> fields_;
};

class ClassRegistry {
 public:
  // Registers (or replaces) a description.
  static const ClassDescription& Add(ClassDescription description);
  [[nodiscard]] static const ClassDescription* Find(std::string_view name);
  [[nodiscard]] static const ClassDescription* FindByType(std::type_index type);
  [[nodiscard]] static std::vector<const ClassDescription*> All();
};

// ---------------------------------------------------------------- value conversions

// ValueTraits<T>: To(T) -> Value, From(Value) -> T (throws ValueError), and the default kind.
template <class T, class = void>
struct ValueTraits;

template <>
struct ValueTraits<bool> {
  static constexpr FieldKind kKind = FieldKind::Bool;
  static Value To(bool v) { return v; }
  static bool From(const Value& v) { return v.AsBool(); }
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr FieldKind kKind = FieldKind::Integer;
  static Value To(T v) { return Value(static_cast<int64_t>(v)); }
  static T From(const Value& v) { return static_cast<T>(v.AsInteger()); }
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_enum_v<T>>> {
  static constexpr FieldKind kKind = FieldKind::Integer;
  static Value To(T v) { return Value(static_cast<int64_t>(v)); }
  static T From(const Value& v) { return static_cast<T>(v.AsInteger()); }
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static constexpr FieldKind kKind = FieldKind::Number;
  static Value To(T v) { return Value(static_cast<double>(v)); }
  static T From(const Value& v) { return static_cast<T>(v.AsNumber()); }
};

template <>
struct ValueTraits<std::string> {
  static constexpr FieldKind kKind = FieldKind::String;
  static Value To(const std::string& v) { return v; }
  static std::string From(const Value& v) { return v.IsNil() ? std::string() : v.AsString(); }
};

template <>
struct ValueTraits<std::vector<std::string>> {
  static constexpr FieldKind kKind = FieldKind::StringList;
  static Value To(const std::vector<std::string>& v) { return v; }
  static std::vector<std::string> From(const Value& v) {
    return v.IsNil() ? std::vector<std::string>{} : v.AsStringList();
  }
};

template <>
struct ValueTraits<Vector2> {
  static constexpr FieldKind kKind = FieldKind::Vector2;
  static Value To(Vector2 v) { return Vector4(v.x, v.y); }
  static Vector2 From(const Value& v) { return v.AsVector().XYZ().XY(); }
};

template <>
struct ValueTraits<Vector3> {
  static constexpr FieldKind kKind = FieldKind::Vector3;
  static Value To(Vector3 v) { return Vector4(v); }
  static Vector3 From(const Value& v) { return v.AsVector().XYZ(); }
};

template <>
struct ValueTraits<Vector4> {
  static constexpr FieldKind kKind = FieldKind::Vector4;
  static Value To(Vector4 v) { return v; }
  static Vector4 From(const Value& v) { return v.AsVector(); }
};

template <>
struct ValueTraits<Color> {
  static constexpr FieldKind kKind = FieldKind::Color;
  static Value To(Color c) { return c.ToVector4(); }
  static Color From(const Value& v) { return Color(v.AsVector()); }
};

template <>
struct ValueTraits<Value> {
  static constexpr FieldKind kKind = FieldKind::Any;
  static Value To(const Value& v) { return v; }
  static Value From(const Value& v) { return v; }
};

template <>
struct ValueTraits<Value::List> {
  static constexpr FieldKind kKind = FieldKind::List;
  static Value To(const Value::List& v) { return v; }
  static Value::List From(const Value& v) { return v.IsNil() ? Value::List{} : v.AsList(); }
};

template <>
struct ValueTraits<Value::Map> {
  static constexpr FieldKind kKind = FieldKind::Map;
  static Value To(const Value::Map& v) { return v; }
  static Value::Map From(const Value& v) { return v.IsNil() ? Value::Map{} : v.AsMap(); }
};

// A list of typed entries (asset lists, object lists, number lists...).
template <class T>
struct ValueTraits<std::vector<T>, std::enable_if_t<!std::is_same_v<T, std::string> && !std::is_same_v<T, Value>>> {
  static constexpr FieldKind kKind = FieldKind::List;
  static constexpr FieldKind kElementKind = ValueTraits<T>::kKind;
  static Value To(const std::vector<T>& v) {
    Value::List out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(ValueTraits<T>::To(e));
    return out;
  }
  static std::vector<T> From(const Value& v) {
    std::vector<T> out;
    if (v.IsNil()) return out;
    for (const auto& e : v.AsList()) out.push_back(ValueTraits<T>::From(e));
    return out;
  }
};

// A weak reference to a scene object or a component. Set from a scene object, a component field
// takes that object's first component of type T.
template <class T>
struct ValueTraits<Handle<T>> {
  static constexpr FieldKind kKind = FieldKind::Object;
  static Value To(const Handle<T>& h) {
    if (auto p = h.Lock()) return Value::ObjectRef{Handle<Object>(std::static_pointer_cast<Object>(p))};
    return Value();
  }
  static Handle<T> From(const Value& v) {
    if (v.IsNil()) return {};
    auto obj = v.AsObject().object.Lock();
    if (!obj) return {};
    if (auto t = std::dynamic_pointer_cast<T>(obj)) return Handle<T>(t);
    if constexpr (std::is_base_of_v<Component, T>) {
      const SceneObject* so = dynamic_cast<const SceneObject*>(obj.get());
      if (!so) {
        if (auto* c = dynamic_cast<const Component*>(obj.get())) so = c->GetSceneObject();
      }
      if (so) {
        if (T* t = so->GetComponent<T>()) return Handle<T>(t);
      }
    } else if constexpr (std::is_same_v<T, SceneObject>) {
      if (auto* c = dynamic_cast<const Component*>(obj.get()); c && c->GetSceneObject()) {
        return Handle<T>(c->GetSceneObject());
      }
    }
    throw ValueError("the referenced object has no " + std::string(typeid(T).name()));
  }
};

// A loaded asset, held strongly.
template <class T>
struct ValueTraits<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
  static constexpr FieldKind kKind = FieldKind::Asset;
  static Value To(const std::shared_ptr<T>& p) {
    if (!p) return Value();
    return Value::AssetRef{std::static_pointer_cast<Object>(p), p->GetName()};
  }
  static std::shared_ptr<T> From(const Value& v) {
    if (v.IsNil()) return nullptr;
    const auto& a = v.AsAsset();
    if (!a.asset) return nullptr;
    auto t = std::dynamic_pointer_cast<T>(a.asset);
    if (!t) throw ValueError("asset \"" + a.path + "\" has the wrong type");
    return t;
  }
};

// ---------------------------------------------------------------- builder

// The result of a description; converting a Describe<T> to it registers the class.
struct ClassRegistration {
  const ClassDescription* description = nullptr;
};

template <class T>
class Describe {
  static_assert(std::is_base_of_v<Component, T>, "class descriptions are for component classes");

 public:
  explicit Describe(std::string name) : name_(std::move(name)) {
    baseName_ = std::is_base_of_v<Behaviour, T> ? "Engine.Behaviour" : "Engine.Component";
  }

  Describe& Base(std::string baseName) {
    baseName_ = std::move(baseName);
    return *this;
  }

  // A field bound to a data member; the kind follows the member type unless given.
  template <class M>
  Describe& Field(std::string name, M T::*member, std::optional<FieldKind> kind = std::nullopt) {
    FieldDescription f;
    f.name = std::move(name);
    f.kind = kind.value_or(ValueTraits<M>::kKind);
    if constexpr (requires { ValueTraits<M>::kElementKind; }) f.elementKind = ValueTraits<M>::kElementKind;
    f.get = [member](const Component& c) { return ValueTraits<M>::To(static_cast<const T&>(c).*member); };
    f.set = [member](Component& c, const Value& v) { static_cast<T&>(c).*member = ValueTraits<M>::From(v); };
    fields_.push_back(std::move(f));
    return *this;
  }

  // Sets the entry kind of the field added last (a list of sprites: FieldKind::Sprite).
  Describe& Elements(FieldKind kind) {
    if (!fields_.empty()) fields_.back().elementKind = kind;
    return *this;
  }

  // A field with its own accessors.
  Describe& Field(std::string name, FieldKind kind, std::function<Value(const T&)> get,
                  std::function<void(T&, const Value&)> set) {
    FieldDescription f;
    f.name = std::move(name);
    f.kind = kind;
    f.get = [get = std::move(get)](const Component& c) { return get(static_cast<const T&>(c)); };
    f.set = [set = std::move(set)](Component& c, const Value& v) { set(static_cast<T&>(c), v); };
    fields_.push_back(std::move(f));
    return *this;
  }

  const ClassDescription& Register() {
    ClassDescription::Factory factory;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
      factory = [] { return std::static_pointer_cast<Component>(std::make_shared<T>()); };
    }
    ClassDescription d(
        name_, baseName_, std::type_index(typeid(T)), std::move(factory),
        [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; }, HookMaskOf<T>());
    for (auto& f : fields_) d.AddField(std::move(f));
    fields_.clear();
    return ClassRegistry::Add(std::move(d));
  }

  operator ClassRegistration() { return ClassRegistration{&Register()}; }

 private:
  std::string name_;
  std::string baseName_;
  std::vector<FieldDescription> fields_;
};

}  // namespace engine
