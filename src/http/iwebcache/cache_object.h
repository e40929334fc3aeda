#pragma once
// A cached body on disk with lazy views of it. The file stream, texture and sprite are made on
// first use and kept; the bundle is loaded on every access. Every failure is logged and gives
// null. Main thread only.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/core/bytes.h"
#include "engine/scene/behaviour.h"
#include "http/iwebcache/meta_info.h"

namespace iWebCache {

// The host of the object cache's routines: one on the hidden scene object "__SharedDownloader__",
// kept across scene loads, made on first use.
class DownloaderHost final : public engine::Behaviour {};
DownloaderHost* SharedDownloaderHost();

class Object {
 public:
  static inline const std::string kDataSufix = "_d";
  static inline const std::string kEtagSufix = "_e";

  Object(std::string path, MetaInfo meta);
  ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // The cache directory (temporary cache + "/iWebCache/") followed by the SHA-1 of the URL in 40
  // upper-case hexadecimal digits; creates the directory when it is missing.
  [[nodiscard]] static std::string GetCachePath(const std::string& url);

  [[nodiscard]] const std::string& FilePath() const noexcept { return mCacheFilePath; }
  [[nodiscard]] std::optional<std::filesystem::file_status> fileInfo() const;
  [[nodiscard]] const MetaInfo& Info() const noexcept { return mCachedInfo; }
  // The data file opened for reading and writing (created, not truncated); null after an error.
  std::FILE* mStream();
  // The whole data file; empty when it cannot be read.
  [[nodiscard]] engine::Bytes GetData();
  void Write(const uint8_t* data, size_t dataLength);
  std::shared_ptr<engine::Texture2D> texture();
  // Pivot at the lower-left corner.
  std::shared_ptr<engine::Sprite> sprite();
  std::shared_ptr<engine::AssetBundle> assetBundle();
  [[nodiscard]] const std::string& ContentType() const noexcept { return mCachedInfo.ContentType; }
  void LoadAssetbundleAsync(std::function<void(std::shared_ptr<engine::AssetBundle>)> cb);
  void Release();

  std::shared_ptr<engine::Sprite> _sprite;

 private:
  std::string mCacheFilePath;
  MetaInfo mCachedInfo;
  std::FILE* _Stream = nullptr;
  std::shared_ptr<engine::Texture2D> _texture;
  bool textureTried_ = false;
};

}  // namespace iWebCache
