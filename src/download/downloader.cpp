/*
 * Fetches a URL into a file, as one streaming GET or as a HEAD followed by ranged GETs, and
 * answers questions about the cached copy. Download registers a job per URL and starts a routine
 * on the shared host: SingleRequest carries a plain GET to its end, while MultiRequest plans the
 * split and starts one Part per range. Parts write their own files and copy them into one joined
 * temporary; the last to end makes PartEnded choose between a fresh plain GET, a failure and Join.
 * These paths end in Complete, which takes the job out of the running map and then calls the
 * handlers. runningLock_ guards that map alone; the other job state relies on the routines sharing
 * one thread.
 */
#include "download/downloader.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "download/off_main_thread.h"
#include "download/range_headers.h"
#include "download/range_writer.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/scene/engine.h"
#include "http/cacheable_download_handler.h"
#include "http/web_request_caching_extensions.h"

namespace iWebCache {

namespace fs = std::filesystem;
using engine::HttpRequest;
using engine::RequestResult;

std::mutex Downloader::runningLock_;

namespace {

// A missing file or a failed removal is not reported, so callers must not take the path as gone
// afterwards.
void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

std::string PartsInfo(uint64_t size, int32_t parts, const std::string& etag) {
  return std::to_string(size) + "\n" + std::to_string(parts) + "\n" + etag + "\n";
}

// Copies `length` bytes of the part file `path` from `part` into `out` at `at` on the pool (in the
// kernel where it can) and starts writing them back, so the final flush has little left; `error`
// says what failed. One copy into a file at a time: writers of one file spin on its lock in the
// kernel.
engine::Wait CopyPartIn(std::shared_ptr<Vesperin::OffsetFile> out, std::shared_ptr<std::mutex> lock, std::string path,
                        uint64_t at, uint64_t part, uint64_t length, std::shared_ptr<std::string> error) {
  // The closure owns shared references to the file, the mutex and the error text, so Complete or
  // PartEnded may drop joinedFile_ while a copy still runs on the pool.
  return Vesperin::WaitOffMainThread([out = std::move(out), lock = std::move(lock), path = std::move(path), at, part,
                                      length, error] {
    std::lock_guard<std::mutex> hold(*lock);
    uint64_t copied = 0;
    if (!out->CopyIn(at, path, copied, *error, part, length)) return;
    // A short copy is a failure too: it would leave a gap that the size check in Join cannot see
    // once a later part has extended the file.
    if (copied != length) {
      *error = "copied " + std::to_string(copied) + " bytes of " + path + ", " + std::to_string(length) + " expected";
      return;
    }
    // Early write-back just saves time later, so its failure is dropped; Join flushes the file and
    // reports what goes wrong there.
    std::string ignored;
    out->StartWriteBack(at, copied, ignored);
  });
}

}  // namespace

// The local static is built at its first use, whatever the start-up order. Callers hold
// runningLock_ for as long as they use the reference.
std::map<std::string, std::shared_ptr<Downloader>>& Downloader::runningJobs() {
  static std::map<std::string, std::shared_ptr<Downloader>> jobs;
  return jobs;
}

Downloader::Downloader(std::string url, std::string savePath, Headers headers)
    : url_(std::move(url)), savePath_(std::move(savePath)), headers_(std::move(headers)) {}

// Lookup and registration happen under one hold of the lock, so two calls for the same URL cannot
// both start. A caller that meets a running download gets that downloader as it is: its own
// savePath, thread, headers and check go unused.
std::shared_ptr<Downloader> Downloader::Download(const std::string& url, const std::string& savePath, int32_t thread,
                                                 Headers headers, Check check) {
  std::shared_ptr<Downloader> d;
  {
    std::lock_guard<std::mutex> lock(runningLock_);
    auto& jobs = runningJobs();
    if (auto it = jobs.find(url); it != jobs.end()) return it->second;
    d = std::make_shared<Downloader>(url, savePath, std::move(headers));
    d->check_ = std::move(check);
    jobs[url] = d;
  }
  Vesperin::EnsureHttpPump();
  auto* host = getSharedInstance();
  // Both routines wait for the end of the frame before they send, which gives the caller time to
  // attach OnComplete and OnProgress to the returned object. A thread count of 1 or less takes the
  // plain GET.
  if (thread > 1)
    host->StartRoutine(d->MultiRequest(d, thread));
  else
    host->StartRoutine(d->SingleRequest(d, true));
  return d;
}

std::shared_ptr<Downloader> Downloader::Running(const std::string& url) {
  std::lock_guard<std::mutex> lock(runningLock_);
  auto& jobs = runningJobs();
  const auto it = jobs.find(url);
  return it == jobs.end() ? nullptr : it->second;
}

// Handlers run in the order they were added. One added after Complete has run is stored but not
// called.
Downloader* Downloader::OnComplete(DoneHandler handler) {
  if (handler) onDone.push_back(std::move(handler));
  return this;
}

Downloader* Downloader::OnProgress(ProgressHandler handler) {
  if (handler) onProgress.push_back(std::move(handler));
  return this;
}

Downloader::DummyComponent* Downloader::getSharedInstance() { return SharedDownloaderHost(); }

// StallTimeout is read here, so a change to it applies to requests made afterwards and not to
// those already running.
std::shared_ptr<HttpRequest> Downloader::MakeRequest(const std::string& method) const {
  auto request = std::make_shared<HttpRequest>(url_, method);
  Vesperin::WebRequestCachingExtensions::SkipSSLVerify(request);
  request->SetStallTimeout(StallTimeout);
  return request;
}

void Downloader::Report(float progress) {
  for (auto& h : onProgress) h(progress);
}

// Ends the download once; a second call returns at the flag. The handlers run outside
// runningLock_, because one that calls Download again would otherwise lock the same non-recursive
// mutex twice.
void Downloader::Complete(int32_t code, std::shared_ptr<Object> object) {
  if (completed_) return;
  completed_ = true;
  // A joined temporary not published by now is discarded; the target stays as it was.
  joinedFile_.reset();
  joined_.reset();
  // Out of the map first: a handler that downloads the URL again gets a new download.
  std::shared_ptr<Downloader> keep = shared_from_this();
  {
    std::lock_guard<std::mutex> lock(runningLock_);
    auto& jobs = runningJobs();
    // The identity test leaves the entry alone if the map holds another downloader for this URL.
    if (auto it = jobs.find(url_); it != jobs.end() && it->second.get() == this) jobs.erase(it);
  }
  // The loop runs over a copy because a handler may call OnComplete on this object, and growing
  // onDone would invalidate the iteration.
  const auto handlers = onDone;
  for (const auto& h : handlers) h(code, object);
}

namespace {

// A failed write outranks what the server said, so a 200 whose body could not be stored gives -1.
// A broken transfer gives 0 even if a status line arrived, while a plain 404 comes through as 404.
int32_t CodeOf(const HttpRequest& r, bool writeFailed) {
  if (writeFailed) return -1;
  if (r.GetResult() == RequestResult::ConnectionError || r.GetResult() == RequestResult::DataProcessingError) return 0;
  return static_cast<int32_t>(r.ResponseCode());
}

}  // namespace

// `self` sits in the coroutine frame and keeps the downloader alive across the waits. waitFirst is
// false when MultiRequest or PartEnded falls back to this routine, since the caller's frame has
// passed by then.
engine::Routine Downloader::SingleRequest(std::shared_ptr<Downloader> self, bool waitFirst) {
  if (waitFirst) co_await engine::WaitEndOfFrame();
  auto request = MakeRequest("GET");
  std::shared_ptr<DownloadHandler> handler;
  try {
    handler = std::make_shared<DownloadHandler>(request, Option{url_, savePath_, headers_, check_});
    request->SetDownloadHandler(handler);
    handler->Prefetch();
  } catch (const std::exception& e) {
    engine::Log::Error("Downloader " + engine::Printable(url_) + ": " + e.what());
    Complete(-1, nullptr);
    co_return;
  }
  single_ = handler;
  // total_ may still hold the length a HEAD announced for a body that has since changed; zero lets
  // Monitor take the new length from single_.
  total_ = 0;
  // Monitor is started just for downloads that have a progress handler by now. Without it speed_
  // stays 0, and so does total_ for a plain GET.
  if (!onProgress.empty()) {
    getSharedInstance()->StartRoutine(Monitor(self, [request] { return request->IsDone(); }));
  }
  co_await engine::WaitOperation(request->Send());
  const int32_t code = CodeOf(*request, handler->WriteFailed());
  auto object = handler->GetCacheObject();
  handler->Release();
  Complete(code, object);
}

// The HEAD settles the route: 304 hands out the cached object, another status than 200 ends the
// download with that code, and 200 leads to ranged parts if the server offers byte ranges and a
// usable length. Otherwise SingleRequest takes over.
engine::Routine Downloader::MultiRequest(std::shared_ptr<Downloader> self, int32_t thread) {
  co_await engine::WaitEndOfFrame();
  auto head = MakeRequest("HEAD");
  std::shared_ptr<DownloadHandler> handler;
  try {
    handler = std::make_shared<DownloadHandler>(head, Option{url_, savePath_, headers_, check_});
    head->SetDownloadHandler(handler);
    handler->Prefetch();
  } catch (const std::exception& e) {
    engine::Log::Error("Downloader " + engine::Printable(url_) + ": " + e.what());
    Complete(-1, nullptr);
    co_return;
  }
  co_await engine::WaitOperation(head->Send());
  const int32_t status = CodeOf(*head, handler->WriteFailed());
  if (status == 304) {
    auto object = handler->GetCacheObject();
    handler->Release();
    Complete(304, object);
    co_return;
  }
  if (status != 200) {
    handler->Release();
    Complete(status, nullptr);
    co_return;
  }
  const auto lengthText = head->GetResponseHeader("Content-Length");
  const auto size = lengthText ? Vesperin::ParseDecimalU64(*lengthText) : std::nullopt;
  const bool ranges = head->GetResponseHeader("Accept-Ranges").value_or("") == "bytes";
  // Each part holds at least one byte: fewer parts than asked for a short body.
  const int32_t parts = size && *size <= INT32_MAX ? static_cast<int32_t>(std::min<uint64_t>(thread, *size - 1)) : 0;
  handler->Release();
  // A single part gains nothing over a plain GET. With length 3 and 8 threads, parts is min(8, 2)
  // = 2; with length 1 it is 0. For length 0 the subtraction above wraps to a huge value, so the
  // test for 0 is needed here.
  if (!ranges || !size || *size == 0 || *size > INT32_MAX || parts < 2) {
    getSharedInstance()->StartRoutine(SingleRequest(self, false));
    co_return;
  }
  headMeta_.ParseRequest(*head);
  digest_ = Vesperin::BodyDigest{};
  digest_.Expect(head->GetResponseHeaders());
  total_ = *size;
  parts_ = parts;
  n_ = total_ / static_cast<uint64_t>(parts_);
  const auto tag = head->GetResponseHeader("Etag");
  // If-Range needs a strong tag, as a weak one does not promise identical bytes. With etag_ empty,
  // parts of an earlier run are not reused.
  etag_ = tag && Vesperin::IsStrongEtag(*tag) ? *tag : "";
  partDir_ = Object::GetCachePath(url_);
  try {
    // Parts of another body, length or split are not this body's parts.
    const std::string infoPath = partDir_ + "/parts.info";
    const std::string info = PartsInfo(total_, parts_, etag_);
    // An unreadable parts.info is treated like a missing one: stored stays empty and the parts
    // start over.
    std::optional<engine::Bytes> stored;
    try {
      stored = engine::ReadFileIfExists(infoPath, 4096);
    } catch (const std::exception&) {
    }
    // The old folder is removed before the new parts.info is written, so that leftover parts do
    // not end up under a description that is not theirs. A failure to create the folder throws and
    // ends the download with -1.
    if (etag_.empty() || !stored || std::string(stored->begin(), stored->end()) != info) {
      std::error_code ec;
      fs::remove_all(partDir_, ec);
      fs::create_directories(partDir_);
      engine::WriteFileAtomically(infoPath,
                                  engine::ByteSpan(reinterpret_cast<const uint8_t*>(info.data()), info.size()));
    }
    // The parts are joined into this as they complete.
    target_ = savePath_.empty() ? partDir_ + ".dat" : savePath_;
    if (!fs::path(target_).parent_path().empty()) fs::create_directories(fs::path(target_).parent_path());
    joined_ = std::make_shared<engine::AtomicFileWriter>(target_);
    // Opened by the temporary's own path, so both objects work on one file: the parts write
    // through this one and Join publishes through joined_.
    joinedFile_ = std::make_shared<Vesperin::OffsetFile>(joined_->TemporaryPath());
    joinLock_ = std::make_shared<std::mutex>();
  } catch (const std::exception& e) {
    engine::Log::Error("Downloader " + engine::Printable(url_) + ": " + e.what());
    Complete(-1, nullptr);
    co_return;
  }
  // Sized once, before the parts start: Part holds a reference to its slot across waits, which a
  // later resize would leave dangling.
  threadRequests.assign(static_cast<size_t>(parts_), Slot{});
  if (!onProgress.empty()) {
    getSharedInstance()->StartRoutine(Monitor(self, [this] { return finishedCount_ >= parts_; }));
  }
  for (int32_t i = 1; i <= parts_; ++i) getSharedInstance()->StartRoutine(Part(self, i));
}

// Fetches part `i`, counted from 1, or reuses its file, and feeds it into the joined temporary.
// Success and failure both run on to PartEnded, which would otherwise wait for this part forever.
engine::Routine Downloader::Part([[maybe_unused]] std::shared_ptr<Downloader> self, int32_t i) {
  co_await engine::WaitEndOfFrame();
  Slot& slot = threadRequests[static_cast<size_t>(i - 1)];
  // Bounds are inclusive. For 10 bytes in 3 parts n_ is 3, and the parts are 0-3, 4-6 and 7-9. The
  // last one asks for 7-10, one past the end, which HTTP lets the server cut short; `last` holds
  // the real final byte, so expected is 3.
  const uint64_t from = i == 1 ? 0 : n_ * static_cast<uint64_t>(i - 1) + 1;
  const uint64_t to = i == parts_ ? total_ : n_ * static_cast<uint64_t>(i);
  const uint64_t last = std::min(to, total_ - 1);
  slot.expected = last - from + 1;
  const std::string path = partDir_ + "/" + std::to_string(i) + ".temp";
  std::error_code ec;
  // Size alone decides here, because MultiRequest has already cleared the folder unless parts.info
  // matched under a strong tag.
  const bool present = fs::is_regular_file(path, ec) && fs::file_size(path, ec) == slot.expected;
  uint64_t joined = 0;  // bytes of the part in the joined temporary
  if (!present) {
    auto request = MakeRequest("GET");
    request->SetRequestHeader("Range", "bytes=" + std::to_string(from) + "-" + std::to_string(to));
    // If the body no longer has this tag, the server answers with the whole new body instead of
    // the range. The writer marks that as a mismatch, and PartEnded starts over.
    if (!etag_.empty()) request->SetRequestHeader("If-Range", etag_);
    if (headers_) {
      for (const auto& [name, value] : *headers_) request->SetRequestHeader(name, value);
    }
    std::shared_ptr<Vesperin::OffsetFile> file;
    std::string error;
    try {
      file = std::make_shared<Vesperin::OffsetFile>(path);
      if (!file->Truncate(0, error)) throw engine::FileError(error, 0);
    } catch (const std::exception& e) {
      engine::Log::Error("Downloader part " + path + ": " + e.what());
      slot.failed = true;
      slot.code = -1;
    }
    if (file) {
      slot.writer =
          std::make_shared<Vesperin::RangeWriter>(file, 0, Vesperin::RangeAsk{true, from, last, total_, false});
      request->SetDownloadHandler(slot.writer);
      slot.request = request;
      auto sent = request->Send();
      // What has arrived goes into the joined temporary while the rest still comes.
      while (joinedFile_ && slot.joinError.empty()) {
        const uint64_t next = joined + std::max<uint64_t>(JoinStep, 1);
        co_await engine::WaitUntil(
            [request, writer = slot.writer, next] { return request->IsDone() || writer->Written() >= next; });
        // Tested again after the wait: a finished request leaves its tail to the copy below the
        // loop, and the joined file may have been dropped meanwhile.
        if (request->IsDone() || !joinedFile_) break;
        // Read once before the copy, so bytes that arrive while it runs are left for the next
        // round.
        const uint64_t upTo = slot.writer->Written();
        auto failure = std::make_shared<std::string>();
        co_await CopyPartIn(joinedFile_, joinLock_, path, from + joined, joined, upTo - joined, failure);
        slot.joinError = *failure;
        joined = upTo;
      }
      co_await engine::WaitOperation(sent);
      // An error status or a short body fails the part even when the transfer itself ended
      // normally.
      const bool ok = request->GetResult() == RequestResult::Success && request->ResponseCode() < 400 &&
                      slot.writer->Written() == slot.expected;
      if (!ok) {
        slot.failed = true;
        slot.mismatch = slot.writer->Mismatch();
        slot.code = slot.writer->WriteError() ? -1 : CodeOf(*request, false);
        file.reset();
        // A failed part leaves no file behind, so a retry fetches it again and can still reuse the
        // whole ones.
        RemoveQuietly(path);
      } else {
        // The second argument is false because these headers came with a part and not with the
        // whole body.
        digest_.Expect(request->GetResponseHeaders(), false);
      }
    }
  }
  // Copies what the loop left over, or the complete file when the part was already on disk and
  // joined is still 0.
  if (!slot.failed && slot.joinError.empty() && joinedFile_ && joined < slot.expected) {
    auto failure = std::make_shared<std::string>();
    co_await CopyPartIn(joinedFile_, joinLock_, path, from + joined, joined, slot.expected - joined, failure);
    slot.joinError = *failure;
  }
  PartEnded();
}

// Each Part calls this once as it ends, and the last call decides. A changed body outranks a
// failed part, and a failed part outranks a failed copy, so a code is reported just when no fresh
// start is due.
void Downloader::PartEnded() {
  if (++finishedCount_ < parts_) return;
  for (const auto& slot : threadRequests) {
    if (slot.mismatch) {
      // The body changed under the parts: they go, and one plain GET takes the new body.
      joinedFile_.reset();
      joined_.reset();
      std::error_code ec;
      fs::remove_all(partDir_, ec);
      getSharedInstance()->StartRoutine(SingleRequest(shared_from_this(), false));
      return;
    }
  }
  // The first failed slot in part order gives the code. The part folder is left in place for the
  // next download of the URL.
  for (const auto& slot : threadRequests) {
    if (slot.failed) {
      Complete(slot.code, nullptr);
      return;
    }
  }
  for (const auto& slot : threadRequests) {
    if (!slot.joinError.empty()) {
      // The parts are whole and stay for a retry; only the joined temporary goes.
      engine::Log::Error("Downloader join " + engine::Printable(url_) + ": " + slot.joinError);
      Complete(-1, nullptr);
      return;
    }
  }
  getSharedInstance()->StartRoutine(Join(shared_from_this()));
}

// Publishes the joined temporary after its flush, size, digest and check_ have passed. A failure
// before the commit leaves the target as it was and reports -1.
engine::Routine Downloader::Join([[maybe_unused]] std::shared_ptr<Downloader> self) {
  const std::string entry = partDir_;
  auto writer = joined_;
  auto joined = std::make_shared<Vesperin::FlushedBody>();
  co_await Vesperin::WaitFlushAndCheck(writer, std::move(digest_), joined);
  try {
    if (!joined->error.empty()) throw std::runtime_error(joined->error);
    std::error_code ec;
    // An unreadable size counts as a failure, just like one that differs from the length the HEAD
    // announced.
    const uint64_t bytes = fs::file_size(writer->TemporaryPath(), ec);
    if (ec || bytes != total_) {
      throw std::runtime_error("joined " + std::to_string(ec ? 0 : bytes) + " bytes, " + std::to_string(total_) +
                               " announced");
    }
    if (!joined->mismatch.empty()) {
      // A damaged part would be joined again on every retry: the parts go.
      fs::remove_all(partDir_, ec);
      throw std::runtime_error(joined->mismatch);
    }
    // The check sees the temporary, so a refused body does not reach the target. Unlike a digest
    // mismatch, a refusal keeps the part files.
    if (check_) {
      const std::string why = check_(writer->TemporaryPath());
      if (!why.empty()) throw std::runtime_error("body refused: " + why);
    }
    // The old record goes before the file changes and the new one is saved after it. A stop in
    // between leaves a file without a record, not a record that describes another file.
    RemoveQuietly(entry + ".meta");
    writer->Commit();
    joinedFile_.reset();
    joined_.reset();
    headMeta_.SavePath = target_;
    headMeta_.ContentLength = static_cast<int64_t>(total_);
    headMeta_.Save(entry + ".meta");
  } catch (const std::exception& e) {
    engine::Log::Error("Downloader join " + engine::Printable(url_) + ": " + e.what());
    Complete(-1, nullptr);
    co_return;
  }
  // Dropping the parts' pages takes a while too; the next download of the URL starts after it.
  co_await Vesperin::WaitOffMainThread([dir = partDir_] {
    std::error_code ec;
    fs::remove_all(dir, ec);
  });
  auto object = std::make_shared<Object>(target_, headMeta_);
  Complete(200, object);
  object->Release();
}

// A plain GET, also one started after a mismatch, takes precedence over the slots. A slot without
// a writer counts in full if its part was found on disk, and as 0 if it failed or has not begun,
// when expected is still 0.
uint64_t Downloader::DownloadedBytes() const {
  if (single_) return static_cast<uint64_t>(std::max<int64_t>(0, single_->downloadedBytes()));
  uint64_t bytes = 0;
  for (const auto& slot : threadRequests) {
    if (!slot.writer)
      bytes += slot.request || slot.failed ? 0 : slot.expected;
    else
      bytes += slot.writer->Written();
  }
  return bytes;
}

// With 1000 bytes in total, 400 done and a speed of 200 this gives 3.0. The test for done >= total
// also keeps the unsigned subtraction from wrapping.
double Downloader::TimeLeft() const {
  const uint64_t total = TotalBytes();
  const uint64_t done = DownloadedBytes();
  if (speed_ == 0 || total == 0 || done >= total) return 0.0;
  return static_cast<double>(total - done) / static_cast<double>(speed_);
}

// Samples about ten times a second until `finished` holds or the download has completed. It
// reports before it leaves the loop, so the last progress call can come after the OnComplete
// handlers.
engine::Routine Downloader::Monitor([[maybe_unused]] std::shared_ptr<Downloader> self, std::function<bool()> finished) {
  double lastTime = engine::Time::UnscaledTime();
  uint64_t lastBytes = 0;
  while (true) {
    co_await engine::WaitRealSeconds(0.1);
    if (single_ && total_ == 0) total_ = static_cast<uint64_t>(std::max<int64_t>(0, single_->length()));
    const uint64_t bytes = DownloadedBytes();
    const double now = engine::Time::UnscaledTime();
    // 2000 new bytes in 0.1 seconds give 20000 per second. A count that dropped reads as 0 instead
    // of wrapping, and a clock that has not moved keeps the previous speed, which avoids a
    // division by zero.
    if (now > lastTime) speed_ = bytes >= lastBytes ? static_cast<uint64_t>((bytes - lastBytes) / (now - lastTime)) : 0;
    lastTime = now;
    lastBytes = bytes;
    const bool done = finished();
    // With an unknown total there is no fraction to give, so progress stays at 0 and jumps to 1 at
    // the end.
    Report(total_ == 0 ? (done ? 1.0f : 0.0f)
                       : static_cast<float>(static_cast<double>(bytes) / static_cast<double>(total_)));
    if (done || completed_) break;
  }
}

// This lookup also tidies up: a record that has expired or whose file is gone is deleted on the
// way. A record that does not load is left where it is. Exceptions are logged and read as not
// cached.
std::optional<MetaInfo> Downloader::GetCacheMeta(const std::string& url) {
  try {
    const std::string entry = Object::GetCachePath(url);
    const std::string metaPath = entry + ".meta";
    std::error_code ec;
    if (!fs::exists(metaPath, ec)) return std::nullopt;
    auto meta = MetaInfo::Load(metaPath);
    if (!meta) return std::nullopt;
    if (!meta->SavePath.empty() && fs::is_regular_file(meta->SavePath, ec)) {
      if (!meta->IsExpired()) return meta;
      // A file the caller chose stays; only the record goes.
      RemoveQuietly(metaPath);
      if (meta->SavePath == entry + ".dat") RemoveQuietly(meta->SavePath);
      return std::nullopt;
    }
    RemoveQuietly(metaPath);
    return std::nullopt;
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("Downloader.GetCacheMeta: ") + e.what());
    return std::nullopt;
  }
}

// Stricter than GetCacheMeta: the file must also have exactly the recorded length, so a truncated
// file is not taken as cached. GetCacheFilePath and GetCache do not compare the length.
bool Downloader::IsCache(const std::string& url) {
  const auto meta = GetCacheMeta(url);
  if (!meta) return false;
  std::error_code ec;
  const auto size = fs::file_size(meta->SavePath, ec);
  return !ec && static_cast<int64_t>(size) == meta->ContentLength;
}

std::string Downloader::GetCacheFilePath(const std::string& url) {
  const auto meta = GetCacheMeta(url);
  return meta ? meta->SavePath : "";
}

std::shared_ptr<Object> Downloader::GetCache(const std::string& url) {
  try {
    const auto meta = GetCacheMeta(url);
    if (!meta) return nullptr;
    return std::make_shared<Object>(meta->SavePath, *meta);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("Downloader.GetCache: ") + e.what());
    return nullptr;
  }
}

}  // namespace iWebCache
