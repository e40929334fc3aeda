// Script face of iWebCache.Downloader: Download(url, savePath, thread, headers) and the chained
// OnComplete(fn(code, object)) / OnProgress(fn(progress)), the cache queries, the progress
// readings, and the shared host component iWebCache.Downloader.DummyComponent.

#include <memory>
#include <optional>
#include <string>

#include "download/downloader.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/function.h"

namespace iWebCache {
namespace {

using script::Function;

// Binds the host component and Downloader for scripts. The wrappers fill in defaults for omitted
// arguments and hand out shared ownership, where the C++ methods take full arguments and return
// raw pointers.
const script::Registrar kDownloaderBindings([] {
  script::Bind<Downloader::DummyComponent> host("iWebCache.Downloader.DummyComponent");
  host.Extends<engine::Behaviour>();
  script::engine_lua::Prepare(host.Info());
  script::Bind<Downloader>("iWebCache.Downloader")
      .Static("Download",
              [](const std::string& url, std::optional<std::string> savePath, std::optional<int32_t> thread,
                 Downloader::Headers headers) {
                // An omitted savePath becomes empty, which stores the body at the cache entry's
                // own path, and an omitted thread becomes 1, which means one plain GET.
                return Downloader::Download(url, savePath.value_or(""), thread.value_or(1), std::move(headers));
              })
      .Method("OnComplete",
              [](Downloader& d, Function fn) {
                // The script function is captured by copy, so it stays available until the
                // download completes. The test is needed here because the wrapping lambda is never
                // empty and passes the handler test in C++.
                d.OnComplete([fn](int32_t code, std::shared_ptr<Object> object) {
                  if (fn) fn.Invoke(code, object);
                });
                // Returning a shared owner lets a chained call keep the downloader alive for the
                // script.
                return d.shared_from_this();
              })
      .Method("OnProgress",
              [](Downloader& d, Function fn) {
                // Even an empty function registers a handler here, so progress sampling starts all
                // the same.
                d.OnProgress([fn](float p) {
                  if (fn) fn.Invoke(p);
                });
                return d.shared_from_this();
              })
      .Static("GetCacheMeta", &Downloader::GetCacheMeta)
      .Static("IsCache", &Downloader::IsCache)
      .Static("GetCacheFilePath", &Downloader::GetCacheFilePath)
      .Static("GetCache", &Downloader::GetCache)
      .Static("getSharedInstance", &Downloader::getSharedInstance)
      .Property("DownloadedBytes", &Downloader::DownloadedBytes)
      .Property("TotalBytes", &Downloader::TotalBytes)
      .Property("SpeedBytes", &Downloader::SpeedBytes)
      .Property("TimeLeft", &Downloader::TimeLeft)
      .Property("finishedCount", &Downloader::finishedCount)
      .Property("url", [](const Downloader& d) { return d.Url(); });
});

}  // namespace
}  // namespace iWebCache
