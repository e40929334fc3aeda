// Script faces of the cache placement, the web cache store and the cacheable handler:
// Vesperin.CacheOption, Vesperin.ICacheableDownloadHandler (the store statics and what a handler
// returned by req:SetCacheable reports) and Vesperin.CacheableDownloadHandler (the batch pause and
// the synchronous texture helpers).
//
// Textures handed to a script (BytesToexture2D's result, GetCacheTexture2D's callback argument)
// are given to the calling script's state: Lua holds engine objects only weakly, so without that
// they would be freed as soon as the call returned. The cipher key of the store is not offered.

#include <memory>
#include <optional>
#include <string>

#include "engine/assets/texture.h"
#include "engine/core/bytes.h"
#include "http/cache_option.h"
#include "http/cacheable_download_handler.h"
#include "http/icacheable_download_handler.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/function.h"

namespace Vesperin {

namespace {

using Store = ICacheableDownloadHandler;
using script::Function;

void BindCacheOption() {
  script::Enum<CacheOption>("Vesperin.CacheOption")
      .Value("kNotCache", CacheOption::kNotCache)
      .Value("kCacheTemporary", CacheOption::kCacheTemporary)
      .Value("kCachePersisten", CacheOption::kCachePersisten);
}

void BindStore() {
  script::Bind<Store> b("Vesperin.ICacheableDownloadHandler");
  b.StaticField("kDataSufix", &Store::kDataSufix)
      .StaticField("kEtagSufix", &Store::kEtagSufix)
      .Static("GetCachePath", &Store::GetCachePath)
      .Static("GetCacheEtag", &Store::GetCacheEtag)
      .Static("IsCached", &Store::IsCached)
      .Static("LoadCache", &Store::LoadCache)
      // The tag may be nil (an empty tag file is written). File errors become Lua errors.
      .Static("SaveCache",
              [](const std::string& url, const std::optional<std::string>& etag, const engine::Bytes& data,
                 CacheOption option) { Store::SaveCache(url, etag, data, option); })
      .Static("RemoveCache", [](const std::string& url, CacheOption option) { Store::RemoveCache(url, option); })
      .Static("RemoveCache",
              [](const std::string& url, bool saveAsPersistent) { Store::RemoveCache(url, saveAsPersistent); })
      .Static("EntryName", &Store::EntryName)
      .Property("isDone", &Store::isDone)
      .Property("url", [](const Store& h) { return h.Url(); })
      .Property("option", &Store::Option)
      .Method("GetProgress", [](Store& h) { return h.GetProgress(); });
  script::engine_lua::Prepare(b.Info());
}

void BindHandler() {
  script::Bind<CacheableDownloadHandler> b("Vesperin.CacheableDownloadHandler");
  b.Extends<Store>()
      .StaticField("BatchDownloadWait", &CacheableDownloadHandler::BatchDownloadWait)
      .Static("BytesToexture2D",
              [](const std::optional<engine::Bytes>& data) {
                return script::engine_lua::Created(CacheableDownloadHandler::BytesToexture2D(data));
              })
      .Static("GetCacheTexture2D", [](const std::string& url, CacheOption option, Function cb) {
        CacheableDownloadHandler::GetCacheTexture2D(url, option, [&cb](std::shared_ptr<engine::Texture2D> t) {
          if (!cb) return;
          if (lua_State* L = cb.Ref().MainState(); L && t) script::engine_lua::Adopt(L, t);
          cb.Invoke(t);
        });
      });
  script::engine_lua::Prepare(b.Info());
}

script::Registrar reg([] {
  BindCacheOption();
  BindStore();
  BindHandler();
});

}  // namespace

}  // namespace Vesperin
