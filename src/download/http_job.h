#pragma once
// HTTPJob: one URL into one file. A HEAD request asks whether the body changed (with the tag of
// the URL's temporary web-cache entry); a changed body is fetched in 4 MiB ranges by several
// request workers, or in one plain GET when the server offers no ranges or no length.
//
// Every byte goes to a temporary file beside the target, written on the network side at its
// offset; the temporary replaces the target only once every part arrived whole, so an interrupted
// or failed job leaves the old file (and the old cache entry with its tag). Ranged parts ask with
// "If-Range" (the HEAD's strong tag) and are written only from a 206 naming exactly the range
// asked: a changed body starts the job over from the HEAD once, then takes one plain GET.
//
// Outcome codes: 200, 304, the HEAD's status, 0 for a connection failure, -1 for a local failure
// (an exception, a file that cannot be written, a body that fails its announced "Content-MD5" or
// "Repr-Digest"), or the last status of a part that failed five
// times running. OnFinished runs exactly once. All routines run on the job's own hidden scene
// object "VespyPuppet"; main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stack>
#include <string>
#include <vector>

#include "engine/core/files.h"
#include "engine/http/http_request.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/routine.h"
#include "http/body_digest.h"

namespace Vesperin {

class OffsetFile;
class RangeWriter;

struct SubJob {
  int32_t index = 0;
  bool partable = false;
  uint64_t from = 0;
  uint64_t to = 0;  // one past the last byte
};

// Host of a job's routines.
class HTTPJobPuppet final : public engine::Behaviour {};

class HTTPJob : public std::enable_shared_from_this<HTTPJob> {
 public:
  using PrepareRequestAction = std::function<void(std::shared_ptr<engine::HttpRequest>)>;
  using FinishedAction = std::function<void(int32_t)>;

  static constexpr uint64_t kDefaultPartSize = 4194304;
  // Consecutive failures of one part that end the job.
  static constexpr int kMaxPartFailures = 5;

  HTTPJob();
  ~HTTPJob();
  HTTPJob(const HTTPJob&) = delete;
  HTTPJob& operator=(const HTTPJob&) = delete;

  // Starts the job; the target is the URL's temporary cache entry. A job runs once.
  void Download(const std::string& url, int32_t threadNum);
  // The same with the target file `savePath` (the cache entry and its tag are left alone).
  void DownloadSaveTo(const std::string& url, const std::string& savePath, int32_t threadNum);

  [[nodiscard]] float Progress() const;
  [[nodiscard]] uint64_t DownloadBytes() const;
  [[nodiscard]] uint64_t TotalBytes() const noexcept { return length_; }
  [[nodiscard]] uint64_t SpeedBytes() const noexcept { return downloadBytesPerSec; }
  [[nodiscard]] std::string SpeedString() const {
    return BytesToString(static_cast<int64_t>(downloadBytesPerSec)) + "/s";
  }
  [[nodiscard]] bool IsDownloading() const noexcept { return isDownloading_; }
  // True once the outcome is decided (OnFinished has been called or is running).
  [[nodiscard]] bool IsFinished() const noexcept { return finished_; }
  [[nodiscard]] uint64_t TotalPart() const noexcept { return totalPart_; }
  [[nodiscard]] const std::string& Url() const noexcept { return url_; }
  [[nodiscard]] const std::optional<std::string>& ResponseETag() const noexcept { return responseETag_; }
  [[nodiscard]] const std::string& SavePath() const noexcept { return savePath_; }
  // Seconds until the rest arrives at the last sampled speed; 0 while unknown.
  [[nodiscard]] double TimeLeft() const;

  // "0B", "512B", "1.5KB", "1MB", "-2KB": steps of 1024, one decimal, '.' as separator.
  [[nodiscard]] static std::string BytesToString(int64_t byteCount);

  PrepareRequestAction PrepareRequest;
  FinishedAction OnFinished;
  uint64_t lastDownloadBytes = 0;
  uint64_t downloadBytesPerSec = 0;
  uint64_t perPartSize = kDefaultPartSize;
  // Seconds a request may go without receiving anything before it fails with code 0.
  double stallTimeout = 30.0;

  // Held around each part write.
  static std::mutex _G;

 private:
  void Start(const std::string& url, const std::string& savePath, int32_t threadNum);
  void StartOnPuppet(engine::Routine routine);
  engine::Routine HeadPhase(std::shared_ptr<HTTPJob> self);
  engine::Routine PlanParts(std::shared_ptr<HTTPJob> self, bool ranged);
  engine::Routine Worker(std::shared_ptr<HTTPJob> self, int slot);
  engine::Routine SpeedMonitor(std::shared_ptr<HTTPJob> self);
  std::shared_ptr<engine::HttpRequest> MakeRequest(const std::string& method);
  void WorkerEnded();
  // Flushes the temporary off the main thread, then commits it.
  engine::Routine CommitPhase(std::shared_ptr<HTTPJob> self);
  // Puts the finished temporary in place; the outcome code.
  int32_t Commit();
  void Release();
  void Finish(int32_t code);
  [[nodiscard]] std::string Target() const;

  std::string url_;
  std::string savePath_;  // empty: the temporary cache entry
  uint64_t length_ = 0;
  uint64_t totalPart_ = 1;
  int32_t threadNum_ = 1;
  int32_t runningThread_ = 0;
  bool isDownloading_ = false;
  std::optional<std::string> responseETag_;
  std::optional<std::string> partTag_;
  engine::SceneObject* puppetObject_ = nullptr;
  HTTPJobPuppet* puppet_ = nullptr;
  std::vector<std::shared_ptr<engine::HttpRequest>> requests_;
  std::vector<std::shared_ptr<RangeWriter>> writers_;
  std::stack<SubJob> jobs_;
  std::stack<SubJob> finishedJobs_;
  std::vector<int> failures_;  // consecutive failures per part index
  uint64_t bytesDone_ = 0;     // bytes of the parts fetched
  std::shared_ptr<engine::AtomicFileWriter> temp_;  // shared with its flush on the pool
  std::shared_ptr<OffsetFile> file_;
  bool started_ = false;
  bool finished_ = false;
  bool stopping_ = false;  // workers leave at their next step
  bool mismatch_ = false;
  int restarts_ = 0;
  bool wholeOnly_ = false;  // after a second mismatch: one plain GET
  std::optional<int32_t> failCode_;
  BodyDigest digest_;  // what the answers announce for the whole body, checked before the commit
  double lastSampleTime_ = 0;
};

}  // namespace Vesperin
