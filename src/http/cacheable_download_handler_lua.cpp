// Script faces of the cache placement, the web cache store and the cacheable handler:
// Vesperin.CacheOption, Vesperin.ICacheableDownloadHandler (the store statics and what a handler
// returned by req:SetCacheable reports) and Vesperin.CacheableDownloadHandler (the batch pause and
// the synchronous texture helpers).
//
// Textures handed to a script (BytesToexture2D's result, GetCacheTexture2D's callback argument)
// are given to the calling script's state: Lua holds engine objects only weakly, so without that
// they would be freed as soon as the call returned.
//
// A handler's m... fields are read-only views (copies of the body received so far and of the
// body handed out); its hooks are callable as the engine calls them.

#include <algorithm>
#include <cstdint>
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

// Reads the handler's protected fields for the views below; never instantiated.
struct Fields : Store {
  static const engine::Handle<engine::HttpRequest>& WebRequest(const Store& h) { return h.*(&Fields::mWebRequest); }
  static const std::optional<engine::Bytes>& Stream(const Store& h) { return h.*(&Fields::mStream); }
  static const std::optional<engine::Bytes>& Buffer(const Store& h) { return h.*(&Fields::mBuffer); }
  static uint64_t ContentLength(const Store& h) { return h.*(&Fields::mContentLength); }
};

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
      .Static("SaveCache", [](const std::string& url, const std::optional<std::string>& etag, const engine::Bytes& data,
                              CacheOption option) { Store::SaveCache(url, etag, data, option); })
      .Static("RemoveCache", [](const std::string& url, CacheOption option) { Store::RemoveCache(url, option); })
      .Static("RemoveCache",
              [](const std::string& url, bool saveAsPersistent) { Store::RemoveCache(url, saveAsPersistent); })
      .Static("EntryName", &Store::EntryName)
      // The callback gets the body or nil on the main thread, in a later frame.
      .Static("LoadCacheAsync",
              [](const std::string& url, CacheOption option, Function cb) {
                Store::LoadCacheAsync(url, option,
                                      [cb = std::move(cb)](std::optional<engine::Bytes> data) { cb.Invoke(data); });
              })
      .Static("MoveCache",
              [](const std::string& url, const std::optional<std::string>& etag, const std::string& localPath,
                 CacheOption option) { Store::MoveCache(url, etag, localPath, option); })
      .Static("CipherKey", &Store::CipherKey)
      .Static("initVars", &Store::initVars)
      .StaticProperty("TempPath", &Store::TempPath)
      .StaticProperty("PersPath", &Store::PersPath)
      .StaticProperty("DeviceUniqueIdentifier", &Store::DeviceUniqueIdentifier)
      .StaticProperty("Identifier", &Store::Identifier)
      .Property("isDone", &Store::isDone)
      .Property("url", [](const Store& h) { return h.Url(); })
      .Property("option", &Store::Option)
      .Property("mWebRequest", [](const Store& h) { return Fields::WebRequest(h); })
      .Property("mStream", [](const Store& h) { return Fields::Stream(h); })
      .Property("mBuffer", [](const Store& h) { return Fields::Buffer(h); })
      .Property("mOption", &Store::Option)
      .Property("mUrl", [](const Store& h) { return h.Url(); })
      .Property("mContentLength", [](const Store& h) { return Fields::ContentLength(h); })
      .Method("GetData", [](Store& h) { return h.GetData(); })
      .Method("ReceiveData",
              [](Store& h, const engine::Bytes& data, std::optional<int64_t> dataLength) {
                const size_t n =
                    dataLength ? static_cast<size_t>(std::clamp<int64_t>(*dataLength, 0, data.size())) : data.size();
                return h.ReceiveData(data.data(), n);
              })
      .Method("ReceiveContentLengthHeader",
              [](Store& h, uint64_t contentLength) { h.ReceiveContentLengthHeader(contentLength); })
      .Method("CompleteContent", [](Store& h) { h.CompleteContent(); })
      .Method("Dispose", [](Store& h) { h.Dispose(); })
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
