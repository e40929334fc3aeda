#include "http/web_cache_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "engine/core/crash_point.h"
#include "engine/core/log.h"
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

// One open, one size query and, in the usual case, one read: revalidations read two small files
// per request. The read asks for one byte more than the file's size, so a short read of exactly
// that size is the end of the file without a second read; a file that grew meanwhile is read on
// to its end. No value when the file does not exist; other failures throw.
std::optional<engine::Bytes> TryReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  const auto size = static_cast<size_t>(st.st_size);
  engine::Bytes data(size + 1);
  size_t got = 0;
  for (;;) {
    if (got == data.size()) data.resize(got + 4096);
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got == size && S_ISREG(st.st_mode)) break;
  }
  data.resize(got);
  return data;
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

// A new file beside `path` with a unique name; its name goes to `temp`. Throws.
std::FILE* CreateBeside(const std::string& path, std::string& temp) {
  return WithDirectory(path, [&] {
    std::string name = path + ".tmp-XXXXXX";
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("cannot create a file beside " + path + ": " + std::strerror(errno));
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
      ::close(fd);
      ::unlink(name.c_str());
      throw std::runtime_error("cannot open " + name);
    }
    temp = std::move(name);
    return f;
  });
}

void Discard(std::FILE*& f, std::string& temp) noexcept {
  if (f) std::fclose(f);
  f = nullptr;
  if (!temp.empty()) ::unlink(temp.c_str());
  temp.clear();
}

// Writes `data` beside `path` and returns the file's name. Throws.
std::string WriteBeside(const std::string& path, engine::ByteSpan data) {
  std::string temp;
  std::FILE* f = CreateBeside(path, temp);
  const bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  if (!written || std::fflush(f) != 0) {
    Discard(f, temp);
    throw std::runtime_error("cannot write beside " + path);
  }
  if (std::fclose(f) != 0) {
    ::unlink(temp.c_str());
    throw std::runtime_error("cannot write beside " + path);
  }
  return temp;
}

void RenameOnto(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return;
  ::unlink(from.c_str());
  throw std::runtime_error("cannot move " + from + " to " + to + ": " + ec.message());
}

// Readers see the old file or the new one.
void WriteFileAtomic(const std::string& path, engine::ByteSpan data) { RenameOnto(WriteBeside(path, data), path); }

// A tag that could not go out in an "If-None-Match" line is not kept: the entry then has the
// empty tag of an answer without one.
std::string StorableTag(const std::string& url, const std::optional<std::string>& etag) {
  if (!etag) return {};
  if (etag->find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) return *etag;
  engine::Log::Warning("web cache: the entity tag of " + url + " holds CR, LF or NUL; stored without a tag");
  return {};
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
  std::string name = security::Base64Encode(digest);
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
  auto tag = TryReadFile(path + kTagSuffix);
  if (!tag) return std::nullopt;
  return engine::ToText(*tag);
}

std::optional<engine::Bytes> WebCacheStore::Load(const std::string& path) {
  auto data = TryReadFile(path + kDataSuffix);
  if (!data) return std::nullopt;
  if (GameConf::ResEnc) return AESHelper::Decrpyt(CipherKey(), *data);
  return data;
}

void WebCacheStore::Place(const std::string& path, const std::string& url, const std::optional<std::string>& etag,
                          const std::string& temp) {
  const std::string tag = StorableTag(url, etag);
  std::error_code ec;
  fs::remove(path + kTagSuffix, ec);
  if (ec) {
    ::unlink(temp.c_str());
    throw std::runtime_error("cannot remove " + path + kTagSuffix + ": " + ec.message());
  }
  engine::CrashPoint("webcache.tag-removed");
  RenameOnto(temp, path + kDataSuffix);
  engine::CrashPoint("webcache.body-placed");
  WriteFileAtomic(path + kTagSuffix, engine::AsSpan(tag));
  engine::CrashPoint("webcache.tag-written");
}

void WebCacheStore::Save(const std::string& path, const std::string& url, const std::optional<std::string>& etag,
                         engine::ByteSpan body) {
  const std::string target = path + kDataSuffix;
  std::string temp;
  if (GameConf::ResEnc) {
    auto sealed = AESHelper::Encrypt(CipherKey(), body);
    if (!sealed) throw std::runtime_error("cannot encrypt the cache entry of " + url);
    temp = WriteBeside(target, *sealed);
  } else {
    temp = WriteBeside(target, body);
  }
  Place(path, url, etag, temp);
}

void WebCacheStore::Move(const std::string& path, const std::string& url, const std::optional<std::string>& etag,
                         const std::string& localPath) {
  const std::string target = path + kDataSuffix;
  // Into the cache folder first (a copy when it is another file system), then in place.
  std::string temp;
  std::FILE* f = CreateBeside(target, temp);
  std::fclose(f);
  std::error_code ec;
  fs::rename(localPath, temp, ec);
  if (ec) {
    fs::copy_file(localPath, temp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      ::unlink(temp.c_str());
      throw std::runtime_error("cannot copy " + localPath + " to " + temp + ": " + ec.message());
    }
    fs::remove(localPath, ec);
  }
  Place(path, url, etag, temp);
}

void WebCacheStore::Remove(const std::string& path) {
  fs::remove(path + kTagSuffix);
  fs::remove(path + kDataSuffix);
}

// ---------------------------------------------------------------- streamed bodies

WebCacheStore::BodyWriter::~BodyWriter() { Abandon(); }

void WebCacheStore::BodyWriter::Open(const std::string& path) {
  Abandon();
  file_ = CreateBeside(path + kDataSuffix, temp_);
  path_ = path;
}

void WebCacheStore::BodyWriter::Write(const uint8_t* data, size_t length) {
  if (!file_) return;
  if (std::fwrite(data, 1, length, file_) != length) {
    const std::string what = "cannot write " + temp_ + ": " + std::strerror(errno);
    Abandon();
    throw std::runtime_error(what);
  }
}

void WebCacheStore::BodyWriter::Commit(const std::string& url, const std::optional<std::string>& etag, size_t size) {
  if (!file_) throw std::logic_error("web cache: no body file to commit for " + url);
  const bool ok = std::fflush(file_) == 0 && ::ftruncate(::fileno(file_), static_cast<off_t>(size)) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  std::string temp = std::move(temp_);
  temp_.clear();
  if (!ok || !closed) {
    ::unlink(temp.c_str());
    throw std::runtime_error("cannot write " + temp);
  }
  Place(path_, url, etag, temp);
}

void WebCacheStore::BodyWriter::Abandon() noexcept { Discard(file_, temp_); }

}  // namespace Vesperin
