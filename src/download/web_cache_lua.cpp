// Script face of Vesperin.WebCache: every operation as a static function. Callbacks are Lua
// functions (nil: not called); textures, sprites and bundles handed to a callback belong to the
// calling script's state. Headers are a table of names to values or nil.
//   list  fn(items)          one slot per URL, nil where nothing was obtained
//   item  fn(index, item)    index counts the URLs from 0
//   coded fn(code, item)     item nil unless the load gave one
//   done  fn(code)           the download job's outcome
// image:LoadFastImage(url, fn(sprite or nil)[, request]) is a method of Engine.Image, and
// Vesperin.Utility.DownloadImage(url, fn(sprite) or fn()[, ignoreCache]) a static of Utility.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/image_download.h"
#include "download/web_cache.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/function.h"
#include "util/utility.h"

namespace Vesperin {
namespace {

using script::Function;
using Headers = std::optional<RequestHeaders>;

// Hands the object to the main Lua state of the callback's function, so that what a script
// receives belongs to that script's state. A null object, or a function without a state, is passed
// over, which lets the wrappers below pass on whatever they got without testing it first.
void Keep(const Function& cb, std::shared_ptr<engine::Object> object) {
  if (!object) return;
  if (lua_State* L = cb.Ref().MainState()) script::engine_lua::Adopt(L, std::move(object));
}

// Wraps a script function as a list callback. A nil function gives an empty callback instead of a
// wrapper that does nothing. Ownership is settled for the items before the function runs, because
// the script may use them at once.
template <class T>
WebCache::ListCallback<T> ListTo(Function cb) {
  if (!cb) return {};
  return [cb = std::move(cb)](std::vector<T> items) {
    // Null items pass through Keep untouched and stay in the list, so the positions still match
    // the URLs.
    for (const auto& item : items) Keep(cb, item);
    cb.Invoke(items);
  };
}

// The per-URL counterpart of ListTo. The index is passed on as it comes, so a script that stores
// items in a Lua list counting from 1 has to add one itself.
template <class T>
WebCache::ItemCallback<T> ItemTo(Function cb) {
  if (!cb) return {};
  return [cb = std::move(cb)](int32_t index, T item) {
    Keep(cb, item);
    cb.Invoke(index, item);
  };
}

// The wrapper for loads of a single URL. The function runs even when the item is null, so a script
// learns of a failed load from the code.
template <class T>
WebCache::CodedCallback<T> CodedTo(Function cb) {
  if (!cb) return {};
  return [cb = std::move(cb)](int32_t code, T item) {
    Keep(cb, item);
    cb.Invoke(code, item);
  };
}

const script::Registrar kWebCacheBindings([] {
  using Texture = WebCache::Texture;
  using Sprite = WebCache::Sprite;
  using Bundle = WebCache::Bundle;
  script::Bind<WebCache> b("Vesperin.WebCache");
  b.Static("IsCached", &WebCache::IsCached)
      .Static("IsCachedAsync",
              [](std::vector<std::string> urls, CacheOption opt, Function cb) {
                // Here the wrapper is handed over even for a nil function, so the test sits inside
                // it. The flags reach the script as one list.
                WebCache::IsCachedAsync(std::move(urls), opt, [cb = std::move(cb)](std::vector<bool> flags) {
                  if (cb) cb.Invoke(flags);
                });
              })
      .Static("GetCachePath", &WebCache::GetCachePath)
      .Static("DeleteCache", &WebCache::DeleteCache)
      .Static("LoadCachedData",
              [](const std::string& url, CacheOption opt) -> std::optional<std::string> {
                auto data = WebCache::LoadCachedData(url, opt);
                // No data and empty data stay apart: the first gives nil, the second an empty
                // string.
                if (!data) return std::nullopt;
                // Built from the byte range and not as a C string, so zero bytes within the data
                // survive on the way to Lua.
                return std::string(data->begin(), data->end());
              })
      .Static("LoadCachedDataAsync",
              [](const std::string& url, Function cb, CacheOption opt) {
                WebCache::LoadCachedDataAsync(
                    url,
                    [cb = std::move(cb)](std::optional<engine::Bytes> data) {
                      if (!cb) return;
                      // The function gets one argument either way: the bytes as a string, or a
                      // null when there is no data.
                      if (data)
                        cb.Invoke(std::string(data->begin(), data->end()));
                      else
                        cb.Invoke(nullptr);
                    },
                    opt);
              })
      .Static("GetTexture",
              [](std::vector<std::string> urls, Function cb, Function onDownload) {
                // The two functions are wrapped separately: cb gets the whole list, onDownload one
                // item at a time. Either may be nil without affecting the other.
                WebCache::GetTexture(std::move(urls), ListTo<Texture>(std::move(cb)),
                                     ItemTo<Texture>(std::move(onDownload)));
              })
      .Static("GetSprite",
              [](std::vector<std::string> urls, Function cb, Function onDownload) {
                WebCache::GetSprite(std::move(urls), ListTo<Sprite>(std::move(cb)),
                                    ItemTo<Sprite>(std::move(onDownload)));
              })
      .Static("GetAssetBundle",
              [](std::vector<std::string> urls, Function cb, Function onDownload) {
                WebCache::GetAssetBundle(std::move(urls), ListTo<Bundle>(std::move(cb)),
                                         ItemTo<Bundle>(std::move(onDownload)));
              })
      .Static("LoadTexture", [](const std::string& url,
                                Function cb) { return WebCache::LoadTexture(url, CodedTo<Texture>(std::move(cb))); })
      .Static("LoadSprite", [](const std::string& url,
                               Function cb) { return WebCache::LoadSprite(url, CodedTo<Sprite>(std::move(cb))); })
      .Static("LoadAssetbundle",
              [](const std::string& url, Function cb, std::optional<int32_t> threadNum) {
                // A script that leaves the thread number out gets 3; DownloadBytes below uses the
                // same default.
                return WebCache::LoadAssetbundle(url, CodedTo<Bundle>(std::move(cb)), threadNum.value_or(3));
              })
      .Static("DownloadBytes",
              [](const std::string& url, CacheOption option, Headers headers, Function cb,
                 std::optional<int32_t> threadNum) {
                WebCache::FinishedCallback done;
                // With a nil function, done stays empty, as the typed wrappers above do it.
                if (cb) done = [cb = std::move(cb)](int32_t code) { cb.Invoke(code); };
                return WebCache::DownloadBytes(url, option, headers, std::move(done), threadNum.value_or(3));
              })
      .Static("DownloadBytesSaveTo",
              [](const std::string& url, const std::string& savePath, Headers headers, Function func) {
                // func is copied into the closure and not moved, because Keep needs it again once
                // the request exists.
                auto request = WebCache::DownloadBytesSaveTo(url, savePath, headers, [func] {
                  if (func) func.Invoke();
                });
                // The request goes to the script as well, so it is adopted by the same state
                // before it is returned.
                Keep(func, request);
                return request;
              });
});

// The single-sprite form of the wrappers above. A null sprite is still passed to the function, as
// the script is told of a failure that way.
SpriteCallback SpriteTo(Function cb) {
  if (!cb) return {};
  return [cb = std::move(cb)](std::shared_ptr<engine::Sprite> sprite) {
    Keep(cb, sprite);
    cb.Invoke(sprite);
  };
}

const script::Registrar kImageBindings([] {
  script::Bind<engine::ui::Image> image("Engine.Image");
  image.Method("LoadFastImage", [](engine::ui::Image& img, const std::string& url, std::optional<Function> cb,
                                   std::optional<std::shared_ptr<engine::HttpRequest>> request) {
    // An absent function becomes an empty Function, which SpriteTo turns into an empty callback;
    // an absent request becomes a null pointer.
    WebCache::LoadFastImage(&img, url, SpriteTo(cb.value_or(Function())), request.value_or(nullptr));
  });
  image.Params("LoadFastImage", {"url", "cb: fun(sprite: Engine.Sprite|nil)|nil", "request: Engine.HttpRequest|nil"});
  script::engine_lua::Prepare(image.Info());

  script::Bind<Utility> utility("Vesperin.Utility");
  utility.Static("DownloadImage", [](const std::string& url, Function cb, std::optional<bool> ignoreCache) {
    ImageDownload::DownloadImage(
        url,
        [cb = std::move(cb)](std::shared_ptr<engine::Sprite> sprite) {
          if (!cb) return;
          // A failed download calls the function with no argument at all, whereas LoadFastImage
          // passes a null sprite. In Lua both read as nil, but a function that counts its
          // arguments sees the difference.
          if (!sprite) {
            cb.Invoke();
            return;
          }
          // Adoption comes before the call, so the sprite already belongs to the state when the
          // script's code runs.
          Keep(cb, sprite);
          cb.Invoke(sprite);
        },
        ignoreCache.value_or(false));
  });
  utility.Params("DownloadImage", {"url", "cb: fun(sprite: Engine.Sprite|nil)", "ignoreCache: boolean|nil"});
});

}  // namespace
}  // namespace Vesperin
