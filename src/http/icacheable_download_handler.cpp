#include "http/icacheable_download_handler.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/thread_pool.h"
#include "engine/data/base64.h"
#include "engine/scene/application.h"
#include "hostbase/game_conf.h"
#include "http/web_request_caching_extensions.h"
#include "sched/main_thread.h"
#include "security/aes_helper.h"
#include "security/digest.h"

namespace Vesperin {

namespace fs = std::filesystem;

namespace {

const char kCacheFolder[] = "mWebCache/";

// Run-wide values, read on the main thread and copied out under the lock by any thread.
struct KeptValues {
  bool read = false;
  std::string tempPath;
  std::string persPath;
  std::string deviceId;
  std::string identifier;
};

struct KeptStore {
  std::mutex mutex;
  KeptValues values;
};

KeptStore& Store() {
  static KeptStore* v = new KeptStore();  // read by pool workers until the process ends
  return *v;
}

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  return dir;
}

void ReadVars(KeptValues& v) {
  v.tempPath = WithSlash(engine::Application::TemporaryCachePath());
  v.persPath = WithSlash(engine::Application::PersistentDataPath());
  v.deviceId = engine::Application::DeviceUniqueIdentifier();
  v.identifier = engine::Application::Identifier();
  v.read = true;
}

// The kept values, read first when nobody has yet (only the main thread reaches that case in
// practice: every path computation there happens before a worker is handed one).
KeptValues Snapshot() {
  auto& s = Store();
  std::lock_guard lock(s.mutex);
  if (!s.values.read) ReadVars(s.values);
  return s.values;
}

// An empty base directory means the fact was never set: no cache then, rather than a folder at
// the file-system root.
std::string CacheDir(CacheOption option) {
  std::string base;
  switch (option) {
    case CacheOption::kCacheTemporary: base = ICacheableDownloadHandler::TempPath(); break;
    case CacheOption::kCachePersisten: base = ICacheableDownloadHandler::PersPath(); break;
    default: return {};
  }
  if (base.empty()) return {};
  return base + kCacheFolder;
}

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Directories known to exist, so a request does not ask the file system each time.
void EnsureDirectory(const std::string& dir) {
  static std::mutex mutex;
  static std::unordered_set<std::string> known;
  {
    std::lock_guard lock(mutex);
    if (known.count(dir)) return;
  }
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) fs::create_directories(dir);
  std::lock_guard lock(mutex);
  known.insert(dir);
}

// The platform may clear the cache folder while the game runs: a write that fails for want of
// its directory creates it and tries once more. Directories are not checked before each write.
void WriteFileAtomic(const std::string& path, engine::ByteSpan data) {
  try {
    engine::WriteFileAtomically(path, data);
  } catch (const std::exception&) {
    const fs::path dir = fs::path(path).parent_path();
    std::error_code ec;
    if (dir.empty() || fs::is_directory(dir, ec)) throw;
    fs::create_directories(dir);
    engine::WriteFileAtomically(path, data);
  }
}

std::optional<engine::Bytes> ReadEntry(const std::string& dataPath, const std::string& key) {
  auto data = engine::ReadFileIfExists(dataPath);
  if (!data) return std::nullopt;
  if (GameConf::ResEnc) return AESHelper::Decrpyt(key, *data);
  return data;
}

// The entry at `path` (no suffix, never empty). The handler hashes its URL once and works on the
// path; the URL-taking store functions below are these plus the path computation.
std::optional<engine::Bytes> LoadEntry(const std::string& path) {
  return ReadEntry(path + ICacheableDownloadHandler::kDataSufix,
                   GameConf::ResEnc ? ICacheableDownloadHandler::CipherKey() : std::string());
}

void SaveEntry(const std::string& path, const std::string& url, const std::optional<std::string>& etag,
               engine::ByteSpan datas) {
  WriteFileAtomic(path + ICacheableDownloadHandler::kEtagSufix, engine::AsSpan(etag ? *etag : std::string()));
  if (GameConf::ResEnc) {
    auto sealed = AESHelper::Encrypt(ICacheableDownloadHandler::CipherKey(), datas);
    if (!sealed) throw std::runtime_error("cannot encrypt the cache entry of " + url);
    WriteFileAtomic(path + ICacheableDownloadHandler::kDataSufix, *sealed);
  } else {
    WriteFileAtomic(path + ICacheableDownloadHandler::kDataSufix, datas);
  }
}

void RemoveEntry(const std::string& path) {
  fs::remove(path + ICacheableDownloadHandler::kEtagSufix);
  fs::remove(path + ICacheableDownloadHandler::kDataSufix);
}

}  // namespace

// ---------------------------------------------------------------- run-wide values

void ICacheableDownloadHandler::initVars() {
  auto& s = Store();
  std::lock_guard lock(s.mutex);
  ReadVars(s.values);
}

std::string ICacheableDownloadHandler::TempPath() { return Snapshot().tempPath; }
std::string ICacheableDownloadHandler::PersPath() { return Snapshot().persPath; }
std::string ICacheableDownloadHandler::DeviceUniqueIdentifier() { return Snapshot().deviceId; }
std::string ICacheableDownloadHandler::Identifier() { return Snapshot().identifier; }

std::string ICacheableDownloadHandler::CipherKey() {
  KeptValues v = Snapshot();
  return security::Md5Hex(v.deviceId + v.identifier);
}

// ---------------------------------------------------------------- store

std::string ICacheableDownloadHandler::EntryName(const std::string& url) {
  auto digest = security::Sha1(engine::AsSpan(url));
  std::string name = engine::Base64Encode(digest);
  std::erase(name, '/');
  std::erase(name, static_cast<char>(fs::path::preferred_separator));
  return name;
}

std::string ICacheableDownloadHandler::GetCachePath(const std::string& url, CacheOption option) {
  std::string dir = CacheDir(option);
  if (dir.empty()) return {};
  EnsureDirectory(dir);
  return dir + EntryName(url);
}

std::optional<std::string> ICacheableDownloadHandler::GetCacheEtag(const std::string& url, CacheOption option) {
  try {
    std::string path = GetCachePath(url, option);
    if (path.empty()) return std::nullopt;
    if (!FileExists(path + kDataSufix)) return std::nullopt;
    auto tag = engine::ReadFileIfExists(path + kEtagSufix);
    if (!tag) return std::nullopt;
    return engine::ToText(*tag);
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
    return std::nullopt;
  }
}

bool ICacheableDownloadHandler::IsCached(const std::string& url, CacheOption option) {
  try {
    std::string path = GetCachePath(url, option);
    return !path.empty() && FileExists(path + kDataSufix);
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
    return false;
  }
}

std::optional<engine::Bytes> ICacheableDownloadHandler::LoadCache(const std::string& url, CacheOption option) {
  try {
    std::string path = GetCachePath(url, option);
    if (path.empty()) return std::nullopt;
    return LoadEntry(path);
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
    return std::nullopt;
  }
}

void ICacheableDownloadHandler::LoadCacheAsync(const std::string& url, CacheOption option, LoadCallback cb) {
  (void)Snapshot();  // the worker must find the values already kept
  auto deliver = [cb = std::move(cb)](std::optional<engine::Bytes> data) mutable {
    MainThread::executeInUpdate([cb = std::move(cb), data = std::move(data)]() mutable {
      if (cb) cb(std::move(data));
    });
  };
  engine::ThreadPool::Shared().Submit([url, option, deliver = std::move(deliver)]() mutable {
    std::optional<engine::Bytes> data;
    try {
      std::string path = GetCachePath(url, option);
      if (!path.empty()) data = ReadEntry(path + kDataSufix, GameConf::ResEnc ? CipherKey() : std::string());
    } catch (...) {
      data.reset();
    }
    deliver(std::move(data));
  });
}

void ICacheableDownloadHandler::SaveCache(const std::string& url, const std::optional<std::string>& etag,
                                          engine::ByteSpan datas, CacheOption option) {
  std::string path = GetCachePath(url, option);
  if (path.empty()) {
    throw std::invalid_argument("no cache directory for placement " + std::to_string(static_cast<int32_t>(option)));
  }
  SaveEntry(path, url, etag, datas);
}

void ICacheableDownloadHandler::MoveCache(const std::string& url, const std::optional<std::string>& etag,
                                          const std::string& localPath, CacheOption option) {
  try {
    std::string path = GetCachePath(url, option);
    if (path.empty()) return;
    WriteFileAtomic(path + kEtagSufix, engine::AsSpan(etag ? *etag : std::string()));
    std::string dataPath = path + kDataSufix;
    std::error_code ec;
    fs::remove(dataPath, ec);
    fs::rename(localPath, dataPath, ec);
    if (ec) {
      // Another file system: copy, then drop the source.
      fs::copy_file(localPath, dataPath, fs::copy_options::overwrite_existing);
      fs::remove(localPath, ec);
    }
  } catch (...) {
  }
}

void ICacheableDownloadHandler::RemoveCache(const std::string& url, CacheOption option) {
  std::string path = GetCachePath(url, option);
  if (path.empty()) return;
  RemoveEntry(path);
}

void ICacheableDownloadHandler::RemoveCache(const std::string& url, bool saveAsPersistent) {
  RemoveCache(url, saveAsPersistent ? CacheOption::kCachePersisten : CacheOption::kCacheTemporary);
}

// ---------------------------------------------------------------- handler

ICacheableDownloadHandler::ICacheableDownloadHandler(const std::shared_ptr<engine::HttpRequest>& www,
                                                     const engine::Bytes* preallocBuffer)
    : engine::StreamingHandler(preallocBuffer), mWebRequest(www), mStream(engine::Bytes()) {
  mStream->reserve(preallocBuffer ? preallocBuffer->size() : 4096);
}

ICacheableDownloadHandler::~ICacheableDownloadHandler() = default;

bool ICacheableDownloadHandler::ReceiveData(const uint8_t* data, size_t dataLength) {
  if (!mStream) mStream.emplace();
  mStream->insert(mStream->end(), data, data + dataLength);
  return true;
}

void ICacheableDownloadHandler::ReceiveContentLengthHeader(uint64_t contentLength) {
  mContentLength = contentLength;
  // One allocation for the announced body; a lying server only costs the cap.
  constexpr uint64_t kReserveCap = uint64_t{64} << 20;
  if (mStream) mStream->reserve(static_cast<size_t>(std::min(contentLength, kReserveCap)));
}

void ICacheableDownloadHandler::CompleteContent() {
  engine::StreamingHandler::CompleteContent();
  isDone_ = true;
}

float ICacheableDownloadHandler::GetProgress() {
  if (!mStream || mContentLength == 0 || mStream->empty()) return 0.0f;
  return static_cast<float>(static_cast<double>(mStream->size()) / static_cast<double>(mContentLength));
}

void ICacheableDownloadHandler::Dispose() {
  engine::StreamingHandler::Dispose();
  mStream.reset();
}

std::optional<engine::Bytes> ICacheableDownloadHandler::GetData() {
  if (computed_) return mBuffer;
  auto request = mWebRequest.Lock();
  if (request && !request->IsDone()) return std::nullopt;  // nothing to decide before the end
  computed_ = true;
  try {
    mBuffer = ComputeData();
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
    mBuffer.reset();
  }
  mStream.reset();
  return mBuffer;
}

std::optional<engine::Bytes> ICacheableDownloadHandler::ComputeData() {
  auto request = mWebRequest.Lock();
  if (!request) throw std::runtime_error("cache handler of " + mUrl + ": the request is gone");
  // No exchange completed: the stored entry is still good.
  if (request->GetResult() == engine::RequestResult::ConnectionError) return std::nullopt;
  const long code = request->ResponseCode();
  const std::string path = GetCachePath(mUrl, mOption);
  const bool hasDir = !path.empty();
  if (code == 200) {
    int32_t n = WebRequestCachingExtensions::GetContentLength(*request);
    if (n <= 0) return std::nullopt;
    const size_t got = mStream ? mStream->size() : 0;
    if (got < static_cast<size_t>(n)) {
      throw std::runtime_error("cache handler of " + mUrl + ": body of " + std::to_string(got) +
                               " bytes is shorter than its Content-Length " + std::to_string(n));
    }
    engine::Bytes body(mStream->begin(), mStream->begin() + n);
    if (hasDir) SaveEntry(path, mUrl, request->GetResponseHeader("Etag"), body);
    return body;
  }
  if (code == 304) {
    std::optional<engine::Bytes> body;
    if (hasDir) {
      try {
        body = LoadEntry(path);
      } catch (const std::exception& e) {
        engine::Log::Error(e.what());
      }
      if (!body) RemoveEntry(path);
    }
    return body;
  }
  engine::Bytes body = mStream ? std::move(*mStream) : engine::Bytes();
  if (hasDir) RemoveEntry(path);
  return body;
}

}  // namespace Vesperin
