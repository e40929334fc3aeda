#pragma once
// The built-in resources: a folder shipped with the application. A file's path relative to the
// folder, without its extension, is its resource path (ROOT/builtint/paks/s.bytes is the text
// asset "builtint/paks/s"). When several files share a resource path, the first by file name that
// can be made as the requested kind answers. Images load as sprites with the whole texture, a
// centre pivot and 100 pixels per unit unless the folder's "manifest.json" says otherwise; there,
// sprite settings are keyed by file name ("icon.png"), atlases and templates by resource name
// within the folder, and atlas members are resource paths from the root.
//
// Loaded assets are cached per (file, kind) until Unload, UnloadUnused or a new root.
// Main thread only.

#include <memory>
#include <string>

#include "engine/assets/asset_kind.h"
#include "engine/core/object.h"

namespace engine {

class BuiltinResources {
 public:
  // Releases everything loaded from the previous folder (marked destroyed).
  static void SetRoot(const std::string& dir);
  [[nodiscard]] static std::string Root();

  // Null when there is no such resource of that kind; a path that is absolute or has ".." steps
  // is refused with an error logged.
  static std::shared_ptr<Object> Load(const std::string& path, AssetKind kind = AssetKind::Object);
  template <class T>
  static std::shared_ptr<T> Load(const std::string& path) {
    return std::static_pointer_cast<T>(Load(path, AssetKindOf<T>::value));
  }

  // Releases one loaded asset: it leaves the cache and is marked destroyed. A later Load makes a
  // new object.
  static void Unload(const std::shared_ptr<Object>& asset);
  // Drops the cached assets that nobody else holds.
  static void UnloadUnused();
  // Releases every loaded asset (marked destroyed).
  static void UnloadAll();
  [[nodiscard]] static size_t LoadedCount();

  // Files above this size are refused.
  static constexpr uint64_t kMaxFileSize = uint64_t{512} * 1024 * 1024;
};

}  // namespace engine
