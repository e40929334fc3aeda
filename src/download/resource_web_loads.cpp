/*
 * Fetches a texture or an asset bundle from a URL and hands it to a callback. Textures are left to
 * the web cache, while bundles are downloaded by a routine that runs on the resource manager. A
 * failed bundle load ends in a null bundle.
 */
#include "download/resource_web_loads.h"

#include "download/web_cache.h"
#include "engine/core/log.h"
#include "engine/http/bundle_handler.h"
#include "engine/http/http_request.h"
#include "http/cacheable_download_handler.h"
#include "http/web_request_caching_extensions.h"

namespace Vesperin {

void ResourceWebLoads::LoadNetworkImage(const std::string& url, TextureResult func) {
  WebCache::LoadTexture(url, [func = std::move(func)](int32_t code, std::shared_ptr<engine::Texture2D> texture) {
    if (func) func(code, std::move(texture));
  });
}

void ResourceWebLoads::LoadWebAssetbundle(ResourceManager& rm, const std::string& url, BundleResult func) {
  // `func` is copied into the routine, so it is still usable here when StartRoutine gives an empty
  // handle.
  if (rm.StartRoutine(coLoadWebAssetbundle(url, func)).IsEmpty() && func) func(nullptr);
}

// The URL is taken by value because the routine's frame outlives the caller's string.
engine::Routine ResourceWebLoads::coLoadWebAssetbundle(std::string url, BundleResult func) {
  auto request = std::make_shared<engine::HttpRequest>(url, "GET");
  auto handler = std::make_shared<engine::BundleHandler>();
  std::string error;
  std::shared_ptr<engine::AsyncOperation> op;
  try {
    WebRequestCachingExtensions::SkipSSLVerify(request);
    request->SetDownloadHandler(handler);
    EnsureHttpPump();
    op = request->Send();
  } catch (const std::exception& e) {
    error = e.what();
  }
  // If the setup threw, `op` is null and the wait is skipped, but control still reaches Dispose
  // and the callback.
  if (op) co_await engine::WaitOperation(op);
  std::shared_ptr<engine::AssetBundle> bundle;
  if (error.empty()) {
    if (request->GetResult() == engine::RequestResult::Success) bundle = handler->GetAssetBundle();
    if (!bundle) {
      error = request->GetError().empty() ? "status " + std::to_string(request->ResponseCode()) + ", no bundle"
                                          : request->GetError();
    }
  }
  request->Dispose();
  if (!bundle) engine::Log::Error("coLoadWebAssetbundle " + engine::Printable(url) + ": " + error);
  if (func) func(std::move(bundle));
}

}  // namespace Vesperin
