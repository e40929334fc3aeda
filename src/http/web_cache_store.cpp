#include "http/web_cache_store.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "engine/core/crash_point.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/data/base64.h"
#include "engine/scene/application.h"
#include "hostbase/game_conf.h"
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

KeptStore& Kept() {
  static KeptStore* v = new KeptStore();  // read by pool workers until the process ends
  return *v;
}

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  return dir;
}

void ReadInto(KeptValues& v) {
  v.tempPath = WithSlash(engine::Application::TemporaryCachePath());
  v.persPath = WithSlash(engine::Application::PersistentDataPath());
  v.deviceId = engine::Application::DeviceUniqueIdentifier();
  v.identifier = engine::Application::Identifier();
  v.read = true;
}

// The kept values, read first when nobody has yet (only the main thread reaches that case in
// practice: every path computation there happens before a worker is handed one).
KeptValues Snapshot() {
  auto& s = Kept();
  std::lock_guard lock(s.mutex);
  if (!s.values.read) ReadInto(s.values);
  return s.values;
}

// An empty base directory means the fact was never set: no cache then, rather than a folder at
// the file-system root.
std::string CacheDir(CacheOption option) {
  std::string base;
  switch (option) {
    case CacheOption::kCacheTemporary: base = WebCacheStore::TempPath(); break;
    case CacheOption::kCachePersisten: base = WebCacheStore::PersPath(); break;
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
template <class Write>
auto WithDirectory(const std::string& path, Write write) {
  try {
    return write();
  } catch (const std::exception&) {
    const fs::path dir = fs::path(path).parent_path();
    std::error_code ec;
    if (dir.empty() || fs::is_directory(dir, ec)) throw;
    fs::create_directories(dir);
    return write();
  }
}

// A writer replacing `target`, its folder brought back when the platform removed it.
std::unique_ptr<engine::AtomicFileWriter> WriterFor(const std::string& target) {
  return WithDirectory(target, [&] { return std::make_unique<engine::AtomicFileWriter>(target); });
}

void WriteFileAtomic(const std::string& path, engine::ByteSpan data) {
  auto writer = WriterFor(path);
  writer->Write(data);
  writer->Commit();
}

// A tag that could not go out in an "If-None-Match" line is not kept: the entry then has the
// empty tag of an answer without one.
std::string StorableTag(const std::string& url, const std::optional<std::string>& etag) {
  if (!etag) return {};
  if (etag->find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) return *etag;
  engine::Log::Warning("web cache: the entity tag of " + engine::Printable(url) +
                       " holds CR, LF or NUL; stored without a tag");
  return {};
}

// The order of every entry write: the old tag goes first, then `putBody` puts the new body in
// place, and the tag is written last. Stopped anywhere, the entry is the old pair, a body without
// a tag (a miss), or the new pair.
template <class PutBody>
void PlaceEntry(const std::string& path, const std::string& url, const std::optional<std::string>& etag,
                PutBody putBody) {
  const std::string tag = StorableTag(url, etag);
  const std::string tagPath = path + WebCacheStore::kTagSuffix;
  std::error_code ec;
  fs::remove(tagPath, ec);
  if (ec) throw std::runtime_error("cannot remove " + tagPath + ": " + ec.message());
  engine::CrashPoint("webcache.tag-removed");
  putBody();
  engine::CrashPoint("webcache.body-placed");
  WriteFileAtomic(tagPath, engine::AsSpan(tag));
  engine::CrashPoint("webcache.tag-written");
}

}  // namespace

// ---------------------------------------------------------------- run-wide values

void WebCacheStore::ReadVars() {
  auto& s = Kept();
  std::lock_guard lock(s.mutex);
  ReadInto(s.values);
}

std::string WebCacheStore::TempPath() { return Snapshot().tempPath; }
std::string WebCacheStore::PersPath() { return Snapshot().persPath; }
std::string WebCacheStore::DeviceUniqueIdentifier() { return Snapshot().deviceId; }
std::string WebCacheStore::Identifier() { return Snapshot().identifier; }

std::string WebCacheStore::CipherKey() {
  KeptValues v = Snapshot();
  return security::Md5Hex(v.deviceId + v.identifier);
}

// ---------------------------------------------------------------- entries

std::string WebCacheStore::EntryName(const std::string& url) {
  auto digest = security::Sha1(engine::AsSpan(url));
  std::string name = engine::Base64Encode(digest);
  std::erase(name, '/');
  std::erase(name, static_cast<char>(fs::path::preferred_separator));
  return name;
}

std::string WebCacheStore::EntryPath(const std::string& url, CacheOption option) {
  std::string dir = CacheDir(option);
  if (dir.empty()) return {};
  EnsureDirectory(dir);
  return dir + EntryName(url);
}

bool WebCacheStore::HasBody(const std::string& path) { return FileExists(path + kDataSuffix); }

std::optional<std::string> WebCacheStore::Tag(const std::string& path) {
  if (!HasBody(path)) return std::nullopt;
  auto tag = engine::ReadFileIfExists(path + kTagSuffix);
  if (!tag) return std::nullopt;
  return engine::ToText(*tag);
}

std::optional<engine::Bytes> WebCacheStore::Load(const std::string& path) {
  auto data = engine::ReadFileIfExists(path + kDataSuffix);
  if (!data) return std::nullopt;
  if (GameConf::ResEnc) return AESHelper::Decrpyt(CipherKey(), *data);
  return data;
}

void WebCacheStore::Place(const std::string& path, const std::string& url, const std::optional<std::string>& etag,
                          engine::AtomicFileWriter& body) {
  body.Finish();  // the bytes are on the disk before anything of the old entry goes
  PlaceEntry(path, url, etag, [&] { body.Commit(); });
}

void WebCacheStore::Save(const std::string& path, const std::string& url, const std::optional<std::string>& etag,
                         engine::ByteSpan body) {
  auto writer = WriterFor(path + kDataSuffix);
  if (GameConf::ResEnc) {
    auto sealed = AESHelper::Encrypt(CipherKey(), body);
    if (!sealed) throw std::runtime_error("cannot encrypt the cache entry of " + url);
    writer->Write(*sealed);
  } else {
    writer->Write(body);
  }
  Place(path, url, etag, *writer);
}

void WebCacheStore::Move(const std::string& path, const std::string& url, const std::optional<std::string>& etag,
                         const std::string& localPath) {
  const std::string target = path + kDataSuffix;
  // A source that cannot be read fails before the entry is touched.
  std::FILE* source = std::fopen(localPath.c_str(), "rb");
  if (!source) throw std::runtime_error("cannot open " + localPath + ": " + std::strerror(errno));
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{source};
  PlaceEntry(path, url, etag, [&] {
    std::error_code ec;
    fs::rename(localPath, target, ec);
    if (!ec) return;
    // Another file system: copied through a replacing writer, then the source goes.
    auto writer = WriterFor(target);
    uint8_t buffer[1 << 16];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, source)) writer->Write(engine::ByteSpan(buffer, n));
    if (std::ferror(source)) throw std::runtime_error("cannot read " + localPath);
    writer->Commit();
    fs::remove(localPath, ec);
  });
}

void WebCacheStore::Remove(const std::string& path) {
  fs::remove(path + kTagSuffix);
  fs::remove(path + kDataSuffix);
}

// ---------------------------------------------------------------- streamed bodies

WebCacheStore::BodyWriter::BodyWriter() = default;
WebCacheStore::BodyWriter::~BodyWriter() = default;

void WebCacheStore::BodyWriter::Open(const std::string& path) {
  writer_ = WriterFor(path + kDataSuffix);
  path_ = path;
  size_ = 0;
}

void WebCacheStore::BodyWriter::Write(const uint8_t* data, size_t length) {
  if (!writer_) return;
  try {
    writer_->Write(engine::ByteSpan(data, length));
    size_ += length;
  } catch (...) {
    writer_.reset();
    throw;
  }
}

bool WebCacheStore::BodyWriter::Commit(const std::string& url, const std::optional<std::string>& etag, size_t size) {
  if (!writer_ || size != size_) {
    writer_.reset();
    return false;
  }
  auto writer = std::move(writer_);
  Place(path_, url, etag, *writer);
  return true;
}

void WebCacheStore::BodyWriter::Abandon() noexcept { writer_.reset(); }

}  // namespace Vesperin
