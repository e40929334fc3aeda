#pragma once
// A download handler that writes one byte range of a body into a file at its offset, on the
// network thread. Before the first body byte it checks the status line and "Content-Range"
// against what was asked, and refuses the body of any other answer, so an error page or a range
// other than the one asked never reaches the file. Error statuses (400 and above) are let through
// with their body discarded, so the caller still reads their code. A 206 that announces a
// "Content-MD5" (of the part it carries) must match it, or the request ends with a data
// processing error (code 0) and the part is fetched again.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/http/download_handler.h"
#include "http/body_digest.h"

namespace Vesperin {

// An open file written at offsets by several handlers at once (positional writes).
class OffsetFile {
 public:
  // Opens `path` for writing, creating it when missing, never truncating. Throws engine::FileError.
  explicit OffsetFile(const std::string& path);
  ~OffsetFile();
  OffsetFile(const OffsetFile&) = delete;
  OffsetFile& operator=(const OffsetFile&) = delete;

  // Writes all of `data` at `offset`; false (errno kept in `error`) on failure.
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t length, std::string& error) noexcept;
  bool Truncate(uint64_t length, std::string& error) noexcept;
  [[nodiscard]] uint64_t Size() const noexcept;
  // Flushes the written bytes to the disk.
  bool Sync(std::string& error) noexcept;
  // Starts writing the bytes of [offset, offset + length) back to the disk without waiting for
  // them, so that a later Sync has only the rest to do. May block while the disk's queue is full.
  bool StartWriteBack(uint64_t offset, uint64_t length, std::string& error) noexcept;
  // Copies `length` bytes of the file `source` from `sourceOffset` (to its end by default) in at
  // `offset` (in the kernel where it can); `copied` counts the bytes.
  bool CopyIn(uint64_t offset, const std::string& source, uint64_t& copied, std::string& error,
              uint64_t sourceOffset = 0, uint64_t length = UINT64_MAX) noexcept;
  [[nodiscard]] const std::string& Path() const noexcept { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// What answer a range request takes.
struct RangeAsk {
  bool ranged = false;            // a 206 is expected (else a 200)
  uint64_t first = 0;             // ranged: the first byte asked
  std::optional<uint64_t> last;   // ranged: the last byte asked (inclusive); none: to the end
  std::optional<uint64_t> total;  // ranged: the representation length the answer must name
  bool restartOnWhole = false;    // ranged: a 200 is taken too, written from byte 0 of a truncated file
};

class RangeWriter : public engine::DownloadHandler {
 public:
  // Writes the accepted body at `offset` of `file` (at 0 after a whole-body restart). `lock`,
  // when given, is held around each write.
  RangeWriter(std::shared_ptr<OffsetFile> file, uint64_t offset, RangeAsk ask, std::mutex* lock = nullptr);

  // Main thread, once the request is done.
  [[nodiscard]] bool Mismatch() const noexcept { return mismatch_.load(); }
  [[nodiscard]] bool Restarted() const noexcept { return restarted_.load(); }
  [[nodiscard]] bool Discarded() const noexcept { return discard_.load(); }
  [[nodiscard]] const std::optional<std::string>& WriteError() const noexcept { return writeError_; }
  // Bytes put into the file so far (readable at any time).
  [[nodiscard]] uint64_t Written() const noexcept { return written_.load(std::memory_order_relaxed); }

 protected:
  bool OnNetworkHead(long status, const engine::ResponseHead& head, int64_t contentLength, std::string& error) override;
  bool OnNetworkData(const uint8_t* data, size_t length, std::string& error) override;
  bool OnMainComplete(bool complete, std::string& error) override;

 private:
  std::shared_ptr<OffsetFile> file_;
  uint64_t offset_;
  RangeAsk ask_;
  std::mutex* lock_;
  std::optional<uint64_t> limit_;  // the most bytes the accepted answer may carry
  std::atomic<uint64_t> written_{0};
  std::atomic<bool> mismatch_{false};
  std::atomic<bool> restarted_{false};
  std::atomic<bool> discard_{false};
  std::optional<std::string> writeError_;  // set on the network thread before the completion
  BodyDigest partDigest_;                  // the 206's own announcement, fed on the network thread
};

}  // namespace Vesperin
