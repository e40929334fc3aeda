#pragma once
// Builds assets from the files of one source (a bundle or the built-in folder) and caches them per
// (name, kind), so loading the same asset twice gives the same object. A request for "any object"
// or "any texture" is first turned into the entry's own kind, so it shares the cache slot with a
// request for that kind; a sprite reuses the texture of its image.
//
// An entry's own kind comes from its extension: .png/.jpg/.jpeg textures, .mp3/.ogg/.wav audio
// clips, .material materials, .animation animation clips, .template scene templates, .atlas sprite
// atlases, anything else text assets. Every real entry can also be read as a text asset (its raw
// bytes). Atlases and templates may also be declared in the manifest alone.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/asset_kind.h"
#include "engine/assets/asset_manifest.h"
#include "engine/core/bytes.h"
#include "engine/core/object.h"

namespace engine {

class AssetStore {
 public:
  // What a store needs from the place its assets live. Names are the source's own entry names.
  class Source {
   public:
    virtual ~Source() = default;
    [[nodiscard]] virtual bool HasEntry(const std::string& name) const = 0;
    // The entry's bytes, or nothing with an error logged.
    virtual std::optional<Bytes> ReadEntry(const std::string& name) = 0;
    [[nodiscard]] virtual const SpriteSettings* SpriteSettingsFor(const std::string& name) const = 0;
    [[nodiscard]] virtual const std::vector<std::string>* ManifestAtlas(const std::string& name) const = 0;
    [[nodiscard]] virtual const nlohmann::ordered_json* ManifestTemplate(const std::string& name) const = 0;
    // An asset named inside another one (atlas members, event object parameters).
    virtual std::shared_ptr<Object> ResolveReference(const std::string& name, AssetKind kind) = 0;
    // For log lines, e.g. "bundle 'r.pak'".
    [[nodiscard]] virtual std::string Describe() const = 0;
  };

  explicit AssetStore(Source& source) : source_(source) {}

  // The entry's own kind, or nothing when there is no such entry.
  [[nodiscard]] std::optional<AssetKind> NaturalKind(const std::string& name) const;
  // True when an asset of `kind` can be made from `name`.
  [[nodiscard]] bool CanMake(const std::string& name, AssetKind kind) const;
  // Null when there is no such entry or it is not of that kind (silently), or when the entry is
  // damaged (logged as an error).
  std::shared_ptr<Object> Load(const std::string& name, AssetKind kind);

  [[nodiscard]] size_t LoadedCount() const { return loaded_.size(); }
  void ForEachLoaded(const std::function<void(const std::shared_ptr<Object>&)>& fn) const;
  // Drops a single object from the cache; true when it was there.
  bool Forget(const Object* object);
  // Drops every cached object; with destroy, marks each one destroyed first.
  void Clear(bool destroy);

  [[nodiscard]] static std::string Extension(const std::string& name);  // lower case, with the dot
  [[nodiscard]] static std::string Stem(const std::string& name);       // last segment, no extension

 private:
  std::shared_ptr<Object> Make(const std::string& name, AssetKind kind);

  Source& source_;
  std::map<std::pair<std::string, AssetKind>, std::shared_ptr<Object>> loaded_;
  std::set<std::pair<std::string, AssetKind>> building_;
};

}  // namespace engine
