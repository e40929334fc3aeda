#pragma once
// Whole-file reads and whole-file replacement, the one implementation every reader and writer of
// the code base uses.
//
// A replaced file is never seen half written: the bytes go to a temporary file beside the target
// ("<target>.tmp-" and six letters or digits, unique per writer), which is flushed to the disk and
// then renamed over the target, and the folder is flushed after the rename. A reader or a crash
// sees the old file or the new one. The writer holds a lock on its temporary until the rename, so
// RemoveStaleTemporaries can tell the litter of a killed writer from a writer still at work.

#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/bytes.h"

namespace engine {

// A failed file operation; the message names the path and the system's reason.
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  // The errno value of the failure.
  [[nodiscard]] int Code() const noexcept { return code_; }

 private:
  int code_;
};

inline constexpr size_t kNoFileSizeLimit = std::numeric_limits<size_t>::max();

// The whole file: one open, one size query and, usually, one read (a file that grows meanwhile is
// read to its end). No value when the file or a folder on its path does not exist; FileError for
// any other failure, a folder in its place, or a file larger than `maxSize` (code EFBIG).
[[nodiscard]] std::optional<Bytes> ReadFileIfExists(const std::string& path, size_t maxSize = kNoFileSizeLimit);
// As ReadFileIfExists, with a missing file a FileError too (code ENOENT).
[[nodiscard]] Bytes ReadWholeFile(const std::string& path, size_t maxSize = kNoFileSizeLimit);

// Replaces one file. Write the bytes, then Commit; a writer destroyed before its Commit removes
// its temporary and leaves the target as it was. Every failure throws FileError and leaves the
// target as it was. Not shared between threads; one writer per target at a time.
class AtomicFileWriter {
 public:
  // Creates the temporary beside `target`; the folder must exist.
  explicit AtomicFileWriter(std::string target);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void Write(ByteSpan data);
  // Flushes the temporary to the disk; afterwards Commit only renames. For writes with a step
  // between the bytes reaching the disk and their publication.
  void Finish();
  // Finish when not yet done, rename over the target, flush the folder.
  void Commit();

  [[nodiscard]] const std::string& Target() const noexcept { return target_; }
  [[nodiscard]] const std::string& TemporaryPath() const noexcept { return temp_; }

 private:
  [[noreturn]] void Fail(const std::string& what, int code);
  void Discard() noexcept;

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool finished_ = false;
};

// One AtomicFileWriter: writes `data` as the whole new content of `target`.
void WriteFileAtomically(const std::string& target, ByteSpan data);

// Removes the temporaries of `target` that no writer holds any more (left by a killed process).
// Returns one entry per temporary found: its path, and an empty `error` when it was removed.
struct StaleTemporary {
  std::string path;
  std::string error;
};
std::vector<StaleTemporary> RemoveStaleTemporaries(const std::string& target);

}  // namespace engine
