/*
 * Starts one download through WebCache and then polls its job every frame to fill a slider and a
 * label; the end of the download is only logged, with its code.
 */
#include "download/content_range_download.h"

#include "download/web_cache.h"
#include "engine/core/log.h"
#include "engine/scene/class_registry.h"

namespace Vesperin {

namespace {

const engine::ClassRegistration kContentRangeDownloadClass =
    engine::Describe<ContentRangeDownload>("Vesperin.ContentRangeDownload")
        .Field("progressBar", &ContentRangeDownload::progressBar)
        .Field("text", &ContentRangeDownload::text)
        .Field("url", &ContentRangeDownload::url);

}  // namespace

void ContentRangeDownload::OnStart() {
  job = WebCache::DownloadBytes(
      url, CacheOption::kCacheTemporary, std::nullopt,
      [](int32_t code) { engine::Log::Info("==>结束 :" + std::to_string(code)); }, 3);
}

void ContentRangeDownload::OnUpdate() {
  // There is no job until OnStart has run. The slider and the label are each optional, and one
  // that is not set is skipped.
  if (!job) return;
  if (auto* slider = progressBar.Get()) slider->SetValue(job->Progress());
  if (auto* label = text.Get()) {
    label->SetText(std::to_string(job->DownloadBytes()) + "/" + std::to_string(job->TotalBytes()) + " " +
                   job->SpeedString());
  }
}

}  // namespace Vesperin
