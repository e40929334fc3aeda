/*
 * Collects a response body in memory and, where possible, in a file beside its cache entry, then
 * settles once what the caller gets. ReceiveData feeds both copies; the first GetData or
 * ReleaseData after the request is done runs Decide, which calls ComputeData and keeps its result
 * in mBuffer. The status code chooses between storing the new body, serving the stored one and
 * dropping the entry. The static operations turn a URL and placement into an entry path and hand
 * it to WebCacheStore, and an empty path means there is nowhere to store.
 */
#include "http/icacheable_download_handler.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/thread_pool.h"
#include "engine/http/http_client.h"
#include "hostbase/game_conf.h"
#include "http/content_length.h"
#include "sched/main_thread.h"

namespace Vesperin {

namespace {

const char* PlacementName(CacheOption option) {
  switch (option) {
    case CacheOption::kCacheTemporary: return "temporary";
    case CacheOption::kCachePersisten: return "persistent";
    default: return "none";
  }
}

// One log line for a failed store operation, naming the URL (and the entry when there is one).
void LogFailure(const char* what, const std::string& url, const std::string& path, const std::string& error) {
  engine::Log::Error(std::string(what) + " " + engine::Printable(url) +
                     (path.empty() ? std::string() : " (" + engine::Printable(path) + ")") + ": " + error);
}

}  // namespace

// ---------------------------------------------------------------- run-wide values

void ICacheableDownloadHandler::initVars() { WebCacheStore::ReadVars(); }
std::string ICacheableDownloadHandler::TempPath() { return WebCacheStore::TempPath(); }
std::string ICacheableDownloadHandler::PersPath() { return WebCacheStore::PersPath(); }
std::string ICacheableDownloadHandler::DeviceUniqueIdentifier() { return WebCacheStore::DeviceUniqueIdentifier(); }
std::string ICacheableDownloadHandler::Identifier() { return WebCacheStore::Identifier(); }
std::string ICacheableDownloadHandler::CipherKey() { return WebCacheStore::CipherKey(); }

// ---------------------------------------------------------------- store

std::string ICacheableDownloadHandler::EntryName(const std::string& url) { return WebCacheStore::EntryName(url); }

std::string ICacheableDownloadHandler::GetCachePath(const std::string& url, CacheOption option) {
  return WebCacheStore::EntryPath(url, option);
}

// The path is declared outside the try so that the log line can name the entry when reading the
// tag fails, and stays empty when finding the path itself failed.
std::optional<std::string> ICacheableDownloadHandler::GetCacheEtag(const std::string& url, CacheOption option) {
  std::string path;
  try {
    path = GetCachePath(url, option);
    if (path.empty()) return std::nullopt;
    return WebCacheStore::Tag(path);
  } catch (const std::exception& e) {
    LogFailure("GetCacheEtag", url, path, e.what());
    return std::nullopt;
  }
}

bool ICacheableDownloadHandler::IsCached(const std::string& url, CacheOption option) {
  std::string path;
  try {
    path = GetCachePath(url, option);
    return !path.empty() && WebCacheStore::HasBody(path);
  } catch (const std::exception& e) {
    LogFailure("IsCached", url, path, e.what());
    return false;
  }
}

std::optional<engine::Bytes> ICacheableDownloadHandler::LoadCache(const std::string& url, CacheOption option) {
  std::string path;
  try {
    path = GetCachePath(url, option);
    if (path.empty()) return std::nullopt;
    return WebCacheStore::Load(path);
  } catch (const std::exception& e) {
    LogFailure("LoadCache", url, path, e.what());
    return std::nullopt;
  }
}

void ICacheableDownloadHandler::LoadCacheAsync(const std::string& url, CacheOption option, LoadCallback cb) {
  (void)WebCacheStore::TempPath();  // the worker must find the values already kept
  // Carries the result back through the main-thread dispatcher, so the callback does not run on
  // the worker. Both the callback and the body are moved along.
  auto deliver = [cb = std::move(cb)](std::optional<engine::Bytes> data) mutable {
    MainThread::executeInUpdate([cb = std::move(cb), data = std::move(data)]() mutable {
      if (cb) cb(std::move(data));
    });
  };
  engine::ThreadPool::Shared().Submit([url, option, deliver = std::move(deliver)]() mutable {
    std::optional<engine::Bytes> data;
    std::string path;
    try {
      path = GetCachePath(url, option);
      if (!path.empty()) data = WebCacheStore::Load(path);
    } catch (const std::exception& e) {
      LogFailure("LoadCacheAsync", url, path, e.what());
      data.reset();
    } catch (...) {
      LogFailure("LoadCacheAsync", url, path, "unknown error");
      data.reset();
    }
    // Reached after a hit, a miss and a caught failure alike, so a caller waiting for its callback
    // also hears about a missing entry, as null.
    deliver(std::move(data));
  });
}

void ICacheableDownloadHandler::SaveCache(const std::string& url, const std::optional<std::string>& etag,
                                          engine::ByteSpan datas, CacheOption option) {
  // Unlike the reads, this does not catch: the caller learns that nothing was stored. A placement
  // without a directory is an error here, while RemoveCache treats it as nothing to do.
  std::string path = GetCachePath(url, option);
  if (path.empty())
    throw std::invalid_argument(std::string("no cache directory for placement ") + PlacementName(option));
  WebCacheStore::Save(path, url, etag, datas);
}

void ICacheableDownloadHandler::MoveCache(const std::string& url, const std::optional<std::string>& etag,
                                          const std::string& localPath, CacheOption option) {
  std::string path;
  try {
    path = GetCachePath(url, option);
    if (path.empty()) return;
    WebCacheStore::Move(path, url, etag, localPath);
  } catch (const std::exception& e) {
    // Before the entry path is known, the source file is the only path worth naming in the log.
    LogFailure("MoveCache", url, path.empty() ? localPath : path, e.what());
  } catch (...) {
    LogFailure("MoveCache", url, path.empty() ? localPath : path, "unknown error");
  }
}

void ICacheableDownloadHandler::RemoveCache(const std::string& url, CacheOption option) {
  std::string path = GetCachePath(url, option);
  if (path.empty()) return;
  WebCacheStore::Remove(path);
}

void ICacheableDownloadHandler::RemoveCache(const std::string& url, bool saveAsPersistent) {
  RemoveCache(url, saveAsPersistent ? CacheOption::kCachePersisten : CacheOption::kCacheTemporary);
}

// ---------------------------------------------------------------- handler

ICacheableDownloadHandler::ICacheableDownloadHandler(const std::shared_ptr<engine::HttpRequest>& www,
                                                     const engine::Bytes* preallocBuffer)
    : engine::StreamingHandler(preallocBuffer), mWebRequest(www), mStream(engine::Bytes()) {
  // Only the capacity comes from the preallocated buffer; mStream starts empty, so its size counts
  // received bytes alone.
  mStream->reserve(preallocBuffer ? preallocBuffer->size() : 4096);
}

ICacheableDownloadHandler::~ICacheableDownloadHandler() = default;

// A failure is kept as an empty path. It is logged once, and the rest of this handler's life runs
// as if the placement had no directory.
const std::string& ICacheableDownloadHandler::EntryPath() {
  if (!entryPath_) {
    try {
      entryPath_ = GetCachePath(mUrl, mOption);
    } catch (const std::exception& e) {
      LogFailure("web cache", mUrl, "", e.what());
      entryPath_ = std::string();
    }
  }
  return *entryPath_;
}

void ICacheableDownloadHandler::BeginBodyFile() {
  // Set before any early return, so the decision is made on the first chunk only and a failed open
  // is not tried again for each later chunk.
  bodyFileTried_ = true;
  if (GameConf::ResEnc) return;  // an encrypted body is sealed whole when it is stored
  auto request = mWebRequest.Lock();
  // Only a 200 brings a body that belongs in the entry; an error page must not be written there.
  if (!request || request->ResponseCode() != 200) return;
  const std::string& path = EntryPath();
  if (path.empty()) return;
  try {
    bodyFile_.Open(path);
  } catch (const std::exception& e) {
    // The body is still stored whole when it is complete.
    LogFailure("web cache", mUrl, path, e.what());
  }
}

bool ICacheableDownloadHandler::ReceiveData(const uint8_t* data, size_t dataLength) {
  // Dispose and Decide both drop mStream, so a chunk that comes afterwards needs a new one.
  if (!mStream) mStream.emplace();
  if (!bodyFileTried_) BeginBodyFile();
  // Memory is filled first and is the copy that counts: a failing file write below is logged, and
  // the download goes on.
  mStream->insert(mStream->end(), data, data + dataLength);
  if (bodyFile_.IsOpen()) {
    try {
      bodyFile_.Write(data, dataLength);
    } catch (const std::exception& e) {
      LogFailure("web cache", mUrl, EntryPath(), e.what());
    }
  }
  return true;
}

void ICacheableDownloadHandler::ReceiveContentLengthHeader(uint64_t contentLength) {
  mContentLength = contentLength;
  // One allocation for the announced body: the vector never grows by doubling (two copies at
  // once). The client refuses an announced length over its cap before this runs.
  if (mStream)
    mStream->reserve(static_cast<size_t>(std::min<uint64_t>(contentLength, engine::HttpClient::MaxBodyBytes())));
}

// Only marks the end of the body. Storing waits for Decide, which needs the request itself to be
// done.
void ICacheableDownloadHandler::CompleteContent() {
  engine::StreamingHandler::CompleteContent();
  isDone_ = true;
}

// 512 bytes of an announced 2048 give 0.25. Without an announced length it stays at 0, and it
// reads 0 again once mStream has been dropped.
float ICacheableDownloadHandler::GetProgress() {
  if (!mStream || mContentLength == 0 || mStream->empty()) return 0.0f;
  return static_cast<float>(static_cast<double>(mStream->size()) / static_cast<double>(mContentLength));
}

// Drops what is still in flight, the partial file and the collected body. A result already in
// mBuffer is left alone.
void ICacheableDownloadHandler::Dispose() {
  engine::StreamingHandler::Dispose();
  bodyFile_.Abandon();
  mStream.reset();
}

std::optional<engine::Bytes> ICacheableDownloadHandler::GetData() {
  if (!Decide()) return std::nullopt;
  return mBuffer;
}

std::optional<engine::Bytes> ICacheableDownloadHandler::ReleaseData() {
  if (!Decide()) return std::nullopt;
  // A plain move would leave an engaged but empty body behind; the exchange makes later calls read
  // null. Because computed_ stays true, nothing is computed again.
  return std::exchange(mBuffer, std::nullopt);
}

bool ICacheableDownloadHandler::Decide() {
  if (computed_) return true;
  auto request = mWebRequest.Lock();
  // A request that no longer exists passes this test on purpose of the check on it: ComputeData
  // then throws, and the result becomes null instead of staying undecided for good.
  if (request && !request->IsDone()) return false;  // nothing to decide before the end
  // Set before the work, so a failure is final too. ComputeData moves mStream away and could not
  // be run a second time on the same data.
  computed_ = true;
  try {
    mBuffer = ComputeData();
  } catch (const std::exception& e) {
    LogFailure("web cache", mUrl, entryPath_.value_or(""), e.what());
    mBuffer.reset();
  }
  // Done for each outcome, since a refused or short body may have left an open file behind.
  bodyFile_.Abandon();
  mStream.reset();
  return true;
}

std::optional<engine::Bytes> ICacheableDownloadHandler::ComputeData() {
  auto request = mWebRequest.Lock();
  if (!request) throw std::runtime_error("the request is gone");
  // No exchange completed (or the body was refused before it came): the stored entry is still
  // good.
  const long code = request->ResponseCode();
  if (request->GetResult() == engine::RequestResult::ConnectionError || code == 0) return std::nullopt;
  const std::string& path = EntryPath();
  const bool hasDir = !path.empty();
  if (code == 200) {
    int32_t n = ParseContentLength(request->GetResponseHeader("Content-Length"));
    // A missing or unreadable header gives 0 and an empty one gives -1. Both end here with null,
    // before anything is stored or removed.
    if (n <= 0) return std::nullopt;
    const size_t got = mStream ? mStream->size() : 0;
    // With 1000 announced and 900 received this throws, and Decide logs it and gives null. Nothing
    // has been committed at this point, so the truncated body does not become the entry.
    if (got < static_cast<size_t>(n)) {
      throw std::runtime_error("body of " + std::to_string(got) + " bytes is shorter than its Content-Length " +
                               std::to_string(n));
    }
    // mStream must hold a value here, because n is positive and got is at least n.
    engine::Bytes body = std::move(*mStream);
    // Cuts off bytes beyond the announced length: 1010 received with 1000 announced leaves 1000.
    // The size passed to Commit below is this trimmed one.
    body.resize(static_cast<size_t>(n));
    const auto etag = request->GetResponseHeader("Etag");
    // The file written as the body arrived is the entry; from memory only when there is none
    // (or it holds more than the announced length).
    const bool stored = bodyFile_.IsOpen() && bodyFile_.Commit(mUrl, etag, body.size());
    if (!stored && hasDir) WebCacheStore::Save(path, mUrl, etag, body);
    return body;
  }
  if (code == 304) {
    std::optional<engine::Bytes> body;
    if (hasDir) {
      try {
        body = WebCacheStore::Load(path);
      } catch (const std::exception& e) {
        LogFailure("web cache", mUrl, path, e.what());
      }
      // The server confirmed a body that cannot be read here. Removing the entry takes its tag
      // away as well, so the same tag does not bring another 304 with nothing to serve.
      if (!body) WebCacheStore::Remove(path);
    }
    return body;
  }
  // Any other status, such as 404, returns the server's own error text as data. Callers must look
  // at the status to tell it from a real body.
  engine::Bytes body = mStream ? std::move(*mStream) : engine::Bytes();
  if (hasDir) WebCacheStore::Remove(path);
  return body;
}

}  // namespace Vesperin
