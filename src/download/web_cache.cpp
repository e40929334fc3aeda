/*
 * Serves textures, sprites and asset bundles from the temporary cache and downloads what is
 * missing there. Batch loads first walk the URLs, filling results from the cache and noting the
 * rest by index, then pass a shared batch to a routine that fetches those in turn. Single loads
 * use a download job instead, whose finish callback reads the stored entry back from the cache.
 * Sprite loads are texture loads with converting callbacks. Worker threads only read the store,
 * and results return to the main thread before a callback sees them.
 */
#include "download/web_cache.h"

#include <utility>

#include "engine/core/log.h"
#include "engine/http/download_handler.h"
#include "http/icacheable_download_handler.h"
#include "http/web_request_caching_extensions.h"
#include "resources/asset_bundle_loader.h"
#include "sched/main_thread.h"
#include "util/utility.h"

namespace Vesperin {

namespace {

using Store = ICacheableDownloadHandler;
constexpr CacheOption kTemp = CacheOption::kCacheTemporary;

// A 304 carries no body but confirms the stored one, so it counts as success like a 200.
bool Usable(int32_t code) { return code == 200 || code == 304; }

// State shared by a batch call and its routine. `result` has one slot per URL and `pending` holds
// indexes into both lists: for three URLs with only the second cached, result[1] is filled and
// pending is {0, 2}. A slot that is never filled stays null.
template <class T>
struct Batch {
  std::vector<std::string> urls;
  std::vector<T> result;
  std::vector<size_t> pending;
};

engine::Routine FetchTextures(std::shared_ptr<Batch<WebCache::Texture>> batch,
                              WebCache::ListCallback<WebCache::Texture> cb,
                              WebCache::ItemCallback<WebCache::Texture> onDownload) {
  // Even with nothing pending, the list callback waits for this frame.
  co_await engine::WaitFrame();
  for (size_t i : batch->pending) {
    WebCache::Texture got;
    int32_t code = 0;
    // The callback may write to `got` and `code` by reference because these locals stay alive in
    // the coroutine frame while the fetch is awaited.
    co_await CacheableDownloadHandler::GetTexture2D(batch->urls[i], kTemp,
                                                    [&](int32_t c, const ResponseHeaders*, WebCache::Texture t) {
                                                      code = c;
                                                      got = std::move(t);
                                                    });
    // The list takes a texture only with a usable status; otherwise the slot stays null, so later
    // results keep their positions.
    if (got && Usable(code)) batch->result[i] = got;
    if (onDownload) onDownload(static_cast<int32_t>(i), got);
  }
  if (cb) cb(batch->result);
}

engine::Routine FetchBundles(std::shared_ptr<Batch<WebCache::Bundle>> batch,
                             WebCache::ListCallback<WebCache::Bundle> cb,
                             WebCache::ItemCallback<WebCache::Bundle> onDownload) {
  co_await engine::WaitFrame();
  for (size_t i : batch->pending) {
    bool body = false;
    int32_t code = 0;
    // Only the presence of a body is noted; the bundle is opened from the entry's data file, not
    // from these bytes.
    co_await CacheableDownloadHandler::GetBytes(batch->urls[i], kTemp,
                                                [&](int32_t c, const ResponseHeaders*, std::optional<engine::Bytes> b) {
                                                  code = c;
                                                  body = b.has_value();
                                                });
    if (body && Usable(code)) {
      AssetBundleLoader::LoadFromFileAsync(WebCache::GetCachePath(batch->urls[i], kTemp),
                                           [batch, i, onDownload](WebCache::Bundle bundle) {
                                             batch->result[i] = bundle;
                                             if (onDownload) onDownload(static_cast<int32_t>(i), bundle);
                                           });
    } else if (onDownload) {
      onDownload(static_cast<int32_t>(i), nullptr);
    }
  }
  if (cb) cb(batch->result);
}

}  // namespace

bool WebCache::IsCached(const std::string& url, CacheOption opt) { return Store::IsCached(url, opt); }

void WebCache::IsCachedAsync(std::vector<std::string> urls, CacheOption opt, FlagsCallback cb) {
  // The entry paths need the run-wide values, read on the main thread before the worker starts.
  (void)Store::TempPath();
  // The closure is mutable so that `cb` can be moved on into the second one, which runs on the
  // main thread. `flags` is shared between the two and starts all false, so URLs that were not
  // reached read as not cached.
  MainThread::executeAsync([urls = std::move(urls), opt, cb = std::move(cb)]() mutable {
    auto flags = std::make_shared<std::vector<bool>>(urls.size(), false);
    try {
      for (size_t i = 0; i < urls.size(); ++i) (*flags)[i] = Store::IsCached(urls[i], opt);
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("IsCachedAsync: ") + e.what());
    }
    MainThread::executeInUpdate([flags, cb = std::move(cb)] {
      if (cb) cb(*flags);
    });
  });
}

std::string WebCache::GetCachePath(const std::string& url, CacheOption opt) {
  const std::string path = Store::GetCachePath(url, opt);
  // The suffix is added only to a real path; otherwise an empty result would turn into a bare
  // suffix that looks like a file name.
  return path.empty() ? path : path + Store::kDataSufix;
}

void WebCache::DeleteCache(const std::string& url, CacheOption opt) { Store::RemoveCache(url, opt); }

std::optional<engine::Bytes> WebCache::LoadCachedData(const std::string& url, CacheOption opt) {
  return Store::LoadCache(url, opt);
}

void WebCache::LoadCachedDataAsync(const std::string& url, DataCallback cb, CacheOption opt) {
  Store::LoadCacheAsync(url, opt, std::move(cb));
}

void WebCache::LoadFastImage(engine::ui::Image* image, const std::string& url, SpriteCallback cb,
                             std::shared_ptr<engine::HttpRequest> request) {
  try {
    if (!IsCached(url, kTemp)) {
      WebRequestCachingExtensions::LoadImage(image, url, std::move(cb), std::move(request));
      return;
    }
    // The image can be destroyed while the worker reads, so the callback holds a handle and asks
    // it for the image again instead of keeping the raw pointer.
    engine::Handle<engine::ui::Image> target(image);
    LoadCachedDataAsync(
        url,
        [target, url, cb = std::move(cb), request = std::move(request)](std::optional<engine::Bytes> data) mutable {
          // The entry can disappear between the IsCached check and the read, in which case the
          // picture is fetched from the network after all.
          if (!data) {
            WebRequestCachingExtensions::LoadImage(target.Get(), url, std::move(cb), std::move(request));
            return;
          }
          // Bytes that do not decode leave the image unchanged, and `cb` receives the null sprite
          // without a network attempt.
          auto sprite = Utility::ToSprite(Decode(data));
          if (sprite) {
            if (auto* img = target.Get()) {
              img->sprite = sprite;
              img->SetVerticesDirty();
            }
          }
          if (cb) cb(std::move(sprite));
        },
        kTemp);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("LoadFastImage ") + engine::Printable(url) + ": " + e.what());
  }
}

WebCache::Texture WebCache::Decode(const std::optional<engine::Bytes>& data) {
  return CacheableDownloadHandler::BytesToexture2D(data);
}

void WebCache::GetTexture(std::vector<std::string> urls, ListCallback<Texture> cb, ItemCallback<Texture> onDownload) {
  auto batch = std::make_shared<Batch<Texture>>();
  batch->result.resize(urls.size());
  for (size_t i = 0; i < urls.size(); ++i) {
    // Only a texture that decoded reaches `continue`. A missing entry, one that does not decode
    // and one whose read throws all fall through to `pending`, so a bad cache entry is downloaded
    // again.
    if (IsCached(urls[i], kTemp)) {
      try {
        auto texture = Decode(LoadCachedData(urls[i], kTemp));
        if (texture) {
          batch->result[i] = texture;
          if (onDownload) onDownload(static_cast<int32_t>(i), texture);
          continue;
        }
      } catch (const std::exception& e) {
        engine::Log::Error(std::string("WebCache.GetTexture ") + engine::Printable(urls[i]) + ": " + e.what());
      }
    }
    batch->pending.push_back(i);
  }
  // Moved only now, because the loop above still reads `urls`; the routine looks its indexes up in
  // the batch.
  batch->urls = std::move(urls);
  MainThread::executeRoutine(
      [batch, cb = std::move(cb), onDownload = std::move(onDownload)] { return FetchTextures(batch, cb, onDownload); });
}

void WebCache::GetSprite(std::vector<std::string> urls, ListCallback<Sprite> cb, ItemCallback<Sprite> onDownload) {
  // Both adapters stay empty when their callback is missing, so GetTexture's own checks skip them.
  // The list adapter converts slot by slot, which keeps sprite i matched to URL i.
  ItemCallback<Texture> item;
  if (onDownload) item = [onDownload](int32_t i, Texture t) { onDownload(i, Utility::ToSprite(t)); };
  ListCallback<Texture> list;
  if (cb) {
    list = [cb](std::vector<Texture> textures) {
      std::vector<Sprite> sprites(textures.size());
      for (size_t i = 0; i < textures.size(); ++i) sprites[i] = Utility::ToSprite(textures[i]);
      cb(std::move(sprites));
    };
  }
  GetTexture(std::move(urls), std::move(list), std::move(item));
}

void WebCache::GetAssetBundle(std::vector<std::string> urls, ListCallback<Bundle> cb, ItemCallback<Bundle> onDownload) {
  auto batch = std::make_shared<Batch<Bundle>>();
  batch->result.resize(urls.size());
  for (size_t i = 0; i < urls.size(); ++i) {
    if (IsCached(urls[i], kTemp)) {
      try {
        // Same scheme as GetTexture, but the bundle is opened from the data file by path. A null
        // bundle or an exception sends the URL to `pending`.
        auto bundle = AssetBundleLoader::LoadFromFile(GetCachePath(urls[i], kTemp));
        if (bundle) {
          batch->result[i] = bundle;
          if (onDownload) onDownload(static_cast<int32_t>(i), bundle);
          continue;
        }
      } catch (const std::exception& e) {
        engine::Log::Error(std::string("WebCache.GetAssetBundle ") + engine::Printable(urls[i]) + ": " + e.what());
      }
    }
    batch->pending.push_back(i);
  }
  batch->urls = std::move(urls);
  MainThread::executeRoutine(
      [batch, cb = std::move(cb), onDownload = std::move(onDownload)] { return FetchBundles(batch, cb, onDownload); });
}

std::shared_ptr<HTTPJob> WebCache::LoadTexture(const std::string& url, CodedCallback<Texture> cb) {
  try {
    // On a cache hit `cb` runs before this function returns, and the null result tells the caller
    // that no job exists. The inner try turns a failed cache read into a download instead of
    // ending the load.
    if (IsCached(url, kTemp)) {
      try {
        auto texture = Decode(LoadCachedData(url, kTemp));
        if (texture) {
          if (cb) cb(200, texture);
          return nullptr;
        }
      } catch (const std::exception& e) {
        engine::Log::Error(std::string("WebCache.LoadTexture ") + engine::Printable(url) + ": " + e.what());
      }
    }
    return DownloadBytes(
        url, CacheOption::kNotCache, std::nullopt,
        [url, cb](int32_t code) {
          if (!cb) return;
          // The job reports only a status, so the picture is read back from the temporary entry
          // where the body was stored. The code is passed on unchanged: a 404 gives cb(404, null),
          // and a 304 gives 304 with the cached picture.
          cb(code, Usable(code) ? Decode(LoadCachedData(url, kTemp)) : nullptr);
        },
        3);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("WebCache.LoadTexture ") + engine::Printable(url) + ": " + e.what());
    return nullptr;
  }
}

std::shared_ptr<HTTPJob> WebCache::LoadSprite(const std::string& url, CodedCallback<Sprite> cb) {
  CodedCallback<Texture> adapt;
  // Left empty without a `cb`, so that LoadTexture skips both the call and the conversion.
  if (cb) adapt = [cb](int32_t code, Texture t) { cb(code, Utility::ToSprite(t)); };
  return LoadTexture(url, std::move(adapt));
}

std::shared_ptr<HTTPJob> WebCache::LoadAssetbundle(const std::string& url, CodedCallback<Bundle> cb,
                                                   int32_t threadNum) {
  try {
    // A bundle the loader already holds for this URL is handed out first, without touching the
    // disk or the network.
    if (auto held = AssetBundleLoader::GetCached(url)) {
      if (cb) cb(200, held);
      return nullptr;
    }
    const std::string path = GetCachePath(url, kTemp);
    if (IsCached(url, kTemp)) {
      AssetBundleLoader::LoadFromFileAsync(path, [cb](Bundle b) {
        if (b && cb) cb(200, b);
      });
    }
    return DownloadBytes(
        url, CacheOption::kNotCache, std::nullopt,
        [path, cb](int32_t code) {
          // A failed status is passed on as it is with a null bundle, so a 404 gives cb(404,
          // null). After a 200 or 304 the entry's file is opened, and a loaded bundle is reported
          // as 200 in both cases.
          if (!Usable(code)) {
            if (cb) cb(code, nullptr);
            return;
          }
          AssetBundleLoader::LoadFromFileAsync(path, [cb](Bundle b) {
            if (b && cb) cb(200, b);
          });
        },
        threadNum);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("WebCache.LoadAssetbundle ") + engine::Printable(url) + ": " + e.what());
    return nullptr;
  }
}

std::shared_ptr<HTTPJob> WebCache::DownloadBytes(const std::string& url, CacheOption /*option*/,
                                                 const std::optional<RequestHeaders>& rheaders, FinishedCallback cb,
                                                 int32_t threadNum) {
  auto job = std::make_shared<HTTPJob>();
  // The hook owns a copy of the headers because it can run after the caller's map is gone. Both
  // hooks are set before Download starts the job.
  job->PrepareRequest = [headers = rheaders.value_or(RequestHeaders{})](std::shared_ptr<engine::HttpRequest> r) {
    WebRequestCachingExtensions::SkipSSLVerify(r);
    for (const auto& [name, value] : headers) r->SetRequestHeader(name, value);
  };
  job->OnFinished = std::move(cb);
  job->Download(url, threadNum);
  return job;
}

std::shared_ptr<engine::HttpRequest> WebCache::DownloadBytesSaveTo(const std::string& url, const std::string& savePath,
                                                                   const std::optional<RequestHeaders>& headers,
                                                                   std::function<void()> func) {
  auto request = std::make_shared<engine::HttpRequest>(url, "GET");
  WebRequestCachingExtensions::SkipSSLVerify(request);
  request->SetDownloadHandler(std::make_shared<engine::FileHandler>(savePath));
  if (headers) {
    for (const auto& [name, value] : *headers) request->SetRequestHeader(name, value);
  }
  EnsureHttpPump();
  // The continuation holds the request, keeping it alive until the transfer ends even if the
  // caller drops the returned pointer.
  Utility::Yield(request->Send(), [request, func = std::move(func)] {
    if (func) func();
  });
  return request;
}

}  // namespace Vesperin
