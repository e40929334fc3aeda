// Script faces of the object cache: iWebCache.Option, iWebCache.MetaInfo (records by value),
// iWebCache.Object (the cached body and its lazy views) and iWebCache.DownloadHandler (its
// read-only progress). Byte arrays are Lua strings.

#include <memory>
#include <optional>
#include <string>

#include "http/iwebcache/cache_object.h"
#include "http/iwebcache/download_handler.h"
#include "http/iwebcache/meta_info.h"
#include "script/bind.h"
#include "script/function.h"

namespace iWebCache {
namespace {

// Builds the string from the byte range, not from a C string, so a body with NUL bytes reaches the
// script at its full length.
std::string Text(const engine::Bytes& b) { return std::string(b.begin(), b.end()); }

const script::Registrar kObjectCacheBindings([] {
  // Check has no field here, so an Option built by a script carries an empty function for it.
  script::Bind<Option>("iWebCache.Option")
      .Constructor<>()
      .Field("Url", &Option::Url)
      .Field("SavePath", &Option::SavePath)
      .Field("Headers", &Option::Headers);

  // ParseRequest goes through a lambda because scripts hold the request as a shared pointer: a
  // null one gives false instead of being dereferenced. Loading, saving and the expiry test are
  // not bound, so they stay with native code.
  script::Bind<MetaInfo>("iWebCache.MetaInfo")
      .Constructor<>()
      .Field("SavePath", &MetaInfo::SavePath)
      .Field("ETag", &MetaInfo::ETag)
      .Field("ContentType", &MetaInfo::ContentType)
      .Field("ContentLength", &MetaInfo::ContentLength)
      .Field("Expires", &MetaInfo::Expires)
      .Field("Date", &MetaInfo::Date)
      .Field("LastAccess", &MetaInfo::LastAccess)
      .Method("Reset", &MetaInfo::Reset)
      .Method("ParseRequest",
              [](MetaInfo& m, const std::shared_ptr<engine::HttpRequest>& r) { return r && m.ParseRequest(*r); })
      .Method("ToJson", &MetaInfo::ToJson);

  // Without a record argument the object starts from a default MetaInfo, with empty texts and zero
  // length. The property lambdas return by value, so a script that edits mCachedInfo changes its
  // own copy.
  script::Bind<Object>("iWebCache.Object")
      .Factory([](const std::string& path, std::optional<MetaInfo> meta) {
        return std::make_shared<Object>(path, meta.value_or(MetaInfo{}));
      })
      .StaticField("kDataSufix", &Object::kDataSufix)
      .StaticField("kEtagSufix", &Object::kEtagSufix)
      .Static("GetCachePath", &Object::GetCachePath)
      .Property("FilePath", [](const Object& o) { return o.FilePath(); })
      .Property("mCachedInfo", [](const Object& o) { return o.Info(); })
      .Property("ContentType", [](const Object& o) { return o.ContentType(); })
      .Property("texture", [](Object& o) { return o.texture(); })
      .Property("sprite", [](Object& o) { return o.sprite(); })
      .Property("assetBundle", [](Object& o) { return o.assetBundle(); })
      .Method("GetData", [](Object& o) { return Text(o.GetData()); })
      .Method("Write",
              [](Object& o, const std::string& data, std::optional<size_t> n) {
                // The count is optional and capped at the string's size, so the read never runs
                // past the data: for 5 bytes, a count of 8 or none writes 5, and a count of 3
                // writes the first 3.
                o.Write(reinterpret_cast<const uint8_t*>(data.data()), std::min(n.value_or(data.size()), data.size()));
              })
      .Method("LoadAssetbundleAsync",
              [](Object& o, script::Function cb) {
                // The script function is moved into the native callback, which keeps it alive
                // until the load finishes. An empty one is skipped.
                o.LoadAssetbundleAsync([cb = std::move(cb)](std::shared_ptr<engine::AssetBundle> b) {
                  if (cb) cb.Invoke(b);
                });
              })
      .Method("Release", &Object::Release);

  // No constructor or factory is bound, so scripts can only use a handler that native code gives
  // them.
  script::Bind<DownloadHandler>("iWebCache.DownloadHandler")
      .Property("length", &DownloadHandler::length)
      .Property("downloadedBytes", &DownloadHandler::downloadedBytes)
      .Property("isComplete", &DownloadHandler::isComplete)
      .Property("downloadProgress", &DownloadHandler::downloadProgress)
      .Method("GetCacheObject", &DownloadHandler::GetCacheObject)
      .Method("Release", &DownloadHandler::Release);
});

}  // namespace
}  // namespace iWebCache
