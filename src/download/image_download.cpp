#include "download/image_download.h"

#include <stdexcept>

#include "download/downloader.h"
#include "download/web_cache.h"
#include "engine/core/log.h"
#include "util/utility.h"

namespace Vesperin {

namespace {

void LogError(const std::string& url, const std::string& why) {
  engine::Log::Error("Utility DownloadImage " + engine::Printable(url) + " error: " + why);
}

// A new non-readable texture of the entry's bytes as a sprite; throws when they do not decode.
std::shared_ptr<engine::Sprite> SpriteOf(iWebCache::Object& entry) {
  auto sprite = Utility::ToSprite(WebCache::Decode(entry.GetData()));
  if (!sprite) throw std::runtime_error("the picture does not decode");
  return sprite;
}

}  // namespace

void ImageDownload::DownloadImage(const std::string& url, SpriteResult cb, bool ignoreCache) {
  if (!ignoreCache) {
    std::shared_ptr<iWebCache::Object> entry;
    std::shared_ptr<engine::Sprite> sprite;
    try {
      entry = iWebCache::Downloader::GetCache(url);
      if (entry) sprite = SpriteOf(*entry);
    } catch (const std::exception& e) {
      LogError(url, e.what());
    }
    if (entry) entry->Release();
    // Outside the try: a callback that fails is its own error, not a reason to download again.
    if (sprite) {
      if (cb) cb(std::move(sprite));
      return;
    }
  }
  iWebCache::Downloader::Download(url, "", 1, std::nullopt)
      ->OnComplete([url, cb](int32_t code, std::shared_ptr<iWebCache::Object> entry) {
        std::shared_ptr<engine::Sprite> sprite;
        try {
          if (code != 200 && code != 304) throw std::runtime_error("code " + std::to_string(code));
          if (!entry) throw std::runtime_error("no cached file after code " + std::to_string(code));
          sprite = SpriteOf(*entry);
        } catch (const std::exception& e) {
          LogError(url, e.what());
        }
        if (cb) cb(std::move(sprite));
      });
}

}  // namespace Vesperin
