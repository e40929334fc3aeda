#pragma once
// iWebCache::Downloader: a URL into a file through the object cache. A single streaming GET, or
// for `thread` > 1 a HEAD followed by range requests into part files joined at the end. Downloads
// of one URL running at once are merged into one. Completion codes: 200, 304, the failing
// request's status, 0 for a connection failure, -1 when the file could not be written.
//
// Part files live in E + "/" (E = Object::GetCachePath(url)) beside "parts.info", which records
// the length, part count and strong tag they came under: a retry reuses them only under the same
// three and asks with "If-Range", else the parts start over. Each part is written only from a 206
// naming exactly its range, and counts as present only at its own expected length. Each part is
// copied into a temporary at its offset as soon as it is whole, while the others still arrive;
// the temporary replaces the target once it holds exactly the announced length.
//
// All routines run on the shared host object "__SharedDownloader__"; main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/http/http_request.h"
#include "engine/scene/routine.h"
#include "http/body_digest.h"
#include "http/iwebcache/cache_object.h"
#include "http/iwebcache/download_handler.h"
#include "http/iwebcache/meta_info.h"

namespace engine {
class AtomicFileWriter;
}

namespace Vesperin {
class OffsetFile;
class RangeWriter;
}  // namespace Vesperin

namespace iWebCache {

class Downloader : public std::enable_shared_from_this<Downloader> {
 public:
  using DummyComponent = DownloaderHost;
  using DoneHandler = std::function<void(int32_t code, std::shared_ptr<Object> object)>;
  using ProgressHandler = std::function<void(float progress)>;
  using Headers = std::optional<std::map<std::string, std::string>>;

  using Check = std::function<std::string(const std::string& path)>;
  // `check` (C++ only) vets a whole new body before it replaces the target: see Option::Check.
  static std::shared_ptr<Downloader> Download(const std::string& url, const std::string& savePath, int32_t thread,
                                              Headers headers, Check check = {});
  Downloader* OnComplete(DoneHandler onDone);
  Downloader* OnProgress(ProgressHandler onProgress);

  [[nodiscard]] static std::optional<MetaInfo> GetCacheMeta(const std::string& url);
  [[nodiscard]] static bool IsCache(const std::string& url);
  [[nodiscard]] static std::string GetCacheFilePath(const std::string& url);
  [[nodiscard]] static std::shared_ptr<Object> GetCache(const std::string& url);
  [[nodiscard]] static DummyComponent* getSharedInstance();
  // The downloader working on `url`, if any.
  [[nodiscard]] static std::shared_ptr<Downloader> Running(const std::string& url);

  // Progress, readable while the download runs.
  [[nodiscard]] uint64_t DownloadedBytes() const;
  [[nodiscard]] uint64_t TotalBytes() const noexcept { return total_; }
  [[nodiscard]] uint64_t SpeedBytes() const noexcept { return speed_; }
  // Seconds until the rest arrives at the last sampled speed; 0 while unknown.
  [[nodiscard]] double TimeLeft() const;
  [[nodiscard]] const std::string& Url() const noexcept { return url_; }
  [[nodiscard]] int32_t finishedCount() const noexcept { return finishedCount_; }

  // Seconds a request may go without receiving anything before it fails with code 0.
  static inline double StallTimeout = 30.0;
  // Bytes of a part that arrive before they are copied into the joined temporary; the copies run
  // on the pool while the part still comes, so only the last of each part is left at the end.
  static inline uint64_t JoinStep = uint64_t{16} << 20;

  Downloader(std::string url, std::string savePath, Headers headers);

 private:
  struct Slot {
    std::shared_ptr<engine::HttpRequest> request;
    std::shared_ptr<Vesperin::RangeWriter> writer;
    std::shared_ptr<DownloadHandler> handler;
    uint64_t expected = 0;
    int32_t code = 0;
    bool failed = false;
    bool mismatch = false;
    std::string joinError;  // copying the part into the joined temporary failed
  };

  engine::Routine SingleRequest(std::shared_ptr<Downloader> self, bool waitFirst);
  engine::Routine MultiRequest(std::shared_ptr<Downloader> self, int32_t thread);
  engine::Routine Part(std::shared_ptr<Downloader> self, int32_t i);
  engine::Routine Monitor(std::shared_ptr<Downloader> self, std::function<bool()> finished);
  std::shared_ptr<engine::HttpRequest> MakeRequest(const std::string& method) const;
  void PartEnded();
  // Flushes and checks the joined temporary off the main thread, then publishes it.
  engine::Routine Join(std::shared_ptr<Downloader> self);
  void Complete(int32_t code, std::shared_ptr<Object> object);
  void Report(float progress);

  static std::mutex runningLock_;
  static std::map<std::string, std::shared_ptr<Downloader>>& runningJobs();

  std::string url_;
  std::string savePath_;
  Headers headers_;
  Check check_;
  std::vector<DoneHandler> onDone;
  std::vector<ProgressHandler> onProgress;
  int32_t finishedCount_ = 0;
  std::vector<Slot> threadRequests;
  std::shared_ptr<DownloadHandler> single_;
  MetaInfo headMeta_;
  Vesperin::BodyDigest digest_;  // what the HEAD and the parts announce for the whole body
  std::string etag_;
  std::string partDir_;
  std::string target_;
  std::shared_ptr<engine::AtomicFileWriter> joined_;  // the parts' temporary, until it replaces the target
  std::shared_ptr<Vesperin::OffsetFile> joinedFile_;  // the same file, for writes at offsets
  std::shared_ptr<std::mutex> joinLock_;              // held by the copy into it
  uint64_t total_ = 0;
  uint64_t n_ = 0;
  int32_t parts_ = 0;
  uint64_t speed_ = 0;
  bool completed_ = false;
};

}  // namespace iWebCache
