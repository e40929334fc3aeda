// Engine.TextAsset, Engine.Texture/Texture2D, Engine.Sprite, Engine.AudioClip, Engine.Material,
// Engine.AnimationClip, Engine.AnimationEvent, and what bundles hand out: Engine.AssetBundle,
// Engine.Texture3D, Engine.SpriteAtlas. Bundles are engine objects: Lua holds them weakly while
// the registry or a manager owns them, so an unloaded bundle reads as destroyed. Assets a script
// makes (Engine.Texture2D(w, h), Engine.Sprite.Create(...)...) belong to the script's state until
// Engine.Object.Destroy.

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/animation_clip.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/material.h"
#include "engine/assets/sprite.h"
#include "engine/assets/sprite_atlas.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/math/math.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/engine_types.h"

namespace script::engine_lua {

namespace {

using engine::Bytes;
using engine::Color;
using engine::Color32;
using engine::Texture2D;
using engine::Vector2;
using engine::Vector4;

// A text asset made from text alone gets an empty name. The text is stored as bytes, and both text
// and bytes are offered as getters without setters.
void BindTextAsset() {
  Bind<engine::TextAsset> b("Engine.TextAsset");
  b.Extends<engine::Object>()
      .Factory([](const std::string& text) {
        // Created wraps each asset built by a factory or by Sprite.Create, which ties it to the
        // script's state. A new factory has to do the same; results of LoadAsset or GetSprite are
        // returned without it.
        return Created(std::make_shared<engine::TextAsset>("", engine::ToBytes(text)));
      })
      .Factory([](const std::string& text, std::string name) {
        return Created(std::make_shared<engine::TextAsset>(std::move(name), engine::ToBytes(text)));
      })
      .Property("text", &engine::TextAsset::GetText)
      .Property("bytes", &engine::TextAsset::GetBytes);
  // Prepare is called last in each of these functions, once the members have been added to the
  // Info it receives.
  Prepare(b.Info());
}

// Engine.Texture holds the size properties that Texture2D here, and Texture3D in BindBundleAssets,
// take over through Extends. It has no factory, so scripts only meet it as a base.
void BindTextures() {
  Enum<engine::TextureWrapMode>("Engine.TextureWrapMode")
      .Value("Repeat", engine::TextureWrapMode::Repeat)
      .Value("Clamp", engine::TextureWrapMode::Clamp);
  Bind<engine::Texture> t("Engine.Texture");
  t.Extends<engine::Object>().Property("width", &engine::Texture::Width).Property("height", &engine::Texture::Height);
  Prepare(t.Info());

  // wrapMode crosses to Lua as a plain integer. The setter turns 1 into Clamp and every other
  // number into Repeat, so assigning 7 or -1 gives Repeat rather than an invalid enum value.
  Bind<Texture2D> b("Engine.Texture2D");
  b.Extends<engine::Texture>()
      .Factory([](int width, int height) { return Created(std::make_shared<Texture2D>(width, height)); })
      .Property("isReadable", &Texture2D::IsReadable)
      .Property(
          "wrapMode", [](const Texture2D& t) { return static_cast<int>(t.wrapMode); },
          [](Texture2D& t, int m) { t.wrapMode = m == 1 ? engine::TextureWrapMode::Clamp : engine::TextureWrapMode::Repeat; })
      .Property("updateCount", &Texture2D::UpdateCount)
      .Method("LoadImage",
              [](Texture2D& tex, const Bytes& data, std::optional<bool> markNonReadable) {
                // Leaving out the flag counts as false, so a script has to ask for the pixels to
                // become unreadable. The result of LoadImage is handed back to the caller.
                return tex.LoadImage(data, markNonReadable.value_or(false));
              })
      .Method("EncodeToPNG", &Texture2D::EncodeToPNG)
      .Method("GetPixel", &Texture2D::GetPixel)
      .Method("SetPixel", &Texture2D::SetPixel)
      .Method("GetPixelBilinear", &Texture2D::GetPixelBilinear)
      .Method("GetPixels32", &Texture2D::GetPixels32)
      .Method("SetPixels32", [](Texture2D& tex, const std::vector<Color32>& pixels) { tex.SetPixels32(pixels); })
      .Method("GetRawTextureData", &Texture2D::GetRawTextureData)
      .Method("Reinitialize", &Texture2D::Reinitialize)
      .Method("Apply", [](Texture2D& tex, std::optional<bool> makeNoLongerReadable) {
        // The same default as LoadImage: without an argument, the texture is not asked to give up
        // its readable pixels.
        tex.Apply(makeNoLongerReadable.value_or(false));
      });
  Prepare(b.Info());
}

// Sprites come from the static Create instead of a factory, and their properties have getters
// only, so a different rect or border means creating another sprite.
void BindSprite() {
  Bind<engine::Sprite> b("Engine.Sprite");
  b.Extends<engine::Object>()
      .Static("Create",
              [](const std::shared_ptr<Texture2D>& texture, engine::Rect rect, Vector2 pivot,
                 std::optional<float> pixelsPerUnit, std::optional<Vector4> border) {
                // The defaults stand in only for omitted arguments: no pixelsPerUnit gives 100,
                // while an explicit 0 is passed on as 0. An omitted border becomes a default
                // Vector4.
                return Created(engine::Sprite::Create(texture, rect, pivot, pixelsPerUnit.value_or(100.0f),
                                                      border.value_or(Vector4())));
              })
      .Property("texture", &engine::Sprite::GetTexture)
      .Property("rect", [](const engine::Sprite& s) { return s.Rect(); })
      .Property("pivot", [](const engine::Sprite& s) { return s.Pivot(); })
      .Property("pixelsPerUnit", &engine::Sprite::PixelsPerUnit)
      .Property("border", [](const engine::Sprite& s) { return s.Border(); })
      .Property("bounds", &engine::Sprite::Bounds);
  Prepare(b.Info());
}

// There is no factory and no setter here: a script can read a clip's format and bytes but not
// build or alter one through this type.
void BindAudioClip() {
  Bind<engine::AudioClip> b("Engine.AudioClip");
  b.Extends<engine::Object>()
      .Property("format", [](const engine::AudioClip& c) { return c.Format(); })
      .Property("bytes", &engine::AudioClip::GetBytes);
  Prepare(b.Info());
}

// Keeps "not set" apart from a zero vector: an empty input stays empty, while {0, 0, 0, 0} becomes
// a real Vector4. GetVector and GetColor both rely on this.
std::optional<Vector4> ToVector(const std::optional<std::array<float, 4>>& v) {
  if (!v) return std::nullopt;
  return Vector4((*v)[0], (*v)[1], (*v)[2], (*v)[3]);
}

// Colours have no storage of their own: SetColor and GetColor go through the same named vectors as
// SetVector and GetVector. A material made by a script gets its shader name from the argument and
// an empty object name.
void BindMaterial() {
  using engine::Material;
  Bind<Material> b("Engine.Material");
  b.Extends<engine::Object>()
      .Factory([](std::string shader) { return Created(std::make_shared<Material>("", std::move(shader))); })
      .Property(
          "shader", [](const Material& m) { return m.ShaderName(); },
          [](Material& m, std::string s) { m.SetShaderName(std::move(s)); })
      .Method("HasProperty", [](const Material& m, const std::string& name) { return m.HasProperty(name); })
      .Method("GetFloat", [](const Material& m, const std::string& name) { return m.GetFloat(name); })
      .Method("SetFloat", [](Material& m, const std::string& name, float v) { m.SetFloat(name, v); })
      .Method("GetVector", [](const Material& m, const std::string& name) { return ToVector(m.GetVector(name)); })
      .Method("SetVector",
              [](Material& m, const std::string& name, Vector4 v) {
                // The order x, y, z, w has to match the indices 0 to 3 that ToVector reads back.
                m.SetVector(name, {v.x, v.y, v.z, v.w});
              })
      .Method("GetColor",
              [](const Material& m, const std::string& name) -> std::optional<Color> {
                auto v = ToVector(m.GetVector(name));
                // A missing property is returned as an empty optional instead of a made-up colour,
                // so the test must come before v is dereferenced.
                if (!v) return std::nullopt;
                return Color(*v);
              })
      .Method("SetColor",
              [](Material& m, const std::string& name, Color c) {
                // Red goes in the first slot and alpha in the last, so a colour of 1, 0.5, 0, 1 is
                // stored like the vector x=1, y=0.5, z=0, w=1.
                m.SetVector(name, {c.r, c.g, c.b, c.a});
              })
      .Method("GetTexturePath", [](const Material& m, const std::string& name) { return m.GetTexturePath(name); })
      .Method("SetTexture", [](Material& m, const std::string& name,
                               std::shared_ptr<Texture2D> t) { m.SetTexture(name, std::move(t)); })
      .Method("GetTexture", [](const Material& m, const std::string& name) { return m.GetTexture(name); });
  Prepare(b.Info());
}

void BindAnimation() {
  using engine::AnimationClip;
  using engine::AnimationEvent;
  // An event is a plain value, not an engine object: it has a default constructor, extends nothing
  // and does not go through Created. A script fills in its fields and then passes it to AddEvent
  // on a clip.
  Bind<AnimationEvent> e("Engine.AnimationEvent");
  e.Constructor<>()
      .Field("time", &AnimationEvent::time)
      .Field("functionName", &AnimationEvent::functionName)
      .Field("stringParameter", &AnimationEvent::stringParameter)
      .Field("floatParameter", &AnimationEvent::floatParameter)
      .Field("intParameter", &AnimationEvent::intParameter)
      .Field("objectParameter", &AnimationEvent::objectParameter);
  Prepare(e.Info());

  Bind<AnimationClip> b("Engine.AnimationClip");
  b.Extends<engine::Object>()
      .Factory([](std::string name, std::optional<float> length) {
        // An omitted length is treated as 0, which the check below leaves at 0.
        const float l = length.value_or(0);
        // Only a finite, positive length gets through: 2.5 stays 2.5, while -1, infinity and NaN
        // all become 0. Length has no setter in this binding, so this is the one place where a
        // script's value for it is checked.
        return Created(std::make_shared<AnimationClip>(std::move(name), std::isfinite(l) && l > 0 ? l : 0));
      })
      .Property("length", &AnimationClip::Length)
      .Property("frameRate", &AnimationClip::FrameRate)
      .Property("isLooping", &AnimationClip::IsLooping)
      .Property("events", [](const AnimationClip& c) { return c.Events(); })
      .Method("AddEvent", [](AnimationClip& c, const AnimationEvent& ev) { c.AddEvent(ev); });
  Prepare(b.Info());
}

using engine::AssetBundle;

// Scripts cannot construct a bundle here. Both load methods pass their optional kind, even when it
// is omitted, through AssetKindFromName, so a kind name means the same in each.
void BindAssetBundle() {
  Bind<AssetBundle> b("Engine.AssetBundle");
  b.Extends<engine::Object>()
      .Method("GetAllAssetNames", [](const AssetBundle& ab) { return ab.GetAllAssetNames(); })
      .Method("Contains", &AssetBundle::Contains)
      .Method("LoadAsset", [](AssetBundle& ab, const std::string& name,
                              std::optional<std::string> kind) { return ab.LoadAsset(name, AssetKindFromName(kind)); })
      .Method(
          "LoadAllAssets",
          [](AssetBundle& ab, std::optional<std::string> kind) { return ab.LoadAllAssets(AssetKindFromName(kind)); })
      .Method("Unload", [](AssetBundle& ab, std::optional<bool> unloadAllLoadedObjects) {
        // Omitting the argument means false; a script must pass true to ask for the loaded objects
        // to be unloaded as well.
        ab.Unload(unloadAllLoadedObjects.value_or(false));
      });
  Prepare(b.Info());
}

// Texture3D adds only depth, since width and height come from Engine.Texture. Neither type has a
// factory, so scripts can read them but not make them.
void BindBundleAssets() {
  Bind<engine::Texture3D> t("Engine.Texture3D");
  t.Extends<engine::Texture>().Property("depth", &engine::Texture3D::Depth);
  Prepare(t.Info());

  using engine::SpriteAtlas;
  Bind<SpriteAtlas> a("Engine.SpriteAtlas");
  a.Extends<engine::Object>()
      .Property("spriteCount", &SpriteAtlas::SpriteCount)
      .Method("GetSprite", [](const SpriteAtlas& atlas, const std::string& name) { return atlas.GetSprite(name); })
      .Method("GetSprites", [](const SpriteAtlas& atlas) { return atlas.GetSprites(); });
  Prepare(a.Info());
}

// BindTextures runs before BindBundleAssets, so Engine.Texture is already bound when Texture3D
// extends it.
static Registrar reg([] {
  BindTextAsset();
  BindTextures();
  BindSprite();
  BindAudioClip();
  BindMaterial();
  BindAnimation();
  BindAssetBundle();
  BindBundleAssets();
});

}  // namespace

}  // namespace script::engine_lua
