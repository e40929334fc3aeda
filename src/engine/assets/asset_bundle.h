#pragma once
// An asset bundle: a ZIP archive whose entries are assets under their lower-case project paths
// (assets/abs/ui/icon.png), plus an optional "manifest.json" entry with import settings (see
// asset_manifest.h and docs/formats.md).
//
// Opening reads the central directory only: every entry name is checked (absolute names, ".."
// steps, backslashes and control characters are refused and logged, never used as paths), every
// declared size is checked against the limits, and the manifest is parsed. Asset bytes are read
// when an asset is first loaded; loaded assets are cached per (name, kind) and owned by the bundle
// until Unload. Opening works from any thread (the asynchronous open runs on the shared thread
// pool); loading assets and Unload belong to the main thread.
//
// The entry index is kept small because a bundle may list many thousands of entries: every name
// lives once in one text buffer, each asset is a fixed-size record (slice of that buffer, archive
// index, size) in archive order, and lookups binary-search a list of record positions sorted by
// name.
//
// A bundle opened with LoadFromMemoryOnePass serves a reader that takes each entry once
// (TakeEntry), such as the script pack: the archive is held in fixed-size pieces, and every piece
// lying wholly below the lowest local header of the entries not yet taken is freed, so the
// archive's memory shrinks while the entries' contents are copied out.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset_kind.h"
#include "engine/assets/asset_manifest.h"
#include "engine/assets/asset_store.h"
#include "engine/core/async_operation.h"
#include "engine/core/bytes.h"
#include "engine/core/object.h"

namespace engine {

class AssetBundle;

// The asynchronous open. Progress() rises from 0 to 1 while the worker reads the archive; once
// IsDone(), GetAssetBundle() is the bundle, or null when it did not open (the error is logged).
class AssetBundleOpenOperation : public AsyncOperation {
 public:
  [[nodiscard]] bool IsDone() const override { return done_.load(std::memory_order_acquire); }
  [[nodiscard]] float Progress() const override { return IsDone() ? 1.0f : progress_.load(std::memory_order_relaxed); }
  // Null until IsDone().
  [[nodiscard]] std::shared_ptr<AssetBundle> GetAssetBundle() const { return IsDone() ? bundle_ : nullptr; }

 private:
  friend class AssetBundle;
  void SetProgress(float p) { progress_.store(p, std::memory_order_relaxed); }
  void Finish(std::shared_ptr<AssetBundle> bundle) {
    bundle_ = std::move(bundle);
    done_.store(true, std::memory_order_release);
  }

  std::atomic<bool> done_{false};
  std::atomic<float> progress_{0.0f};
  std::shared_ptr<AssetBundle> bundle_;
};

class AssetBundle : public Object, private AssetStore::Source {
 public:
  struct Limits {
    uint64_t maxEntrySize = uint64_t{512} * 1024 * 1024;  // uncompressed bytes of one entry
    uint64_t maxEntries = 200000;
    uint64_t maxManifestSize = uint64_t{16} * 1024 * 1024;
  };

  // Null, with an error logged, when the file is missing or is not a bundle.
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path);
  static std::shared_ptr<AssetBundle> LoadFromMemory(Bytes data);
  // Like LoadFromMemory, for a reader that takes every entry once with TakeEntry: the memory of
  // the archive is given back as the entries are taken.
  static std::shared_ptr<AssetBundle> LoadFromMemoryOnePass(Bytes data);
  static std::shared_ptr<AssetBundleOpenOperation> LoadFromFileAsync(const std::string& path);
  static std::shared_ptr<AssetBundleOpenOperation> LoadFromMemoryAsync(Bytes data);

  // Limits for bundles opened afterwards (tests lower them).
  static void SetLimits(const Limits& limits);
  [[nodiscard]] static Limits GetLimits();

  ~AssetBundle() override;
  [[nodiscard]] std::string_view GetTypeName() const override { return "Engine.AssetBundle"; }

  // Archive entries in archive order (lower case, the manifest left out), then the atlases and
  // templates that only the manifest declares, in its order.
  [[nodiscard]] std::vector<std::string> GetAllAssetNames() const;
  // The same names one by one, without copies: AssetName(i) for i < AssetCount().
  [[nodiscard]] size_t AssetCount() const noexcept { return assets_.size(); }
  [[nodiscard]] std::string_view AssetName(size_t i) const;
  [[nodiscard]] bool Contains(const std::string& name) const;

  // Null when the bundle has no such asset of that kind, is unloaded, or the asset is damaged
  // (logged). The name is matched case-insensitively.
  std::shared_ptr<Object> LoadAsset(const std::string& name, AssetKind kind = AssetKind::Object);
  template <class T>
  std::shared_ptr<T> LoadAsset(const std::string& name) {
    return std::static_pointer_cast<T>(LoadAsset(name, AssetKindOf<T>::value));
  }
  // Every asset that can be made as `kind`, in name order.
  std::vector<std::shared_ptr<Object>> LoadAllAssets(AssetKind kind = AssetKind::Object);

  // The raw bytes of one archive entry, read now and cached nowhere (unlike LoadAsset, whose
  // objects stay with the bundle until Unload): for readers that consume each entry once.
  // Nothing when there is no such entry, the bundle is unloaded, or the entry is damaged
  // (logged). The name is matched case-insensitively. Safe from any thread.
  std::optional<Bytes> ReadEntry(const std::string& name) override;
  // ReadEntry for the last time: the entry is not served again afterwards, and in a bundle opened
  // with LoadFromMemoryOnePass the archive memory that only taken entries needed is freed.
  std::optional<Bytes> TakeEntry(const std::string& name);

  // Closes the archive. With unloadAllLoadedObjects every object loaded from the bundle is marked
  // destroyed; without, they stay alive for whoever holds them. The bundle itself reads as
  // destroyed afterwards.
  void Unload(bool unloadAllLoadedObjects);
  [[nodiscard]] bool IsUnloaded() const { return unloaded_; }
  // Where the bundle came from, for log lines: the path, or "<memory>".
  [[nodiscard]] const std::string& Origin() const { return origin_; }

  struct Archive;
  AssetBundle(std::unique_ptr<Archive> archive, std::string origin);

 private:
  static std::shared_ptr<AssetBundle> OpenFile(const std::string& path, AssetBundleOpenOperation* progress);
  static std::shared_ptr<AssetBundle> Open(std::unique_ptr<Archive> archive, std::string origin,
                                           AssetBundleOpenOperation* progress);
  static std::unique_ptr<Archive> OpenMemory(Bytes data, bool onePass);
  std::string Canonical(const std::string& name) const;

  struct Asset {
    static constexpr uint32_t kNoEntry = UINT32_MAX;  // a name only the manifest declares
    uint64_t nameOffset;
    uint64_t size;
    uint32_t nameLength;
    uint32_t index;  // in the archive
  };
  [[nodiscard]] std::string_view NameOf(const Asset& asset) const {
    return std::string_view(names_).substr(asset.nameOffset, asset.nameLength);
  }
  // The archive entry of that (canonical) name, or null.
  [[nodiscard]] const Asset* FindEntry(std::string_view name) const;
  std::optional<Bytes> ReadIndex(uint32_t index, uint64_t size, std::string_view name);

  // AssetStore::Source
  bool HasEntry(const std::string& name) const override;
  const SpriteSettings* SpriteSettingsFor(const std::string& name) const override;
  const std::vector<std::string>* ManifestAtlas(const std::string& name) const override;
  const nlohmann::ordered_json* ManifestTemplate(const std::string& name) const override;
  std::shared_ptr<Object> ResolveReference(const std::string& name, AssetKind kind) override;
  std::string Describe() const override;

  std::unique_ptr<Archive> archive_;
  std::string origin_;
  std::mutex mutex_;  // guards archive_ reads
  std::string names_;
  std::vector<Asset> assets_;     // archive entries in archive order, then manifest-only names
  std::vector<uint32_t> byName_;  // positions in assets_ of the archive entries, by name
  AssetManifest manifest_;
  AssetStore store_{*this};
  bool unloaded_ = false;
};

}  // namespace engine
