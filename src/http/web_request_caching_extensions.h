#pragma once
// The static entry point for HTTP fetches: connects requests to the web cache, carries the small
// request utilities, and starts the fetch routines on a host behaviour, adapting their results to
// the callback shapes the scripts use. Main thread only; every fetch is asynchronous and never
// fails synchronously: failures arrive through the callback.
//
// Routines without a caller-given host run on the shared host object "SharedImageLoad" (found by
// name or created on first use; it survives scene loads).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/sprite.h"
#include "engine/http/http_request.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/routine.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/graphic.h"
#include "http/cache_option.h"
#include "http/cacheable_download_handler.h"

namespace Vesperin {

using SpriteCallback = std::function<void(std::shared_ptr<engine::Sprite> sprite)>;
using BatchItemArrayCallback = std::function<void(const std::vector<int32_t>& indexAndStatus)>;

class WebRequestCachingExtensions {
 public:
  WebRequestCachingExtensions() = delete;

  // ---- request utilities

  // Connects `www` to the web cache: a new cacheable handler replaces its download handler and a
  // stored entity tag goes out as "If-None-Match". Null for kNotCache (request unchanged) or
  // after an error (logged).
  static std::shared_ptr<CacheableDownloadHandler> SetCacheable(const std::shared_ptr<engine::HttpRequest>& www,
                                                                const std::string& url, CacheOption option);
  // Gives the request a BypassCertificate hook (standard verification, see bypass_certificate.h).
  static void SkipSSLVerify(const std::shared_ptr<engine::HttpRequest>& request);
  // The body length the response announced: the first piece of a comma list that is neither
  // empty nor "0"; -1 for an empty value; 0 (logged) when missing or not a 32-bit number.
  [[nodiscard]] static int32_t GetContentLength(const engine::HttpRequest& request);
  // The same rule over a header value (null: the header is missing).
  [[nodiscard]] static int32_t ParseContentLength(const std::optional<std::string>& header);

  // ---- fetches on the shared host object

  static void HTTPLoadWebSprite(const std::string& url, SpriteCallback cb, CacheOption cacheOption,
                                std::shared_ptr<engine::HttpRequest> request = nullptr);
  static void HTTPLoadWebTexture2D(const std::string& url, TextureCallback cb, CacheOption cacheOption,
                                   std::shared_ptr<engine::HttpRequest> request = nullptr);
  static void HTTPDownloadCache(std::vector<std::string> urls, BatchDoneCallback onDone,
                                BatchItemArrayCallback OnItemFinish, CacheOption cacheOption,
                                std::shared_ptr<engine::HttpRequest> request = nullptr, bool fastCheck = false);
  static void HTTPDownloadBytes(const std::string& url, CacheOption cache, RequestHeaders headers, BytesCallback cb,
                                std::shared_ptr<engine::HttpRequest> request = nullptr);
  static void HTTPDownloadBytes(const std::string& url, CacheOption cache, BytesCallback cb,
                                std::shared_ptr<engine::HttpRequest> request = nullptr);
  static void HTTPPostJsonText(const std::string& url, const std::string& data, RequestHeaders headers, TextCallback cb,
                               std::shared_ptr<engine::HttpRequest> request = nullptr);
  static void HTTPPostJsonText(const std::string& url, const std::string& data, TextCallback cb,
                               std::shared_ptr<engine::HttpRequest> request = nullptr);

  // ---- from the cache only (synchronous)

  static void CacheLoadTexture2D(const std::string& url, const TextureCallback& cb, CacheOption cacheOption);
  static void CacheLoadSprite(const std::string& url, const SpriteCallback& cb, CacheOption cacheOption);

  // ---- hosted by a caller-given scene object

  // The routine runs on a behaviour of `host` (a DummyComponent is added when it has none that
  // can run routines) and lives as long as that object. An inactive object gets the warning
  // "object not active" and an immediate callback with -1.
  static void DownloadBytes(engine::SceneObject* host, const std::string& url, CacheOption cache,
                            RequestHeaders headers, BytesCallback cb,
                            std::shared_ptr<engine::HttpRequest> request = nullptr);
  static void DownloadBytes(engine::SceneObject* host, const std::string& url, CacheOption cache, BytesCallback cb,
                            std::shared_ptr<engine::HttpRequest> request = nullptr);
  static void PostJsonText(engine::SceneObject* host, const std::string& url, const std::string& data,
                           RequestHeaders headers, TextCallback cb,
                           std::shared_ptr<engine::HttpRequest> request = nullptr);
  static void PostJsonText(engine::SceneObject* host, const std::string& url, const std::string& data, TextCallback cb,
                           std::shared_ptr<engine::HttpRequest> request = nullptr);

  // ---- methods of a request object

  static void HTTPGet(const std::shared_ptr<engine::HttpRequest>& request, const std::string& url, CacheOption cache,
                      RequestHeaders headers, BytesCallback cb);
  static void HTTPGet(const std::shared_ptr<engine::HttpRequest>& request, const std::string& url, CacheOption cache,
                      BytesCallback cb);
  static void HTTPPost(const std::shared_ptr<engine::HttpRequest>& request, const std::string& url,
                       const std::string& data, RequestHeaders headers, TextCallback cb);
  static void HTTPPost(const std::shared_ptr<engine::HttpRequest>& request, const std::string& url,
                       const std::string& data, TextCallback cb);

  // ---- method of an image element

  // Fetches the picture through the temporary web cache. When it arrives and both it and `image`
  // are still alive, a whole-texture sprite (centre pivot, no name) goes on `image` and to `cb`;
  // otherwise `cb(nullptr)` and the image is left as it was.
  static void LoadImage(engine::ui::Image* image, const std::string& url, SpriteCallback cb,
                        std::shared_ptr<engine::HttpRequest> request = nullptr);

  // ---- others

  // Starts `routine` on `component`; logs "error" and starts nothing when it is null.
  static engine::RoutineHandle Run(engine::Routine routine, engine::Behaviour* component);
  // Nothing to release: no memory-resident cache is kept here.
  static void OnLowMemory() {}

  // The shared host behaviour.
  [[nodiscard]] static engine::Behaviour* SharedHost();
  // A whole-texture sprite with a centre pivot.
  [[nodiscard]] static std::shared_ptr<engine::Sprite> MakeSprite(const std::shared_ptr<engine::Texture2D>& texture);
};

}  // namespace Vesperin
