#include "download/range_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "download/range_headers.h"
#include "engine/core/files.h"

namespace Vesperin {

OffsetFile::OffsetFile(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw engine::FileError("cannot open " + path + ": " + std::strerror(errno), errno);
}

OffsetFile::~OffsetFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OffsetFile::WriteAt(uint64_t offset, const uint8_t* data, size_t length, std::string& error) noexcept {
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
    if (range->first != ask_.first || (ask_.last && range->last != *ask_.last) ||
        (ask_.total && range->complete != ask_.total)) {
      return refuse("Content-Range " + it->second);
    }
    limit_ = range->last - range->first + 1;
    return true;
  }
  if (status == 200 && (!ask_.ranged || ask_.restartOnWhole)) {
    if (ask_.ranged) {
      std::string why;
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
  return true;
}

}  // namespace Vesperin
