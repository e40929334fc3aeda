/*
 * Downloads one URL through a pool of worker routines that take byte ranges from a shared queue
 * and write them into one temporary file. Start creates a scene object to run the routines,
 * HeadPhase learns length, tag and range support, and PlanParts fills the queue and starts the
 * workers. The last worker to end reaches WorkerEnded, which fails, starts over or goes on to
 * CommitPhase. Finish closes the job once: it releases everything and then calls OnFinished. The
 * routines coordinate through stopping_, finished_ and failCode_, which they test again after
 * their waits.
 */
#include "download/http_job.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "download/range_headers.h"
#include "download/off_main_thread.h"
#include "download/range_writer.h"
#include "engine/core/ascii.h"
#include "engine/core/log.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "http/cache_option.h"
#include "http/icacheable_download_handler.h"
#include "http/web_cache_store.h"
#include "http/web_request_caching_extensions.h"

namespace Vesperin {

namespace fs = std::filesystem;
using engine::HttpRequest;
using engine::Log;
using engine::RequestResult;

std::mutex HTTPJob::_G;

namespace {

const engine::ClassRegistration kPuppetClass = engine::Describe<HTTPJobPuppet>("Vesperin.HTTPJobPuppet");

// The code a finished request reports: a cut, refused or failed transfer is 0 whatever its status
// line said.
int32_t CodeOf(const HttpRequest& r) {
  const auto result = r.GetResult();
  return result == RequestResult::ConnectionError || result == RequestResult::DataProcessingError
             ? 0
             : static_cast<int32_t>(r.ResponseCode());
}

// An absent, empty or all-whitespace text counts as blank. The unsigned char parameter matters, as
// isspace is undefined for negative values.
bool Blank(const std::optional<std::string>& s) {
  return !s || std::all_of(s->begin(), s->end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

HTTPJob::HTTPJob() = default;

// Stops transfers that are still under way; after Release the list is empty and nothing is left to
// do.
HTTPJob::~HTTPJob() {
  for (auto& r : requests_) {
    if (r && r->IsSent() && !r->IsDone()) r->Abort();
  }
}

void HTTPJob::Download(const std::string& url, int32_t threadNum) { Start(url, "", threadNum); }

void HTTPJob::DownloadSaveTo(const std::string& url, const std::string& savePath, int32_t threadNum) {
  Start(url, savePath, threadNum);
}

// A job runs once: started_ stays set, so a second call is logged and ignored. The job must be
// owned by a shared_ptr, because shared_from_this hands it to the first routine.
void HTTPJob::Start(const std::string& url, const std::string& savePath, int32_t threadNum) {
  if (started_) {
    Log::Error("HTTPJob already started: " + engine::Printable(url));
    return;
  }
  started_ = true;
  url_ = url;
  savePath_ = savePath;
  if (threadNum < 1) {
    Log::Warning("HTTPJob threadNum " + std::to_string(threadNum) + " taken as 1: " + engine::Printable(url));
    threadNum = 1;
  }
  threadNum_ = threadNum;
  // One entry per worker, which the worker finds by its slot number; PlanParts relies on both
  // lists having threadNum_ entries.
  requests_.assign(static_cast<size_t>(threadNum_), nullptr);
  writers_.assign(static_cast<size_t>(threadNum_), nullptr);
  puppetObject_ = engine::SceneObject::Create("VespyPuppet");
  engine::KeepAcrossSceneLoads(puppetObject_);
  puppet_ = puppetObject_->AddComponent<HTTPJobPuppet>();
  StartOnPuppet(HeadPhase(shared_from_this()));
}

// A routine handed over once the puppet is gone is dropped with its frame, and the job goes no
// further.
void HTTPJob::StartOnPuppet(engine::Routine routine) {
  if (!puppet_ || puppet_->IsDestroyed()) {
    Log::Error("协程无法启动");
    return;
  }
  puppet_->StartRoutine(std::move(routine));
}

std::shared_ptr<HttpRequest> HTTPJob::MakeRequest(const std::string& method) {
  auto request = std::make_shared<HttpRequest>(url_, method);
  WebRequestCachingExtensions::SkipSSLVerify(request);
  request->SetStallTimeout(stallTimeout);
  return request;
}

// Without a save path the body belongs to the temporary cache's entry for this URL; Commit then
// moves it into the store instead of replacing a file of the caller's.
std::string HTTPJob::Target() const {
  return savePath_.empty() ? WebCacheStore::EntryPath(url_, CacheOption::kCacheTemporary) + WebCacheStore::kDataSuffix
                           : savePath_;
}

// Decides between ranges and one plain GET. With a tag from the cache the server can answer 304,
// which ends the job with that code like other statuses that are not 200. A missing, unreadable or
// too large length leaves length_ at 0 and `ranged` false.
engine::Routine HTTPJob::HeadPhase(std::shared_ptr<HTTPJob> self) {
  bool ranged = false;
  digest_ = BodyDigest{};
  try {
    auto head = MakeRequest("HEAD");
    // The hook runs before the job sets its own headers, here and in Worker.
    if (PrepareRequest) PrepareRequest(head);
    // A save path is not the cache entry's file: its tag would confirm a file that may be gone.
    if (savePath_.empty() && !wholeOnly_) {
      const auto tag = ICacheableDownloadHandler::GetCacheEtag(url_, CacheOption::kCacheTemporary);
      if (!Blank(tag)) head->SetRequestHeader("If-None-Match", *tag);
    }
    co_await engine::WaitOperation(head->Send());
    // The job may have been finished during the wait, and its state must not be touched then.
    if (finished_) co_return;
    if (head->GetResult() == RequestResult::ConnectionError) {
      Log::Info("HTTPJob downloadSequence 发生错误 " + head->GetError() + " :" + engine::Printable(url_));
      Finish(0);
      co_return;
    }
    responseETag_ = head->GetResponseHeader("Etag");
    const long status = head->ResponseCode();
    if (status != 200) {
      Finish(static_cast<int32_t>(status));
      co_return;
    }
    digest_.Expect(head->GetResponseHeaders());
    length_ = 0;
    const auto lengthText = head->GetResponseHeader("Content-Length");
    const auto length = lengthText ? ParseDecimalU64(*lengthText) : std::nullopt;
    if (!length) {
      Log::Warning("HTTPJob Content-Length " + (lengthText ? "\"" + *lengthText + "\"" : std::string("missing")) +
                   ", one plain GET: " + url_);
    } else if (*length > 4294967296ULL) {
      Log::Info("HTTPJob length " + std::to_string(*length) + " above 2^32, one plain GET: " + engine::Printable(url_));
    } else {
      length_ = *length;
      ranged = head->GetResponseHeader("Accept-Ranges").value_or("") == "bytes" && !wholeOnly_;
    }
  } catch (const std::exception& e) {
    Log::Error(std::string("HTTPJob ") + engine::Printable(url_) + ": " + e.what());
    Finish(-1);
    co_return;
  }
  StartOnPuppet(PlanParts(self, ranged));
}

// Can run again after a mismatch, so queue, counters and flags are reset first. A plain GET is one
// SubJob that is not partable.
engine::Routine HTTPJob::PlanParts(std::shared_ptr<HTTPJob> self, bool ranged) {
  co_await engine::WaitFrame();
  if (finished_) co_return;
  jobs_ = {};
  finishedJobs_ = {};
  bytesDone_ = 0;
  mismatch_ = false;
  stopping_ = false;
  // The size is a divisor below, so 0 is replaced by the default.
  if (perPartSize == 0) perPartSize = kDefaultPartSize;
  if (ranged && length_ >= perPartSize) {
    // Rounds up: 10 bytes in parts of 4 give (10 + 3) / 4 = 3 parts. A body exactly one part long
    // gives 1 and is fetched without a range.
    totalPart_ = (length_ + perPartSize - 1) / perPartSize;
  } else {
    totalPart_ = 1;
  }
  if (totalPart_ == 1) {
    jobs_.push(SubJob{});
  } else {
    for (uint64_t i = 0; i < totalPart_; ++i) {
      // `to` is exclusive, so the 10 bytes split into 0 to 4, 4 to 8 and 8 to 10; the min cuts the
      // last part at the length.
      jobs_.push(SubJob{static_cast<int32_t>(i), true, i * perPartSize, std::min((i + 1) * perPartSize, length_)});
    }
  }
  failures_.assign(static_cast<size_t>(totalPart_), 0);
  try {
    const std::string target = Target();
    // A bare file name lies in the working folder, which exists.
    if (const fs::path dir = fs::path(target).parent_path(); !dir.empty()) fs::create_directories(dir);
    temp_ = std::make_shared<engine::AtomicFileWriter>(target);
    // Opens the same temporary for writes at offsets, so parts can arrive in whatever order while
    // temp_ remains responsible for publishing the file.
    file_ = std::make_shared<OffsetFile>(temp_->TemporaryPath());
  } catch (const std::exception& e) {
    Log::Error(std::string(" write file error:") + e.what());
    Finish(-1);
    co_return;
  }
  // Set before the monitor starts, because its loop ends as soon as the flag is false.
  isDownloading_ = true;
  StartOnPuppet(SpeedMonitor(self));
  for (int j = 0; j < threadNum_; ++j) {
    // Counted before it starts, and Worker waits a frame first, so no worker can bring the count
    // to 0 while others are still being started. With more workers than parts, the extra ones find
    // the queue empty and end.
    ++runningThread_;
    StartOnPuppet(Worker(self, j));
  }
}

// `self` lives in the routine's frame: it keeps the job alive while the routine runs.
engine::Routine HTTPJob::Worker([[maybe_unused]] std::shared_ptr<HTTPJob> self, int slot) {
  co_await engine::WaitFrame();
  // Takes parts until the queue is empty or another worker has set stopping_. A worker that puts a
  // part back returns to this test itself, so the retry does not depend on workers that have
  // already ended.
  while (!stopping_ && !finished_ && !jobs_.empty()) {
    const SubJob part = jobs_.top();
    jobs_.pop();
    auto request = MakeRequest("GET");
    requests_[static_cast<size_t>(slot)] = request;
    if (PrepareRequest) PrepareRequest(request);
    RangeAsk ask;
    uint64_t expected = length_;
    if (part.partable) {
      // The header's upper bound is inclusive, hence to - 1: the part from 8 to 10 asks for bytes
      // 8-9.
      request->SetRequestHeader("Range", "bytes=" + std::to_string(part.from) + "-" + std::to_string(part.to - 1));
      // Ties the range to the body the HEAD described: if that has changed, the answer is a whole
      // body, which the writer treats as a mismatch.
      if (responseETag_ && IsStrongEtag(*responseETag_)) request->SetRequestHeader("If-Range", *responseETag_);
      ask = RangeAsk{true, part.from, part.to - 1, length_, false};
      expected = part.to - part.from;
    }
    std::string truncateError;
    // A whole body is written from byte 0 again on every attempt: no tail of an earlier one stays.
    if (!part.partable && !file_->Truncate(0, truncateError)) {
      Log::Error(" write file error:" + truncateError);
      failCode_ = -1;
      stopping_ = true;
      break;
    }
    auto writer = std::make_shared<RangeWriter>(file_, part.from, ask, &_G);
    request->SetDownloadHandler(writer);
    writers_[static_cast<size_t>(slot)] = writer;
    co_await engine::WaitOperation(request->Send());
    // Cleared before bytesDone_ grows below, with no wait in between, so DownloadBytes does not
    // count the part twice.
    writers_[static_cast<size_t>(slot)] = nullptr;
    // After a stop or a finish the result of this transfer is dropped, even if it was good.
    if (stopping_ || finished_) break;

    if (writer->WriteError()) {
      Log::Error(" write file error:" + *writer->WriteError());
      failCode_ = -1;
      stopping_ = true;
      break;
    }
    // A changed body is no failure of the part: there is no retry here, and WorkerEnded restarts
    // the whole job.
    if (writer->Mismatch()) {
      Log::Warning("HTTPJob " + request->GetError() + ": " + engine::Printable(url_));
      mismatch_ = true;
      stopping_ = true;
      break;
    }
    const bool transferred = request->GetResult() == RequestResult::Success && request->ResponseCode() < 400;
    // Without an announced length the body is whatever arrived whole.
    const bool whole = expected == 0 && !part.partable ? true : writer->Written() == expected;
    if (transferred && whole) {
      finishedJobs_.push(part);
      // The disk writes the part while the others arrive, so the flush before the commit is short.
      engine::ThreadPool::Shared().Submit([file = file_, from = part.from, length = writer->Written()] {
        std::string ignored;
        file->StartWriteBack(from, length, ignored);
      });
      bytesDone_ += writer->Written();
      // With no announced length, what arrived becomes the length, so Progress can reach 1 and
      // Commit has a size to compare with.
      if (!part.partable && length_ == 0) length_ = writer->Written();
      failures_[static_cast<size_t>(part.index)] = 0;
      digest_.Expect(request->GetResponseHeaders(), !part.partable);
      // The tag that came with the body replaces the one from the HEAD when Commit stores the
      // entry; the last tag that is not empty wins.
      const auto tag = request->GetResponseHeader("Etag");
      if (tag && !tag->empty()) partTag_ = tag;
      continue;
    }
    const std::string error =
        transferred
            ? "short body (" + std::to_string(writer->Written()) + " of " + std::to_string(expected) + " bytes)"
            : (request->GetError().empty() ? "status " + std::to_string(request->ResponseCode()) : request->GetError());
    Log::Info("HTTPJob 发生错误:" + error + " " + engine::Printable(url_));
    // Failures are counted per part, so trouble with one does not use up the attempts of another.
    // At the limit the whole job stops with this request's code.
    if (++failures_[static_cast<size_t>(part.index)] >= kMaxPartFailures) {
      failCode_ = CodeOf(*request);
      stopping_ = true;
      break;
    }
    // Put back before the pause, so another worker may take the part at once.
    jobs_.push(part);
    co_await engine::WaitRealSeconds(0.1);
  }
  WorkerEnded();
}

// The last worker out decides. A failure code outranks a mismatch, and a commit follows when there
// is neither, which means the queue ran empty with its parts done.
void HTTPJob::WorkerEnded() {
  if (--runningThread_ > 0 || finished_) return;
  for (auto& r : requests_) {
    if (r && r->IsSent() && !r->IsDone()) r->Abort();
  }
  if (failCode_) {
    Finish(*failCode_);
    return;
  }
  if (mismatch_) {
    // The body changed under the job: start over from the HEAD once, then take one plain GET.
    file_.reset();
    temp_.reset();
    isDownloading_ = false;
    if (restarts_++ == 0) {
      StartOnPuppet(HeadPhase(shared_from_this()));
    } else {
      wholeOnly_ = true;
      length_ = 0;
      digest_ = BodyDigest{};  // the HEAD's announcement was for the body that changed
      StartOnPuppet(PlanParts(shared_from_this(), false));
    }
    return;
  }
  StartOnPuppet(CommitPhase(shared_from_this()));
}

// Flushes and checks the temporary before Commit publishes it. file_ goes first, so this job's
// handle for writes at offsets is released before the flush.
engine::Routine HTTPJob::CommitPhase([[maybe_unused]] std::shared_ptr<HTTPJob> self) {
  file_.reset();
  if (temp_) {
    auto flushed = std::make_shared<FlushedBody>();
    co_await WaitFlushAndCheck(temp_, std::move(digest_), flushed);
    if (finished_) co_return;
    if (!flushed->error.empty()) {
      Log::Error(" write file error:" + flushed->error);
      Finish(-1);
      co_return;
    }
    if (!flushed->mismatch.empty()) {
      Log::Error("HTTPJob " + flushed->mismatch + ": " + engine::Printable(url_));
      Finish(-1);
      co_return;
    }
  }
  Finish(Commit());
}

// Returns 200 once the body is in place and -1 otherwise; exceptions end here and do not reach the
// routine. The size comparison is skipped when length_ is 0.
int32_t HTTPJob::Commit() {
  try {
    file_.reset();
    if (!temp_) return -1;
    const uint64_t size = fs::file_size(temp_->TemporaryPath());
    if (length_ > 0 && size != length_) {
      Log::Error("HTTPJob body of " + std::to_string(size) + " bytes, " + std::to_string(length_) +
                 " announced: " + url_);
      return -1;
    }
    if (savePath_.empty()) {
      // For the cache, the finished temporary is moved into the store together with its tag; with
      // a save path, Commit puts it at that path.
      temp_->Finish();
      const auto& tag = partTag_ ? partTag_ : responseETag_;
      WebCacheStore::Move(WebCacheStore::EntryPath(url_, CacheOption::kCacheTemporary), url_, tag,
                          temp_->TemporaryPath());
    } else {
      temp_->Commit();
    }
    temp_.reset();
    return 200;
  } catch (const std::exception& e) {
    Log::Error(std::string(" write file error:") + e.what());
    temp_.reset();
    return -1;
  }
}

// Samples every 0.2 seconds. The flag is tested again after the wait, as the download may have
// ended meanwhile. Growth from 1000 to 3000 bytes over 0.2 seconds gives 10000 per second.
engine::Routine HTTPJob::SpeedMonitor([[maybe_unused]] std::shared_ptr<HTTPJob> self) {
  lastSampleTime_ = engine::Time::UnscaledTime();
  while (isDownloading_) {
    co_await engine::WaitRealSeconds(0.2);
    if (!isDownloading_) break;
    const uint64_t count = DownloadBytes();
    const double now = engine::Time::UnscaledTime();
    const double elapsed = now - lastSampleTime_;
    // A retried part counts again from 0: a drop reads as no progress, never as a wrap.
    if (count >= lastDownloadBytes && elapsed > 0) {
      downloadBytesPerSec = static_cast<uint64_t>(static_cast<double>(count - lastDownloadBytes) / elapsed);
    } else {
      downloadBytesPerSec = 0;
    }
    lastDownloadBytes = count;
    lastSampleTime_ = now;
  }
}

// Adds the finished parts to what the active writers hold. The sum can drop when a part fails and
// its writer goes; it is capped at the length if that is known.
uint64_t HTTPJob::DownloadBytes() const {
  if (length_ == 0 && !isDownloading_) return 0;
  uint64_t bytes = bytesDone_;
  for (const auto& w : writers_) {
    if (w) bytes += w->Written();
  }
  return length_ > 0 ? std::min(bytes, length_) : bytes;
}

float HTTPJob::Progress() const {
  if (length_ == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(DownloadBytes()) / static_cast<double>(length_));
}

// Reads 0 while length or speed is unknown. 600 bytes left at 200 per second give 3.0.
double HTTPJob::TimeLeft() const {
  if (length_ == 0 || downloadBytesPerSec == 0) return 0.0;
  const uint64_t done = DownloadBytes();
  return done >= length_ ? 0.0 : static_cast<double>(length_ - done) / static_cast<double>(downloadBytesPerSec);
}

// The puppet goes first: a worker that resumed after the lists are cleared would index into empty
// vectors. Requests still under way are aborted before their references are dropped. Resetting
// temp_ gives up a temporary that was not published. DownloadBytes and Progress read 0 from here
// on.
void HTTPJob::Release() {
  isDownloading_ = false;
  try {
    if (puppet_ && !puppet_->IsDestroyed()) {
      puppet_->StopAllRoutines();
      engine::Destroy(puppetObject_);
    }
    puppet_ = nullptr;
    puppetObject_ = nullptr;
    for (auto& r : requests_) {
      if (r && r->IsSent() && !r->IsDone()) r->Abort();
    }
    requests_.clear();
    writers_.clear();
    finishedJobs_ = {};
    jobs_ = {};
    bytesDone_ = 0;
    file_.reset();
    temp_.reset();
  } catch (const std::exception& e) {
    Log::Error(std::string("HTTPJob release: ") + e.what());
  }
}

// The first code wins, and later calls return at the flag. The flag is set before Release, and
// OnFinished runs last, when the job's files and requests have been let go.
void HTTPJob::Finish(int32_t code) {
  if (finished_) return;
  finished_ = true;
  Release();
  if (OnFinished) OnFinished(code);
}

// Picks the largest unit that keeps the value at 1 or more, up to EB, and rounds to one decimal.
// 1536 gives "1.5KB" and 1024 gives "1KB", as to_chars writes the shortest form.
std::string HTTPJob::BytesToString(int64_t byteCount) {
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
  if (byteCount == 0) return "0B";
  // The magnitude as unsigned, so the smallest 64-bit value has one too.
  const uint64_t m = byteCount < 0 ? 0 - static_cast<uint64_t>(byteCount) : static_cast<uint64_t>(byteCount);
  int k = 0;
  while (k < 6 && m / (uint64_t{1} << (10 * k)) >= 1024) ++k;
  double v = static_cast<double>(m) / static_cast<double>(uint64_t{1} << (10 * k));
  // Rounding comes after the unit is chosen, so 1048575 bytes read "1024KB" and not "1MB". A tie
  // such as 1280 bytes, 1.25 KB, becomes "1.2KB".
  v = std::nearbyint(v * 10.0) / 10.0;  // ties to even in the default rounding mode
  if (byteCount < 0) v = -v;
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, ec == std::errc() ? end : buffer) + kUnits[k];
}

}  // namespace Vesperin
