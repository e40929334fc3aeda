#pragma once
// Utility.DownloadImage: a picture through the object cache of the threaded downloader. It sits
// with the downloader it drives; scripts reach it as a static of Vesperin.Utility.

#include <functional>
#include <memory>
#include <string>

#include "engine/assets/sprite.h"

namespace Vesperin {

class ImageDownload {
 public:
  using SpriteResult = std::function<void(std::shared_ptr<engine::Sprite> sprite)>;

  ImageDownload() = delete;

  // Unless `ignoreCache`, a cached entry of `url` that decodes goes to `cb` at once. Otherwise the
  // picture is downloaded (one request, the cache's own file): 200 or 304 give `cb(sprite)`, any
  // other code or a picture that does not decode gives `cb(nullptr)` (logged as
  // "Utility DownloadImage {url} error: {why}").
  static void DownloadImage(const std::string& url, SpriteResult cb, bool ignoreCache = false);
};

}  // namespace Vesperin
