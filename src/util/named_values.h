#pragma once
// Components that carry named values set in the editor (scene files) for the scripts to read:
// TaggedValue (lists of name/value records), VarVars (plain lists by kind) and SetGetTag (one tag).
//
// Records are shared objects, so a script that edits `tv.IntValue[1].Value` edits the component's
// record. Transforms are scene objects here (the transform is part of the scene object). The kinds
// the engine has no component for yet (audio sources, 3D and 2D colliders, particle systems) are
// lists that stay empty: a scene file or a script that puts something in them gets an error
// naming the field.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/animation_clip.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/sprite.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/core/object.h"
#include "engine/math/animation_curve.h"
#include "engine/math/vector.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/rect_transform.h"

// One named value of each kind TaggedValue holds.
template <class V>
struct TaggedRecord {
  std::string Name;
  V Value{};
};
struct TaggedInt : TaggedRecord<int32_t> {};
struct TaggedFloat : TaggedRecord<float> {};
struct TaggedString : TaggedRecord<std::string> {};
struct TaggedVector2 : TaggedRecord<engine::Vector2> {};
struct TaggedVector3 : TaggedRecord<engine::Vector3> {};
struct TaggedSceneObject : TaggedRecord<engine::Handle<engine::SceneObject>> {};
struct TaggedSprite : TaggedRecord<std::shared_ptr<engine::Sprite>> {};
struct TaggedTexture : TaggedRecord<std::shared_ptr<engine::Texture>> {};
struct TaggedAudioClip : TaggedRecord<std::shared_ptr<engine::AudioClip>> {};

class TaggedValue : public engine::Behaviour {
 public:
  std::vector<std::shared_ptr<TaggedInt>> IntValue;
  std::vector<std::shared_ptr<TaggedFloat>> FloatValue;
  std::vector<std::shared_ptr<TaggedString>> StringValue;
  std::vector<std::shared_ptr<TaggedVector2>> Vector2Value;
  std::vector<std::shared_ptr<TaggedVector3>> Vector3Value;
  std::vector<std::shared_ptr<TaggedSceneObject>> SceneObjectValue;
  std::vector<std::shared_ptr<TaggedSprite>> SpriteValue;
  std::vector<std::shared_ptr<TaggedTexture>> TextureValue;
  std::vector<std::shared_ptr<TaggedAudioClip>> AudioClipValue;
};

// Stands for a component kind the engine does not have yet; its lists stay empty.
using PendingComponent = engine::Handle<engine::Component>;
// The error text for putting entries in such a list ("audio source components do not exist...").
[[nodiscard]] std::string PendingListProblem(const std::string& kind);

class VarVars : public engine::Behaviour {
 public:
  std::vector<int32_t> Ints;
  std::vector<std::string> Strings;
  std::vector<float> Floats;
  std::vector<engine::Vector2> Vector2s;
  std::vector<engine::Vector3> Vector3s;
  std::vector<engine::Handle<engine::SceneObject>> SceneObjects;
  std::vector<engine::Handle<engine::SceneObject>> Transforms;
  std::vector<engine::Handle<engine::RectTransform>> RectTransforms;
  std::vector<std::shared_ptr<engine::TextAsset>> TextAssets;
  std::vector<std::shared_ptr<engine::Sprite>> Sprites;
  std::vector<std::shared_ptr<engine::Texture>> Textures;
  std::vector<std::shared_ptr<engine::Texture2D>> Texture2Ds;
  std::vector<std::shared_ptr<engine::Texture3D>> Texture3Ds;
  std::vector<std::shared_ptr<engine::AnimationClip>> AnimationClips;
  std::vector<engine::AnimationCurve> AnimationCurves;
  std::vector<std::shared_ptr<engine::AudioClip>> AudioClips;
  std::vector<PendingComponent> AudioSources;
  std::vector<PendingComponent> Colliders;
  std::vector<PendingComponent> Collider2Ds;
  std::vector<PendingComponent> ParticleSystems;
};

class SetGetTag : public engine::Behaviour {
 public:
  std::string Tag;

  // The SetGetTag of `go` (added when missing) with its Tag set to `tag`; null for a missing or
  // destroyed object.
  static SetGetTag* SetTag(engine::SceneObject* go, const std::string& tag);
};
