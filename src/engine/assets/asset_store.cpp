/*
 * Turns an entry name and a requested kind into an engine object. Load asks CanMake, which builds
 * on NaturalKind, then looks in loaded_, and calls Make on a miss. Make can come back into Load
 * while it is still running: directly for the texture under a sprite, and possibly through the
 * source's ResolveReference for atlas members and clip events. building_ holds the keys now being
 * made, so a cycle ends in an error instead of endless recursion. Parsing and decoding failures
 * travel as exceptions up to Load, which logs them and returns null.
 */
#include "engine/assets/asset_store.h"

#include "engine/assets/animation_clip.h"
#include "engine/assets/asset_json.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/font_asset.h"
#include "engine/assets/image.h"
#include "engine/assets/material.h"
#include "engine/assets/scene_template.h"
#include "engine/assets/sprite.h"
#include "engine/assets/sprite_atlas.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/core/ascii.h"
#include "engine/core/log.h"

namespace engine {

// The empty result doubles as the "not audio" test in NaturalKind, so a format added here also
// changes which entries become audio clips. One leading dot is removed, so ".OGG" and "ogg" both
// give "ogg".
std::string AudioClip::FormatFromExtension(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  const std::string e = ascii::Lower(std::string(extension));
  if (e == "mp3" || e == "ogg" || e == "wav") return e;
  return {};
}

std::string AssetStore::Extension(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  // A dot before the last slash belongs to a folder name: in "v1.2/readme" the dot is at 2 and the
  // slash at 4, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return ascii::Lower(name.substr(dot));
}

std::string AssetStore::Stem(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  // The folder part goes first so that a dot in it cannot cut the name. After that just the last
  // extension is removed: "ui/icon.big.png" gives "icon.big".
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = last.find_last_of('.');
  return dot == std::string::npos ? last : last.substr(0, dot);
}

std::optional<AssetKind> AssetStore::NaturalKind(const std::string& name) const {
  // A name without an entry can still be declared in the manifest, and a template wins over an
  // atlas of the same name. For a real entry the extension alone decides, whatever the manifest
  // says.
  if (!source_.HasEntry(name)) {
    if (source_.ManifestTemplate(name)) return AssetKind::SceneTemplate;
    if (source_.ManifestAtlas(name)) return AssetKind::SpriteAtlas;
    return std::nullopt;
  }
  const std::string ext = Extension(name);
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") return AssetKind::Texture2D;
  if (!AudioClip::FormatFromExtension(ext).empty()) return AssetKind::AudioClip;
  if (ext == ".material") return AssetKind::Material;
  if (ext == ".animation") return AssetKind::AnimationClip;
  if (ext == ".template") return AssetKind::SceneTemplate;
  if (ext == ".atlas") return AssetKind::SpriteAtlas;
  if (ext == ".ttf" || ext == ".otf") return AssetKind::FontAsset;
  return AssetKind::TextAsset;
}

bool AssetStore::CanMake(const std::string& name, AssetKind kind) const {
  const auto natural = NaturalKind(name);
  if (!natural) return false;
  switch (kind) {
    case AssetKind::Object: return true;
    // Reading as text needs raw bytes, which a name known from the manifest alone does not have.
    case AssetKind::TextAsset: return source_.HasEntry(name);
    case AssetKind::Texture:
    case AssetKind::Sprite: return *natural == AssetKind::Texture2D;
    case AssetKind::Texture3D: return false;
    // The manifest can add a kind to a real entry: a text file whose name is also declared as a
    // template can be made as either. The atlas case works the same way.
    case AssetKind::SceneTemplate: return *natural == kind || source_.ManifestTemplate(name);
    case AssetKind::SpriteAtlas: return *natural == kind || source_.ManifestAtlas(name);
    default: return *natural == kind;
  }
}

std::shared_ptr<Object> AssetStore::Load(const std::string& name, AssetKind kind) {
  if (!CanMake(name, kind)) return nullptr;
  // The dereference relies on CanMake having turned away names with no natural kind. Both rewrites
  // must come before the key is built, or one texture could end up cached under several kinds.
  if (kind == AssetKind::Object) kind = *NaturalKind(name);
  if (kind == AssetKind::Texture) kind = AssetKind::Texture2D;
  const auto key = std::make_pair(name, kind);
  if (auto it = loaded_.find(key); it != loaded_.end()) {
    // A cached object that is no longer alive is dropped here, and the code below builds a new one
    // for the same key.
    if (IsAlive(it->second.get())) return it->second;
    loaded_.erase(it);
  }
  // The key includes the kind, so a sprite loading the texture of its own image is not a cycle. A
  // clip whose event names the clip itself is one: the inner Load returns null and the outer one
  // carries on.
  if (building_.count(key)) {
    Log::Error("[AssetBundle] " + source_.Describe() + ": '" + Printable(name) + "' refers to itself");
    return nullptr;
  }
  building_.insert(key);
  std::shared_ptr<Object> made;
  try {
    made = Make(name, kind);
  } catch (const std::exception& e) {
    Log::Error("[AssetBundle] " + source_.Describe() + ": cannot load '" + Printable(name) + "' as " +
               std::string(AssetKindName(kind)) + ": " + e.what());
    made = nullptr;
  }
  // Reached after a caught exception as well. A key left behind would make later loads of this
  // asset report a self-reference.
  building_.erase(key);
  // Failures are not cached, so the next request tries again from the source.
  if (made) loaded_[key] = made;
  return made;
}

std::shared_ptr<Object> AssetStore::Make(const std::string& name, AssetKind kind) {
  const std::string stem = Stem(name);
  auto read = [&]() -> std::optional<Bytes> { return source_.ReadEntry(name); };
  switch (kind) {
    case AssetKind::TextAsset: {
      auto bytes = read();
      if (!bytes) return nullptr;
      return std::make_shared<TextAsset>(stem, std::move(*bytes));
    }
    case AssetKind::FontAsset: {
      auto bytes = read();
      if (!bytes) return nullptr;
      return std::make_shared<FontAsset>(stem, std::move(*bytes));
    }
    case AssetKind::Texture2D: {
      auto bytes = read();
      if (!bytes) return nullptr;
      std::string error;
      auto image = DecodeImage(*bytes, &error);
      // The decoder's reason becomes an exception so that Load can log it together with the
      // source, name and kind.
      if (!image) throw AssetFormatError(error);
      auto texture = std::make_shared<Texture2D>(1, 1);
      texture->SetName(stem);
      texture->SetImage(std::move(*image));
      return texture;
    }
    case AssetKind::Sprite: {
      // Going through Load instead of Make puts the texture in the cache under its own key. The
      // cast holds because a Texture2D request yields what the Texture2D case above made.
      auto texture = std::static_pointer_cast<Texture2D>(Load(name, AssetKind::Texture2D));
      if (!texture) return nullptr;
      SpriteSettings settings;
      if (const auto* s = source_.SpriteSettingsFor(name)) settings = *s;
      // Without a configured rect the sprite covers the whole image: a 256x128 texture gives {0,
      // 0, 256, 128}.
      const Rect rect = settings.rect.value_or(
          Rect{0, 0, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())});
      auto sprite = Sprite::Create(texture, rect, settings.pivot, settings.pixelsPerUnit, settings.border);
      if (!sprite) return nullptr;  // Sprite::Create has said why
      sprite->SetName(stem);
      return sprite;
    }
    case AssetKind::AudioClip: {
      auto bytes = read();
      if (!bytes) return nullptr;
      return std::make_shared<AudioClip>(stem, std::move(*bytes), AudioClip::FormatFromExtension(Extension(name)));
    }
    case AssetKind::Material: {
      auto bytes = read();
      if (!bytes) return nullptr;
      return Material::FromJson(stem, *bytes);
    }
    case AssetKind::AnimationClip: {
      auto bytes = read();
      if (!bytes) return nullptr;
      auto clip = AnimationClip::FromJson(stem, *bytes);
      // References are resolved while the clip is being built, so loading a clip can load other
      // assets too. A null result is stored as it is and does not fail the clip.
      for (auto& event : clip->Events()) {
        if (!event.objectParameter.empty()) {
          event.objectReference = source_.ResolveReference(event.objectParameter, AssetKind::Object);
        }
      }
      return clip;
    }
    case AssetKind::SceneTemplate: {
      // A manifest declaration under this exact name takes priority, and the entry's bytes are
      // then not read.
      if (const auto* t = source_.ManifestTemplate(name)) return std::make_shared<SceneTemplate>(stem, *t);
      auto bytes = read();
      if (!bytes) return nullptr;
      return SceneTemplate::FromJson(stem, *bytes);
    }
    case AssetKind::SpriteAtlas: {
      std::vector<std::string> members;
      if (const auto* m = source_.ManifestAtlas(name)) {
        members = *m;
      } else {
        auto bytes = read();
        if (!bytes) return nullptr;
        auto doc = ParseAssetJson(*bytes, "atlas '" + name + "'");
        auto list = doc.is_object() ? doc.find("sprites") : doc.end();
        if (!doc.is_object() || list == doc.end() || !list->is_array()) {
          throw AssetFormatError("an atlas must be an object with a \"sprites\" array");
        }
        for (const auto& s : *list) {
          // A member of the wrong type rejects the whole atlas, while a name that does not resolve
          // is just skipped further down. ["a", 3] gives no atlas; ["a", "missing"] gives one
          // holding "a".
          if (!s.is_string()) throw AssetFormatError("an atlas lists a sprite that is not a string");
          members.push_back(s.get<std::string>());
        }
      }
      auto atlas = std::make_shared<SpriteAtlas>(stem);
      for (const auto& member : members) {
        // The cast depends on the source returning a sprite or null for this kind.
        auto sprite = std::static_pointer_cast<Sprite>(source_.ResolveReference(member, AssetKind::Sprite));
        if (!sprite) {
          Log::Warning("[AssetBundle] " + source_.Describe() + ": atlas '" + Printable(name) + "' member '" +
                       Printable(member) + "' is not a sprite");
          continue;
        }
        atlas->Add(std::move(sprite));
      }
      return atlas;
    }
    default: return nullptr;
  }
}

// The callback must not load into, forget from or clear this store, since the map is being walked.
// It receives the cache's own pointer by reference, so the walk does not raise the use count that
// BuiltinResources::UnloadUnused tests.
void AssetStore::ForEachLoaded(const std::function<void(const std::shared_ptr<Object>&)>& fn) const {
  for (const auto& [key, object] : loaded_) fn(object);
}

// Compares addresses across the whole map because an object does not tell its key. The object is
// not marked destroyed; it just loses the cache's reference, which frees it if that was the last
// one.
bool AssetStore::Forget(const Object* object) {
  bool found = false;
  for (auto it = loaded_.begin(); it != loaded_.end();) {
    if (it->second.get() == object) {
      it = loaded_.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  return found;
}

void AssetStore::Clear(bool destroy) {
  // The map is emptied before objects are marked, so the cache no longer offers them at that
  // point. The local map releases its references when the function returns.
  auto loaded = std::move(loaded_);
  loaded_.clear();
  if (destroy) {
    for (auto& [key, object] : loaded) {
      if (!object->IsDestroyed()) object->MarkDestroyed();
    }
  }
}

}  // namespace engine
