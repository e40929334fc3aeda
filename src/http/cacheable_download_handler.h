#pragma once
// The concrete cacheable handler and the frame-stepped fetch routines every cached fetch of the
// host goes through. Each single-request routine takes (or makes) its request, connects the
// cache (SetCacheable), sends, waits until the request is done and then calls its callback
// exactly once, unless its host behaviour is stopped first. Routines take every argument by
// value: their frames outlive the caller's.
//
// Headers given to callbacks point at the request's response headers for the duration of the
// call only; they are null when the response carried none.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/texture.h"
#include "engine/core/bytes.h"
#include "engine/http/http_headers.h"
#include "engine/http/http_request.h"
#include "engine/scene/routine.h"
#include "http/cache_option.h"
#include "http/icacheable_download_handler.h"

namespace Vesperin {

using ResponseHeaders = engine::HttpHeaderMap;
using RequestHeaders = std::map<std::string, std::string>;

using BytesCallback =
    std::function<void(int32_t code, const ResponseHeaders* headers, std::optional<engine::Bytes> body)>;
using TextCallback = std::function<void(int32_t code, const ResponseHeaders* headers, const std::string& text)>;
using TextureResultCallback =
    std::function<void(int32_t code, const ResponseHeaders* headers, std::shared_ptr<engine::Texture2D> texture)>;
using BundleResultCallback = std::function<void(int32_t code, const ResponseHeaders* headers,
                                                std::shared_ptr<engine::AssetBundle> bundle, const std::string& path)>;
using BatchDoneCallback = std::function<void(int32_t successes)>;
using BatchItemCallback = std::function<void(int32_t index, int32_t status)>;
using TextureCallback = std::function<void(std::shared_ptr<engine::Texture2D> texture)>;

class CacheableDownloadHandler final : public ICacheableDownloadHandler {
 public:
  CacheableDownloadHandler(const std::shared_ptr<engine::HttpRequest>& www, std::string url, CacheOption option,
                           const engine::Bytes* preallocBuffer = nullptr);

  // Connects `www` to the web cache: a new handler for `url` and `option` becomes its download
  // handler and a stored tag goes out as "If-None-Match". Null for kNotCache, and (logged) when
  // that fails.
  static std::shared_ptr<CacheableDownloadHandler> Connect(const std::shared_ptr<engine::HttpRequest>& www,
                                                           const std::string& url, CacheOption option);

  // Seconds of game time between two fetches of a batch.
  static inline float BatchDownloadWait = 0.5f;

  // `request` may be null: the routine then makes the default request (a GET; a texture GET; a
  // bundle GET; for PostJsonText a POST).
  static engine::Routine GetBytes(std::string url, CacheOption option, RequestHeaders rheaders, BytesCallback cb,
                                  std::shared_ptr<engine::HttpRequest> request = nullptr);
  static engine::Routine GetBytes(std::string url, CacheOption option, BytesCallback cb,
                                  std::shared_ptr<engine::HttpRequest> request = nullptr);
  static engine::Routine GetText(std::string url, CacheOption option, TextCallback cb,
                                 std::shared_ptr<engine::HttpRequest> request = nullptr);
  static engine::Routine GetTexture2D(std::string url, CacheOption option, TextureResultCallback cb,
                                      std::shared_ptr<engine::HttpRequest> request = nullptr);
  static engine::Routine GetAssetBundle(std::string url, CacheOption option, BundleResultCallback cb,
                                        std::shared_ptr<engine::HttpRequest> request = nullptr);
  // Never connected to the cache.
  static engine::Routine PostJsonText(std::string url, std::string data, RequestHeaders rheaders, TextCallback cb,
                                      std::shared_ptr<engine::HttpRequest> request = nullptr);
  static engine::Routine PostJsonText(std::string url, std::string data, TextCallback cb,
                                      std::shared_ptr<engine::HttpRequest> request = nullptr);
  // One URL at a time through GetBytes, BatchDownloadWait seconds after each. A caller-given
  // request is the template of every fetch (a request can be sent only once).
  static engine::Routine BatchCache(std::vector<std::string> urls, CacheOption option, BatchDoneCallback onDone,
                                    BatchItemCallback onItemFinished,
                                    std::shared_ptr<engine::HttpRequest> request = nullptr, bool fastCheck = false);

  // A 1x1 texture into which `data` is decoded (the placeholder when it does not decode), marked
  // non-readable; null for null data or on an exception.
  [[nodiscard]] static std::shared_ptr<engine::Texture2D> BytesToexture2D(const std::optional<engine::Bytes>& data);
  // From the cache only. `cb` gets the texture or null; not called after an exception.
  static void GetCacheTexture2D(const std::string& url, CacheOption option, const TextureCallback& cb);

  // A fresh unsent request with the method, URL, headers and time-outs of `model`.
  [[nodiscard]] static std::shared_ptr<engine::HttpRequest> CopyRequest(const engine::HttpRequest& model);
};

// Registers HttpClient::PumpMainThread as a frame service once per process, so completions
// reach the routines. Every fetch routine calls it; the application may call it earlier.
void EnsureHttpPump();

}  // namespace Vesperin
