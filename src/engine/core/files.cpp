/*
 * Reads whole files and replaces them through a temporary file beside the target. A writer goes
 * through create and lock, Write, Finish (flush), then Commit (rename and folder flush); a failure
 * in Write, Finish or Commit's rename discards the temporary before throwing.
 * RemoveStaleTemporaries depends on the same name pattern and lock that the writer's constructor
 * sets up, so these must change together.
 */
#include "engine/core/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempMark = ".tmp-";
// Used both to build the mkostemp template and to recognise its results in IsTemporaryOf.
constexpr size_t kTempRandom = 6;  // mkstemp's six letters or digits

std::string Reason(int code) { return std::strerror(code); }

// What open(O_CREAT, 0666) would give: mkstemp's 0600 would make every replaced file private.
// Read while the program loads, before any thread could create files between the two calls.
const mode_t kNewFileMode = [] {
  // The mask can only be read by setting it, so it is cleared here and put back at once. A mask of
  // 022 gives files the mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}();

// Owns a descriptor and closes it on leaving the scope, also when a FileError is thrown.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int Get() const noexcept { return fd_; }

 private:
  int fd_;
};

fs::path FolderOf(const std::string& target) {
  // A bare name such as "save.dat" has an empty parent, which cannot be opened as a folder; "."
  // stands for the current one.
  const fs::path dir = fs::path(target).parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

// Flushing the folder makes a rename in it last through a crash. Failures are ignored, since the
// new file is already in place by then.
void SyncFolder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool IsTemporaryOf(std::string_view name, std::string_view base) {
  // For the base "a.txt", "a.txt.tmp-Xy12Z9" passes with 5 + 5 + 6 = 16 characters. Checking the
  // length first keeps the later slices inside the name.
  if (name.size() != base.size() + kTempMark.size() + kTempRandom) return false;
  if (!name.starts_with(base) || name.substr(base.size(), kTempMark.size()) != kTempMark) return false;
  return std::all_of(name.end() - kTempRandom, name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::optional<Bytes> ReadFileIfExists(const std::string& path, size_t maxSize) {
  const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw FileError("cannot open " + path + ": " + Reason(errno), errno);
  }
  Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) throw FileError("cannot read " + path + ": " + Reason(errno), errno);
  // Opening a folder read-only succeeds, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) throw FileError("cannot read " + path + ": " + Reason(EISDIR), EISDIR);
  const auto size = static_cast<size_t>(st.st_size);
  if (size > maxSize) {
    throw FileError(path + " is too large (" + std::to_string(size) + " bytes)", EFBIG);
  }
  // One byte more than the size: a short read of exactly the size is the end without a second
  // read; a file that grew meanwhile is read on to its end.
  Bytes data(size + 1);
  size_t got = 0;
  for (;;) {
    // A full buffer means the file outgrew its reported size. With 10 bytes reported the buffer
    // holds 11; if the file is now 20 long, the first read can fill it, and reading goes on in
    // steps of 4096 until a read returns 0.
    if (got == data.size()) {
      if (got > maxSize) throw FileError(path + " is too large (over " + std::to_string(maxSize) + " bytes)", EFBIG);
      data.resize(got + 4096);
    }
    const ssize_t n = ::read(fd.Get(), data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError("cannot read " + path + ": " + Reason(errno), errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
    // Only a regular file's size is taken as its end; other kinds are read until a read returns 0.
    if (got == size && S_ISREG(st.st_mode)) break;
  }
  if (got > maxSize) throw FileError(path + " is too large (" + std::to_string(got) + " bytes)", EFBIG);
  data.resize(got);
  return data;
}

Bytes ReadWholeFile(const std::string& path, size_t maxSize) {
  auto data = ReadFileIfExists(path, maxSize);
  if (!data) throw FileError("cannot open " + path + ": " + Reason(ENOENT), ENOENT);
  return std::move(*data);
}

AtomicFileWriter::AtomicFileWriter(std::string target) : target_(std::move(target)) {
  temp_ = target_ + std::string(kTempMark) + std::string(kTempRandom, 'X');
  // Replaces the X's inside temp_ itself, so from here temp_ is the real name.
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    // Saved first, because later calls may overwrite errno.
    const int code = errno;
    temp_.clear();
    throw FileError("cannot create a temporary file beside " + target_ + ": " + Reason(code), code);
  }
  ::fchmod(fd_, kNewFileMode);
  // Held until the rename: marks the temporary as in use (see RemoveStaleTemporaries).
  ::flock(fd_, LOCK_EX | LOCK_NB);
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

// Closing also gives up the lock. Both members are reset, so a second call does nothing, and after
// a successful Commit the destructor finds nothing to remove.
void AtomicFileWriter::Discard() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

void AtomicFileWriter::Fail(const std::string& what, int code) {
  // Copied because Discard clears temp_, and the message still has to name it.
  const std::string temp = temp_;
  Discard();
  throw FileError("cannot " + what + " " + (temp.empty() ? target_ : temp) + ": " + Reason(code), code);
}

void AtomicFileWriter::Write(ByteSpan data) {
  // Writing after Finish is refused: those bytes would miss the flush that Commit relies on.
  if (fd_ < 0 || finished_) throw FileError("cannot write " + target_ + ": the writer is closed", EBADF);
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("write", errno);
    // A write may take only part of the data: if 60 of 100 bytes went out, the next call starts at
    // byte 60.
    done += static_cast<size_t>(n);
  }
}

void AtomicFileWriter::Finish() {
  if (fd_ < 0) throw FileError("cannot write " + target_ + ": the writer is closed", EBADF);
  if (finished_) return;
  // Must come before the rename; otherwise a crash could leave the target's name on data that
  // never reached the disk.
  if (::fsync(fd_) != 0) Fail("write", errno);
  finished_ = true;
}

void AtomicFileWriter::Commit() {
  Finish();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int code = errno;
    const std::string temp = temp_;
    Discard();
    throw FileError("cannot move " + temp + " to " + target_ + ": " + Reason(code), code);
  }
  // The temporary's name no longer exists after the rename, so Discard must not try to unlink it.
  temp_.clear();
  // The data is on the disk already (Finish), so closing cannot lose it.
  ::close(fd_);
  fd_ = -1;
  SyncFolder(FolderOf(target_));
}

void WriteFileAtomically(const std::string& target, ByteSpan data) {
  AtomicFileWriter writer(target);
  writer.Write(data);
  writer.Commit();
}

std::vector<StaleTemporary> RemoveStaleTemporaries(const std::string& target) {
  std::vector<StaleTemporary> found;
  const std::string base = fs::path(target).filename().string();
  std::error_code ec;
  // The error_code forms do not throw on file system errors: a folder that cannot be listed ends
  // the loop, with whatever was found so far returned.
  for (fs::directory_iterator it(FolderOf(target), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    if (!IsTemporaryOf(path.filename().string(), base)) continue;
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    // A writer still at work holds the lock.
    const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) continue;
    Fd fd(raw);
    // The system drops the lock when its holder dies, so getting it marks the file as abandoned.
    // `fd` keeps it until after the unlink.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    StaleTemporary stale{path.string(), {}};
    if (::unlink(path.c_str()) != 0) stale.error = Reason(errno);
    found.push_back(std::move(stale));
  }
  return found;
}

}  // namespace engine
