/*
 * Describes TaggedValue, VarVars and SetGetTag to the engine's class registry, so that their
 * fields can be filled from Value trees and written back to them. The constants near the end run
 * the Describe functions during static initialisation, and those add each list through ListField,
 * RecordField (which wraps ListField) or PendingField. On reading, a Value passes through a
 * converter that either returns the C++ value or throws ValueError, and the outer layers put the
 * position or member in front of the message. On writing, the matching converter builds the Value
 * again.
 */
#include "util/named_values.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "engine/scene/class_registry.h"
#include "engine/scene/scene_file.h"
#include "engine/scene/value.h"

namespace {

using engine::FieldKind;
using engine::Value;
using engine::ValueError;

// ---------------------------------------------------------------- single values

int32_t IntFrom(const Value& v) {
  // Read as 64 bits first so that the range check sees the real number: 2147483648 is refused
  // here, where a direct cast would turn it into -2147483648.
  const int64_t i = v.AsInteger();
  if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max())
    throw ValueError(std::to_string(i) + " does not fit a 32-bit integer");
  return static_cast<int32_t>(i);
}

// Narrows a double to float and refuses what a float cannot hold. 1e39 is above the float maximum
// of about 3.4e38 and throws, while a loss of precision, or a tiny value becoming 0, is accepted.
float FloatFrom(const Value& v) {
  const double d = v.AsNumber();
  // The isfinite test is needed for NaN, because any comparison with NaN is false and the range
  // test alone would let it through.
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
    throw ValueError("expected a finite float, got " + std::to_string(d));
  return static_cast<float>(d);
}

// A vector as the loader gives it (a vector value) or as a record member holds it (a list of n
// numbers, or an object with x, y, z).
engine::Vector4 VectorFrom(const Value& v, int n) {
  // A ready vector is returned whole, without being compared with n; Vector2From and Vector3From
  // cut off the components they do not want.
  if (v.GetType() == Value::Type::Vector) return v.AsVector();
  // Components that an object leaves out stay 0, so {"y": 5} read with n = 3 gives (0, 5, 0). A
  // list gets no such filling and must have exactly n entries.
  float c[4] = {0, 0, 0, 0};
  // A list of the wrong length fails this test and the Map test below, and so ends in the final
  // throw.
  if (v.GetType() == Value::Type::List && static_cast<int>(v.AsList().size()) == n) {
    for (int i = 0; i < n; ++i) c[i] = FloatFrom(v.AsList()[i]);
  } else if (v.GetType() == Value::Type::Map) {
    static constexpr std::string_view kNames = "xyzw";
    for (const auto& [k, e] : v.AsMap()) {
      // The position in "xyzw" is also the index into c. With n = 2, "z" is found at 2 and refused
      // because 2 >= 2. The length test comes first because only a one-letter key may be looked up
      // by its first character.
      const size_t at = k.size() == 1 ? kNames.find(k[0]) : std::string_view::npos;
      if (at == std::string_view::npos || static_cast<int>(at) >= n)
        throw ValueError("unknown vector member \"" + k + "\"");
      c[at] = FloatFrom(e);
    }
  } else {
    // The message gives the type of the value and not its length, so a list of two numbers given
    // for a 3-vector is reported as a list.
    throw ValueError("expected a vector of " + std::to_string(n) + " numbers, got " +
                     engine::ValueTypeName(v.GetType()));
  }
  return {c[0], c[1], c[2], c[3]};
}

// An asset of type T; a record's nested asset was resolved as whatever the entry naturally is,
// so it is resolved again as `kind` when that is not a T.
template <class T>
std::shared_ptr<T> AssetFrom(const Value& v, FieldKind kind) {
  // Nil is a valid empty reference and gives a null pointer; the throw below is for a value that
  // names an asset which cannot be had as a T.
  if (v.IsNil()) return nullptr;
  const auto& a = v.AsAsset();
  // The asset already resolved is tried first, which avoids a second lookup. The cast also gives
  // null when there is no asset at all, and the path is then resolved again.
  if (auto t = std::dynamic_pointer_cast<T>(a.asset)) return t;
  if (auto t = std::dynamic_pointer_cast<T>(engine::ResolveAsset(a.path, kind))) return t;
  throw ValueError(std::string(engine::FieldKindName(kind)) + " \"" + a.path + "\" not found (the asset has another type)");
}

// Uses the registry's own conversion unchanged; the plain function gives it a form that can be
// passed as a `from` converter.
engine::Handle<engine::SceneObject> SceneObjectFrom(const Value& v) {
  return engine::ValueTraits<engine::Handle<engine::SceneObject>>::From(v);
}

// Accepts three kinds of reference: the RectTransform itself, a scene object that has one, or
// another component whose scene object has one. Nil and a reference whose object is gone give an
// empty handle, whereas a living object without a RectTransform is an error.
engine::Handle<engine::RectTransform> RectTransformFrom(const Value& v) {
  if (v.IsNil()) return {};
  // Lock yields a shared pointer that keeps the object alive while it is examined; the raw
  // pointers below depend on it.
  auto obj = v.AsObject().object.Lock();
  if (!obj) return {};
  if (auto rt = std::dynamic_pointer_cast<engine::RectTransform>(obj)) return engine::Handle<engine::RectTransform>(rt);
  const auto* so = dynamic_cast<const engine::SceneObject*>(obj.get());
  if (!so) {
    // GetSceneObject may leave `so` null, which the test below covers, so that case ends in the
    // error as well.
    if (auto* c = dynamic_cast<const engine::Component*>(obj.get())) so = c->GetSceneObject();
  }
  if (so) {
    if (auto* rt = so->GetComponent<engine::RectTransform>()) return engine::Handle<engine::RectTransform>(rt);
  }
  throw ValueError("\"" + obj->GetName() + "\" has no Engine.RectTransform");
}

// A curve as {"keys": [{"time": t, "value": v, "inTangent": a, "outTangent": b}, ...]}; the
// tangents may be left out (flat).
engine::AnimationCurve CurveFrom(const Value& v) {
  // Nil gives a default curve. An object without "keys" also passes, as the loop then finds
  // nothing, and gives a curve built from an empty key list.
  if (v.IsNil()) return {};
  std::vector<engine::Keyframe> keys;
  for (const auto& [name, member] : v.AsMap()) {
    if (name != "keys") throw ValueError("unknown curve member \"" + name + "\"");
    for (const auto& k : member.AsList()) {
      engine::Keyframe key;
      // Flags record that the members were present, since 0 is a valid time and a valid value and
      // so cannot mark a missing one.
      bool hasTime = false, hasValue = false;
      for (const auto& [kn, kv] : k.AsMap()) {
        // The comma operator keeps the assignment and its flag in one statement under the if; a
        // semicolon there would break the else chain.
        if (kn == "time") key.time = FloatFrom(kv), hasTime = true;
        else if (kn == "value") key.value = FloatFrom(kv), hasValue = true;
        else if (kn == "inTangent") key.inTangent = FloatFrom(kv);
        else if (kn == "outTangent") key.outTangent = FloatFrom(kv);
        else throw ValueError("unknown key member \"" + kn + "\"");
      }
      if (!hasTime || !hasValue) throw ValueError("a key needs \"time\" and \"value\"");
      // Keys are collected in the order the list gives them; they are not sorted here.
      keys.push_back(key);
    }
  }
  return engine::AnimationCurve(std::move(keys));
}

// The counterpart of CurveFrom. It writes all four members of each key, flat tangents included,
// under the same names CurveFrom accepts, so a member renamed in one must be renamed in the other.
Value CurveTo(const engine::AnimationCurve& c) {
  Value::List keys;
  for (const auto& k : c.Keys()) {
    keys.push_back(Value::Map{{"time", Value(k.time)},
                              {"value", Value(k.value)},
                              {"inTangent", Value(k.inTangent)},
                              {"outTangent", Value(k.outTangent)}});
  }
  return Value::Map{{"keys", Value(std::move(keys))}};
}

// ---------------------------------------------------------------- lists

// A list field whose entries convert one by one; an entry's problem names its position.
template <class C, class E>
void ListField(engine::Describe<C>& d, const char* name, std::vector<E> C::*member, FieldKind element,
               std::function<E(const Value&)> from, std::function<Value(const E&)> to) {
  // The two lambdas are the field's writer and reader. They capture the member pointer and
  // converters by value because the registration keeps them after this function has returned.
  d.Field(
       name, FieldKind::List,
       [member, to](const C& c) {
         Value::List out;
         out.reserve((c.*member).size());
         for (const auto& e : c.*member) out.push_back(to(e));
         return Value(std::move(out));
       },
       [member, from](C& c, const Value& v) {
         // Entries are gathered in a local list that replaces the member only after the last one
         // has converted. If an entry throws, the component still has its old list.
         std::vector<E> out;
         // Nil skips the loop and so empties the field instead of leaving the earlier entries in
         // place.
         if (!v.IsNil()) {
           size_t i = 0;
           for (const auto& e : v.AsList()) {
             try {
               out.push_back(from(e));
             } catch (const ValueError& x) {
               // Positions count from 0, and the inner text is kept. For a TaggedInt list whose
               // third record holds 3000000000 the message becomes "item 2: Value: 3000000000 does
               // not fit a 32-bit integer".
               throw ValueError("item " + std::to_string(i) + ": " + x.what());
             }
             ++i;
           }
         }
         // Replaces the whole list; entries are not merged with those already there.
         c.*member = std::move(out);
       })
      .Elements(element);
}

// A list of records {"Name": "...", "Value": ...}.
template <class R, class V>
void RecordField(engine::Describe<TaggedValue>& d, const char* name, std::vector<std::shared_ptr<R>> TaggedValue::*member,
                 std::function<V(const Value&)> from, std::function<Value(const V&)> to) {
  // The list handling, including the item prefix, comes from ListField; only the conversion of a
  // single record is supplied here.
  ListField<TaggedValue, std::shared_ptr<R>>(
      d, name, member, FieldKind::Map,
      [from](const Value& v) {
        // Every entry gets a new record, and members the entry leaves out keep their defaults:
        // {"Name": "hp"} in an int list gives a record with Value 0.
        auto r = std::make_shared<R>();
        for (const auto& [k, e] : v.AsMap()) {
          if (k == "Name") {
            r->Name = e.IsNil() ? std::string() : e.AsString();
          } else if (k == "Value") {
            // Only the value conversion is wrapped, so the "Value: " prefix is not put on errors
            // about the name or unknown members.
            try {
              r->Value = from(e);
            } catch (const ValueError& x) {
              throw ValueError(std::string("Value: ") + x.what());
            }
          } else {
            throw ValueError("unknown record member \"" + k + "\" (a record has Name and Value)");
          }
        }
        return r;
      },
      [to](const std::shared_ptr<R>& r) {
        // A null record in the list is written as nil, which keeps the positions of the records
        // after it.
        if (!r) return Value();
        return Value(Value::Map{{"Name", Value(r->Name)}, {"Value", to(r->Value)}});
      });
}

// The lists of component kinds the engine does not have yet: always empty.
void PendingField(engine::Describe<VarVars>& d, const char* name, std::vector<PendingComponent> VarVars::*member,
                  const char* kind) {
  // The text is built once, at registration, and copied into the reader as a std::string, so the
  // reader does not depend on the `kind` pointer later.
  std::string problem = PendingListProblem(kind);
  d.Field(
      name, FieldKind::List, [](const VarVars&) { return Value(Value::List{}); },
      [member, problem](VarVars& c, const Value& v) {
        // Nil and an empty list are accepted, so what the writer above produces can be read back
        // without an error.
        if (!v.IsNil() && !v.AsList().empty()) throw ValueError(problem);
        (c.*member).clear();
      });
}

// Makes a converter with the asset kind fixed inside it, because ListField and RecordField call
// `from` with the Value alone.
template <class T>
std::function<std::shared_ptr<T>(const Value&)> Asset(FieldKind kind) {
  return [kind](const Value& v) { return AssetFrom<T>(v, kind); };
}
// Written as the class registry writes any field; only reading needs the leniency above.
template <class T>
Value ToValue(const T& v) {
  return engine::ValueTraits<T>::To(v);
}

// Passing 2 limits a list to two numbers and an object to x and y; XYZ().XY() then drops the
// unused half of the Vector4.
engine::Vector2 Vector2From(const Value& v) { return VectorFrom(v, 2).XYZ().XY(); }
engine::Vector3 Vector3From(const Value& v) { return VectorFrom(v, 3).XYZ(); }
std::string StringFrom(const Value& v) { return engine::ValueTraits<std::string>::From(v); }

// The template arguments are spelled out in each call because the compiler cannot deduce them from
// a function or lambda passed for a std::function parameter. The second one must be the type of
// that record's Value.
engine::ClassRegistration DescribeTaggedValue() {
  engine::Describe<TaggedValue> d("TaggedValue");
  RecordField<TaggedInt, int32_t>(d, "IntValue", &TaggedValue::IntValue, IntFrom, ToValue<int32_t>);
  RecordField<TaggedFloat, float>(d, "FloatValue", &TaggedValue::FloatValue, FloatFrom, ToValue<float>);
  RecordField<TaggedString, std::string>(d, "StringValue", &TaggedValue::StringValue, StringFrom, ToValue<std::string>);
  RecordField<TaggedVector2, engine::Vector2>(d, "Vector2Value", &TaggedValue::Vector2Value, Vector2From,
                                              ToValue<engine::Vector2>);
  RecordField<TaggedVector3, engine::Vector3>(d, "Vector3Value", &TaggedValue::Vector3Value, Vector3From,
                                              ToValue<engine::Vector3>);
  RecordField<TaggedSceneObject, engine::Handle<engine::SceneObject>>(d, "SceneObjectValue",
                                                                      &TaggedValue::SceneObjectValue, SceneObjectFrom,
                                                                      ToValue<engine::Handle<engine::SceneObject>>);
  RecordField<TaggedSprite, std::shared_ptr<engine::Sprite>>(d, "SpriteValue", &TaggedValue::SpriteValue,
                                                             Asset<engine::Sprite>(FieldKind::Sprite),
                                                             ToValue<std::shared_ptr<engine::Sprite>>);
  RecordField<TaggedTexture, std::shared_ptr<engine::Texture>>(d, "TextureValue", &TaggedValue::TextureValue,
                                                               Asset<engine::Texture>(FieldKind::Texture),
                                                               ToValue<std::shared_ptr<engine::Texture>>);
  RecordField<TaggedAudioClip, std::shared_ptr<engine::AudioClip>>(d, "AudioClipValue", &TaggedValue::AudioClipValue,
                                                                   Asset<engine::AudioClip>(FieldKind::AudioClip),
                                                                   ToValue<std::shared_ptr<engine::AudioClip>>);
  // The builder is converted to a ClassRegistration on return, so all fields have to be added
  // before this point.
  return d;
}

// Each list names the member, the kind of its entries and a converter pair. The kind given to
// Asset is what a path is resolved as, and its template type is what the result must be.
engine::ClassRegistration DescribeVarVars() {
  engine::Describe<VarVars> d("VarVars");
  ListField<VarVars, int32_t>(d, "Ints", &VarVars::Ints, FieldKind::Integer, IntFrom, ToValue<int32_t>);
  ListField<VarVars, std::string>(d, "Strings", &VarVars::Strings, FieldKind::String, StringFrom, ToValue<std::string>);
  ListField<VarVars, float>(d, "Floats", &VarVars::Floats, FieldKind::Number, FloatFrom, ToValue<float>);
  ListField<VarVars, engine::Vector2>(d, "Vector2s", &VarVars::Vector2s, FieldKind::Vector2, Vector2From,
                                      ToValue<engine::Vector2>);
  ListField<VarVars, engine::Vector3>(d, "Vector3s", &VarVars::Vector3s, FieldKind::Vector3, Vector3From,
                                      ToValue<engine::Vector3>);
  ListField<VarVars, engine::Handle<engine::SceneObject>>(d, "SceneObjects", &VarVars::SceneObjects, FieldKind::Object,
                                                          SceneObjectFrom,
                                                          ToValue<engine::Handle<engine::SceneObject>>);
  // Held as scene object handles, so this list converts exactly like SceneObjects.
  ListField<VarVars, engine::Handle<engine::SceneObject>>(d, "Transforms", &VarVars::Transforms, FieldKind::Object,
                                                          SceneObjectFrom,
                                                          ToValue<engine::Handle<engine::SceneObject>>);
  // Reads through RectTransformFrom, so an entry may refer to the scene object instead of the
  // component; writing uses the registry's conversion.
  ListField<VarVars, engine::Handle<engine::RectTransform>>(d, "RectTransforms", &VarVars::RectTransforms,
                                                            FieldKind::Object, RectTransformFrom,
                                                            ToValue<engine::Handle<engine::RectTransform>>);
  ListField<VarVars, std::shared_ptr<engine::TextAsset>>(d, "TextAssets", &VarVars::TextAssets, FieldKind::TextAsset,
                                                         Asset<engine::TextAsset>(FieldKind::TextAsset),
                                                         ToValue<std::shared_ptr<engine::TextAsset>>);
  ListField<VarVars, std::shared_ptr<engine::Sprite>>(d, "Sprites", &VarVars::Sprites, FieldKind::Sprite,
                                                      Asset<engine::Sprite>(FieldKind::Sprite),
                                                      ToValue<std::shared_ptr<engine::Sprite>>);
  ListField<VarVars, std::shared_ptr<engine::Texture>>(d, "Textures", &VarVars::Textures, FieldKind::Texture,
                                                       Asset<engine::Texture>(FieldKind::Texture),
                                                       ToValue<std::shared_ptr<engine::Texture>>);
  // Texture2Ds and Texture3Ds share the general Texture kind. The cast in AssetFrom tells them
  // apart, so an asset that is not a Texture2D is refused in this list.
  ListField<VarVars, std::shared_ptr<engine::Texture2D>>(d, "Texture2Ds", &VarVars::Texture2Ds, FieldKind::Texture,
                                                         Asset<engine::Texture2D>(FieldKind::Texture),
                                                         ToValue<std::shared_ptr<engine::Texture2D>>);
  ListField<VarVars, std::shared_ptr<engine::Texture3D>>(d, "Texture3Ds", &VarVars::Texture3Ds, FieldKind::Texture,
                                                         Asset<engine::Texture3D>(FieldKind::Texture),
                                                         ToValue<std::shared_ptr<engine::Texture3D>>);
  // Animation clips are resolved with the general Asset kind, which leaves the type check to the
  // cast in AssetFrom.
  ListField<VarVars, std::shared_ptr<engine::AnimationClip>>(
      d, "AnimationClips", &VarVars::AnimationClips, FieldKind::Asset, Asset<engine::AnimationClip>(FieldKind::Asset),
      ToValue<std::shared_ptr<engine::AnimationClip>>);
  // Entries are declared as maps and use the local CurveFrom and CurveTo pair, as a curve is
  // stored as an object with a "keys" list.
  ListField<VarVars, engine::AnimationCurve>(d, "AnimationCurves", &VarVars::AnimationCurves, FieldKind::Map, CurveFrom,
                                             CurveTo);
  ListField<VarVars, std::shared_ptr<engine::AudioClip>>(d, "AudioClips", &VarVars::AudioClips, FieldKind::AudioClip,
                                                         Asset<engine::AudioClip>(FieldKind::AudioClip),
                                                         ToValue<std::shared_ptr<engine::AudioClip>>);
  // The last argument goes into the error text. The script bindings use the same words for these
  // four lists, so change both together.
  PendingField(d, "AudioSources", &VarVars::AudioSources, "audio source");
  PendingField(d, "Colliders", &VarVars::Colliders, "3D collider");
  PendingField(d, "Collider2Ds", &VarVars::Collider2Ds, "2D collider");
  PendingField(d, "ParticleSystems", &VarVars::ParticleSystems, "particle system");
  return d;
}

// These are dynamically initialised in the order they stand. The converters they use are
// functions, so they need no other constant of this file to be ready.
const engine::ClassRegistration kTaggedValueClass = DescribeTaggedValue();
const engine::ClassRegistration kVarVarsClass = DescribeVarVars();
// A single string needs no leniency or list handling, so the registry's plain member form of Field
// is enough.
const engine::ClassRegistration kSetGetTagClass =
    engine::Describe<SetGetTag>("SetGetTag").Field("Tag", &SetGetTag::Tag);

}  // namespace

// Used by both the scene file reader and the script setters, which keeps their wording equal. "3D
// collider" gives "3D collider components do not exist in this engine yet; the list stays empty".
std::string PendingListProblem(const std::string& kind) {
  return kind + " components do not exist in this engine yet; the list stays empty";
}

SetGetTag* SetGetTag::SetTag(engine::SceneObject* go, const std::string& tag) {
  if (!go || go->IsDestroyed()) return nullptr;
  // An existing component is looked for first, so calling this again changes the tag on the same
  // component instead of adding a second one.
  SetGetTag* t = go->GetComponent<SetGetTag>();
  if (!t) t = go->AddComponent<SetGetTag>();
  // AddComponent's result is checked before use, so a null from it is passed on to the caller.
  if (t) t->Tag = tag;
  return t;
}
