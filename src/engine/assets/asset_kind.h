#pragma once
// The kinds of asset a bundle or the built-in resources can hand out, and the error that a
// damaged asset description raises inside the library (caught and logged at the load edge).

#include <stdexcept>
#include <string_view>

namespace engine {

class Object;
class TextAsset;
class Texture;
class Texture2D;
class Texture3D;
class Sprite;
class SpriteAtlas;
class AudioClip;
class Material;
class AnimationClip;
class SceneTemplate;
class FontAsset;

enum class AssetKind {
  Object,  // whatever the entry naturally is
  TextAsset,
  Texture,  // any texture
  Texture2D,
  Texture3D,
  Sprite,
  SpriteAtlas,
  AudioClip,
  Material,
  AnimationClip,
  SceneTemplate,
  FontAsset,  // the bytes of a .ttf or .otf file
};

[[nodiscard]] std::string_view AssetKindName(AssetKind kind) noexcept;

template <class T>
struct AssetKindOf;
template <>
struct AssetKindOf<Object> {
  static constexpr AssetKind value = AssetKind::Object;
};
template <>
struct AssetKindOf<TextAsset> {
  static constexpr AssetKind value = AssetKind::TextAsset;
};
template <>
struct AssetKindOf<Texture> {
  static constexpr AssetKind value = AssetKind::Texture;
};
template <>
struct AssetKindOf<Texture2D> {
  static constexpr AssetKind value = AssetKind::Texture2D;
};
template <>
struct AssetKindOf<Texture3D> {
  static constexpr AssetKind value = AssetKind::Texture3D;
};
template <>
struct AssetKindOf<Sprite> {
  static constexpr AssetKind value = AssetKind::Sprite;
};
template <>
struct AssetKindOf<SpriteAtlas> {
  static constexpr AssetKind value = AssetKind::SpriteAtlas;
};
template <>
struct AssetKindOf<AudioClip> {
  static constexpr AssetKind value = AssetKind::AudioClip;
};
template <>
struct AssetKindOf<Material> {
  static constexpr AssetKind value = AssetKind::Material;
};
template <>
struct AssetKindOf<AnimationClip> {
  static constexpr AssetKind value = AssetKind::AnimationClip;
};
template <>
struct AssetKindOf<SceneTemplate> {
  static constexpr AssetKind value = AssetKind::SceneTemplate;
};
template <>
struct AssetKindOf<FontAsset> {
  static constexpr AssetKind value = AssetKind::FontAsset;
};

class AssetFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace engine
