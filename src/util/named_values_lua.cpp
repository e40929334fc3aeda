// Script faces of TaggedValue (and its records TaggedInt ... TaggedAudioClip), VarVars, SetGetTag,
// and the curve type VarVars.AnimationCurves holds (Engine.AnimationCurve, Engine.Keyframe).
// Lists read as new tables; records inside them are the component's own, so editing a record
// edits the component, while adding to a list needs the list assigned back.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/math/animation_curve.h"
#include "engine/scene/scene_object.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/value_types.h"
#include "util/named_values.h"

namespace {

using engine::AnimationCurve;
using engine::Keyframe;

// Binds one record type R whose Value has type V. V cannot be deduced from the name argument, so
// each call states it, and it has to match the type R inherits from TaggedRecord.
template <class R, class V>
void BindRecord(const char* name) {
  script::Bind<R> b(name);
  // The `template` keyword is required because the type of b depends on R; without it the compiler
  // would read the < as a comparison.
  b.template Constructor<>()
      .Factory([](std::string n, V v) {
        // Created as a shared pointer, the form in which TaggedValue's lists hold their records.
        // Name and value are taken by value and moved in.
        auto r = std::make_shared<R>();
        r->Name = std::move(n);
        r->Value = std::move(v);
        return r;
      })
      .Field("Name", &R::Name)
      .Field("Value", &R::Value);
}

// Keyframes can be made from no, two or four arguments. A curve can be made empty or from a list
// of keyframes.
void BindCurve() {
  script::Bind<Keyframe> k("Engine.Keyframe");
  k.Constructor<>()
      .Constructor<float, float>()
      .Constructor<float, float, float, float>()
      .Field("time", &Keyframe::time)
      .Field("value", &Keyframe::value)
      .Field("inTangent", &Keyframe::inTangent)
      .Field("outTangent", &Keyframe::outTangent);

  script::Bind<AnimationCurve> c("Engine.AnimationCurve");
  // The keys and length properties have a getter and no setter. The keys lambda returns by value,
  // so the list a script reads is a copy, and changing it leaves the curve as it was; AddKey is
  // the way to add to an existing curve.
  c.Constructor<>()
      .Factory([](std::vector<Keyframe> keys) { return std::make_shared<AnimationCurve>(std::move(keys)); })
      .Static("Linear", &AnimationCurve::Linear)
      .Static("EaseInOut", &AnimationCurve::EaseInOut)
      .Method("Evaluate", &AnimationCurve::Evaluate)
      .Method("AddKey", &AnimationCurve::AddKey)
      .Property("keys", [](const AnimationCurve& a) { return a.Keys(); })
      .Property("length", [](const AnimationCurve& a) { return static_cast<int>(a.Length()); });
}

// A list of a component kind the engine has no type for yet: reads empty, refuses entries.
auto Pending(const char* kind) {
  // Assigning an empty list passes and changes nothing, as the component argument is not used. The
  // vector's entries are not examined, just whether there are any.
  return [kind](VarVars&, const std::vector<PendingComponent>& v) {
    if (!v.empty()) throw std::runtime_error(PendingListProblem(kind));
  };
}
// Ignores the component and returns a new empty list on each read, so entries a script adds to
// that list do not reach the component.
std::vector<PendingComponent> Empty(const VarVars&) { return {}; }

// The record and curve types are bound first, followed by the component classes whose lists hold
// them.
const script::Registrar kNamedValueBindings([] {
  BindRecord<TaggedInt, int32_t>("TaggedInt");
  BindRecord<TaggedFloat, float>("TaggedFloat");
  BindRecord<TaggedString, std::string>("TaggedString");
  BindRecord<TaggedVector2, engine::Vector2>("TaggedVector2");
  BindRecord<TaggedVector3, engine::Vector3>("TaggedVector3");
  BindRecord<TaggedSceneObject, engine::Handle<engine::SceneObject>>("TaggedSceneObject");
  BindRecord<TaggedSprite, std::shared_ptr<engine::Sprite>>("TaggedSprite");
  BindRecord<TaggedTexture, std::shared_ptr<engine::Texture>>("TaggedTexture");
  BindRecord<TaggedAudioClip, std::shared_ptr<engine::AudioClip>>("TaggedAudioClip");
  BindCurve();

  script::Bind<TaggedValue> t("TaggedValue");
  // The record lists are bound as plain member fields; the element types are those named in the
  // BindRecord calls above.
  t.Extends<engine::Behaviour>()
      .Field("IntValue", &TaggedValue::IntValue)
      .Field("FloatValue", &TaggedValue::FloatValue)
      .Field("StringValue", &TaggedValue::StringValue)
      .Field("Vector2Value", &TaggedValue::Vector2Value)
      .Field("Vector3Value", &TaggedValue::Vector3Value)
      .Field("SceneObjectValue", &TaggedValue::SceneObjectValue)
      .Field("SpriteValue", &TaggedValue::SpriteValue)
      .Field("TextureValue", &TaggedValue::TextureValue)
      .Field("AudioClipValue", &TaggedValue::AudioClipValue);
  script::engine_lua::Prepare(t.Info());

  script::Bind<VarVars> v("VarVars");
  // The four pending lists at the end are properties instead of fields, so that a write goes
  // through the setter that refuses entries.
  v.Extends<engine::Behaviour>()
      .Field("Ints", &VarVars::Ints)
      .Field("Strings", &VarVars::Strings)
      .Field("Floats", &VarVars::Floats)
      .Field("Vector2s", &VarVars::Vector2s)
      .Field("Vector3s", &VarVars::Vector3s)
      .Field("SceneObjects", &VarVars::SceneObjects)
      .Field("Transforms", &VarVars::Transforms)
      .Field("RectTransforms", &VarVars::RectTransforms)
      .Field("TextAssets", &VarVars::TextAssets)
      .Field("Sprites", &VarVars::Sprites)
      .Field("Textures", &VarVars::Textures)
      .Field("Texture2Ds", &VarVars::Texture2Ds)
      .Field("Texture3Ds", &VarVars::Texture3Ds)
      .Field("AnimationClips", &VarVars::AnimationClips)
      .Field("AnimationCurves", &VarVars::AnimationCurves)
      .Field("AudioClips", &VarVars::AudioClips)
      .Property("AudioSources", &Empty, Pending("audio source"))
      .Property("Colliders", &Empty, Pending("3D collider"))
      .Property("Collider2Ds", &Empty, Pending("2D collider"))
      .Property("ParticleSystems", &Empty, Pending("particle system"));
  script::engine_lua::Prepare(v.Info());

  script::Bind<SetGetTag> s("SetGetTag");
  s.Extends<engine::Behaviour>()
      .Field("Tag", &SetGetTag::Tag)
      .Static("SetTag", [](engine::Handle<engine::SceneObject> go, const std::string& tag) {
        // No check is needed before the call, because SetTag itself returns null for a null or
        // destroyed object.
        return SetGetTag::SetTag(go.Get(), tag);
      });
  script::engine_lua::Prepare(s.Info());
});

}  // namespace
