#pragma once
// WebCache: the static facade for cached downloads of pictures, asset bundles and raw files over
// the web cache store, the cached fetch routines and the ranged download job. Batch and single
// loads use the temporary placement; results come back through callbacks on the main thread.
// A missing callback is simply not called. Main thread only (the workers of IsCachedAsync and
// LoadCachedDataAsync read the store only).
//
// It lives with the download job it drives: the job sits a layer above the HTTP store.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/http_job.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/core/bytes.h"
#include "engine/http/http_request.h"
#include "http/cache_option.h"
#include "http/cacheable_download_handler.h"
#include "http/web_request_caching_extensions.h"

namespace Vesperin {

class WebCache {
 public:
  using Texture = std::shared_ptr<engine::Texture2D>;
  using Sprite = std::shared_ptr<engine::Sprite>;
  using Bundle = std::shared_ptr<engine::AssetBundle>;
  template <class T>
  using ListCallback = std::function<void(std::vector<T>)>;
  template <class T>
  using ItemCallback = std::function<void(int32_t index, T item)>;
  template <class T>
  using CodedCallback = std::function<void(int32_t code, T item)>;
  using FinishedCallback = std::function<void(int32_t code)>;
  using FlagsCallback = std::function<void(std::vector<bool>)>;
  using DataCallback = std::function<void(std::optional<engine::Bytes>)>;

  WebCache() = delete;

  // ---- cache queries
  [[nodiscard]] static bool IsCached(const std::string& url, CacheOption opt);
  // The checks run on a worker; `cb` gets one flag per URL on the main thread. An exception ends
  // the checks (later entries stay false) and the callback still comes.
  static void IsCachedAsync(std::vector<std::string> urls, CacheOption opt, FlagsCallback cb);
  // The entry's data file; empty for a placement without a directory.
  [[nodiscard]] static std::string GetCachePath(const std::string& url, CacheOption opt);
  static void DeleteCache(const std::string& url, CacheOption opt);
  [[nodiscard]] static std::optional<engine::Bytes> LoadCachedData(const std::string& url, CacheOption opt);
  static void LoadCachedDataAsync(const std::string& url, DataCallback cb, CacheOption opt);

  // ---- batch loads: cached URLs are reported during the call, the others fetched one by one
  static void GetTexture(std::vector<std::string> urls, ListCallback<Texture> cb, ItemCallback<Texture> onDownload);
  static void GetSprite(std::vector<std::string> urls, ListCallback<Sprite> cb, ItemCallback<Sprite> onDownload);
  static void GetAssetBundle(std::vector<std::string> urls, ListCallback<Bundle> cb, ItemCallback<Bundle> onDownload);

  // ---- single loads through a download job (null when none was started)
  static std::shared_ptr<HTTPJob> LoadTexture(const std::string& url, CodedCallback<Texture> cb);
  static std::shared_ptr<HTTPJob> LoadSprite(const std::string& url, CodedCallback<Sprite> cb);
  static std::shared_ptr<HTTPJob> LoadAssetbundle(const std::string& url, CodedCallback<Bundle> cb, int32_t threadNum);
  // `option` is accepted and not used: the job stores the body as the URL's temporary entry.
  static std::shared_ptr<HTTPJob> DownloadBytes(const std::string& url, CacheOption option,
                                                const std::optional<RequestHeaders>& rheaders, FinishedCallback cb,
                                                int32_t threadNum);

  // A GET written to `savePath` (through a temporary, renamed over it only after a successful
  // transfer: an error page never becomes the file); `func` runs once the request ended, whatever
  // its outcome. The request is returned at once for its progress and result.
  static std::shared_ptr<engine::HttpRequest> DownloadBytesSaveTo(const std::string& url, const std::string& savePath,
                                                                  const std::optional<RequestHeaders>& headers,
                                                                  std::function<void()> func);

  // A cached picture goes on `image` at once (read on a worker, never revalidated); an uncached
  // one is fetched with WebRequestCachingExtensions::LoadImage. `cb(sprite)` comes once, also
  // when the image was destroyed meanwhile (then it is not touched).
  static void LoadFastImage(engine::ui::Image* image, const std::string& url, SpriteCallback cb,
                            std::shared_ptr<engine::HttpRequest> request = nullptr);

  // Decodes cached bytes into a new non-readable texture; null (logged) when they do not decode.
  [[nodiscard]] static Texture Decode(const std::optional<engine::Bytes>& data);
};

}  // namespace Vesperin
