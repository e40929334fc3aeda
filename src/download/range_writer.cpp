/*
 * Stores one HTTP body in a file at a chosen offset, once the answer's head has been held against
 * the request. The head step settles the start offset, the length limit and whether the body is
 * dropped, so it must run before the first data chunk. Each chunk is then checked against the
 * limit, written after the bytes already stored, counted and added to the digest, which is judged
 * at completion. Every write names its own offset, so several writers can share one descriptor.
 */
#include "download/range_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "download/range_headers.h"
#include "engine/core/files.h"

namespace Vesperin {

OffsetFile::OffsetFile(const std::string& path) : path_(path) {
  // Without O_TRUNC the bytes already in the file survive a reopen, so a partly filled file can be
  // continued.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw engine::FileError("cannot open " + path + ": " + std::strerror(errno), errno);
}

OffsetFile::~OffsetFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OffsetFile::WriteAt(uint64_t offset, const uint8_t* data, size_t length, std::string& error) noexcept {
  // pwrite may take fewer bytes than given: of 1000 bytes for offset 5000, a write of 600 leaves
  // 400 for offset 5600. An interrupted call is repeated with nothing advanced.
  while (length > 0) {
    const ssize_t n = ::pwrite(fd_, data, length, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "cannot write " + path_ + ": " + std::strerror(errno);
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool OffsetFile::Truncate(uint64_t length, std::string& error) noexcept {
  if (::ftruncate(fd_, static_cast<off_t>(length)) == 0) return true;
  error = "cannot truncate " + path_ + ": " + std::strerror(errno);
  return false;
}

bool OffsetFile::Sync(std::string& error) noexcept {
  if (::fdatasync(fd_) == 0) return true;
  error = "cannot flush " + path_ + ": " + std::strerror(errno);
  return false;
}

bool OffsetFile::StartWriteBack(uint64_t offset, uint64_t length, std::string& error) noexcept {
  // This flag only starts the write-out and does not cover file metadata, so Sync is still needed
  // before the bytes count as durable.
  if (::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE) == 0) {
    return true;
  }
  error = "cannot flush " + path_ + ": " + std::strerror(errno);
  return false;
}

bool OffsetFile::CopyIn(uint64_t offset, const std::string& source, uint64_t& copied, std::string& error,
                        uint64_t sourceOffset, uint64_t length) noexcept {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = "cannot open " + source + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  auto from = static_cast<off_t>(sourceOffset);
  auto to = static_cast<off_t>(offset);
  // Both copy methods work from `from` and `to`, which copy_file_range advances itself, so a
  // switch to the buffer resumes exactly where the kernel copy stopped. The switch is one-way, and
  // the 1 MiB buffer is allocated only then.
  bool kernel = true;
  std::vector<uint8_t> buffer;
  uint64_t left = length;
  while (left > 0) {
    ssize_t n;
    if (kernel) {
      n = ::copy_file_range(in, &from, fd_, &to, static_cast<size_t>(std::min<uint64_t>(left, size_t{1} << 30)), 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        kernel = false;  // another file system, or none that copies: through a buffer
        buffer.resize(size_t{1} << 20);
        continue;
      }
    } else {
      n = ::pread(in, buffer.data(), static_cast<size_t>(std::min<uint64_t>(left, buffer.size())), from);
      if (n > 0 && !WriteAt(static_cast<uint64_t>(to), buffer.data(), static_cast<size_t>(n), error)) {
        ok = false;
        break;
      }
      if (n > 0) {
        from += n;
        to += n;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot copy " + source + " into " + path_ + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    // Zero means the source has ended, which is how the default length finishes. It is a success
    // even with bytes left to copy, so a caller that needs an exact length must compare `copied`,
    // which is added to and not reset here.
    if (n == 0) break;
    copied += static_cast<uint64_t>(n);
    left -= static_cast<uint64_t>(n);
  }
  ::close(in);
  return ok;
}

uint64_t OffsetFile::Size() const noexcept {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

RangeWriter::RangeWriter(std::shared_ptr<OffsetFile> file, uint64_t offset, RangeAsk ask, std::mutex* lock)
    : file_(std::move(file)), offset_(offset), ask_(ask), lock_(lock) {}

bool RangeWriter::OnNetworkHead(long status, const engine::ResponseHead& head, int64_t contentLength,
                                std::string& error) {
  if (status >= 400) {
    discard_ = true;
    return true;
  }
  const auto refuse = [&](const std::string& why) {
    mismatch_ = true;
    error = "answer does not match the request: " + why;
    return false;
  };
  if (ask_.ranged && status == 206) {
    const auto headers = head.Headers();
    const auto it = headers.find("Content-Range");
    const auto range = it == headers.end() ? std::nullopt : ParseContentRange(it->second);
    if (!range) return refuse("206 without a readable Content-Range");
    // The start must always match, the end and total only when the request named them. A "*" total
    // leaves `complete` empty, which differs from a named total and is refused.
    if (range->first != ask_.first || (ask_.last && range->last != *ask_.last) ||
        (ask_.total && range->complete != ask_.total)) {
      return refuse("Content-Range " + it->second);
    }
    // Both ends are inclusive: 100-199 allows 100 bytes.
    limit_ = range->last - range->first + 1;
    if (const auto md5 = headers.find("Content-MD5"); md5 != headers.end())
      partDigest_.Expect("Content-MD5", md5->second);
    return true;
  }
  if (status == 200 && (!ask_.ranged || ask_.restartOnWhole)) {
    if (ask_.ranged) {
      std::string why;
      // The old content goes before the offset returns to 0, so no tail of a longer earlier file
      // can remain behind the new body.
      if (!file_->Truncate(0, why)) {
        writeError_ = why;
        error = why;
        return false;
      }
      offset_ = 0;
      restarted_ = true;
    }
    if (contentLength >= 0) limit_ = static_cast<uint64_t>(contentLength);
    return true;
  }
  return refuse("status " + std::to_string(status));
}

bool RangeWriter::OnNetworkData(const uint8_t* data, size_t length, std::string& error) {
  if (discard_) return true;
  // The count gives the next position: with offset_ 1000 and 300 bytes done, a 200-byte chunk
  // lands at 1300. It is raised only after the write succeeds, so Written() never includes bytes
  // that failed.
  const uint64_t done = written_.load(std::memory_order_relaxed);
  if (limit_ && done + length > *limit_) {
    error = "body longer than announced";
    return false;
  }
  bool ok;
  if (lock_) {
    std::lock_guard<std::mutex> guard(*lock_);
    ok = file_->WriteAt(offset_ + done, data, length, error);
  } else {
    ok = file_->WriteAt(offset_ + done, data, length, error);
  }
  if (!ok) {
    writeError_ = error;
    return false;
  }
  written_.store(done + length, std::memory_order_relaxed);
  partDigest_.Update(data, length);
  return true;
}

bool RangeWriter::OnMainComplete(bool complete, std::string& error) {
  if (!complete || partDigest_.Empty()) return true;
  const std::string why = partDigest_.Finish();
  if (why.empty()) return true;
  error = "part " + why;
  return false;
}

}  // namespace Vesperin
