/*
 * Implements the two byte streams that archives are read from. The file stream wraps a C FILE and
 * turns its failures into exceptions that carry the errno text; the memory stream keeps a string
 * and a position and copies between them. Both follow the same rules: reading or writing a closed
 * stream throws, while a seek that cannot be done returns false.
 */
#include "download/zip_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zipio {

namespace {

// Takes its reason from errno, so it has to be called right after the failed call, before anything
// else can change errno.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw ZipStreamError(what + (path.empty() ? "" : " \"" + path + "\"") + ": " + std::strerror(errno));
}

}  // namespace

// Binary modes are used throughout, since archives must not have line ends translated. In "a" mode
// the C library puts each write at the end of the file, whatever Seek did before.
FileStream::FileStream(const std::string& path, const std::string& mode) : path_(path) {
  const char* m = nullptr;
  if (mode == "r")
    m = "rb", readable_ = true;
  else if (mode == "w")
    m = "wb", writable_ = true;
  else if (mode == "a")
    m = "ab", writable_ = true;
  else
    throw ZipStreamError("unknown file stream mode \"" + mode + "\" (r, w or a)");
  file_ = std::fopen(path.c_str(), m);
  if (!file_) Fail("cannot open", path);
}

FileStream::FileStream(std::FILE* f, bool readable, bool writable, bool seekable)
    : file_(f), readable_(readable), writable_(writable), seekable_(seekable) {}

FileStream::~FileStream() { Close(); }

size_t FileStream::Read(char* out, size_t n) {
  if (!CanRead()) throw ZipStreamError("stream is not readable");
  const size_t got = std::fread(out, 1, n, file_);
  // A short count alone only means the end of the file; the error flag tells a real failure apart.
  if (got < n && std::ferror(file_)) Fail("cannot read", path_);
  return got;
}

void FileStream::Write(const char* data, size_t n) {
  if (!CanWrite()) throw ZipStreamError("stream is not writable");
  if (std::fwrite(data, 1, n, file_) != n) Fail("cannot write", path_);
}

bool FileStream::Seek(int64_t offset, int whence) {
  if (!CanSeek()) return false;
  return ::fseeko(file_, static_cast<off_t>(offset), whence) == 0;
}

int64_t FileStream::Position() const { return file_ ? static_cast<int64_t>(::ftello(file_)) : 0; }

// Finds the size by moving to the end and back, so the position is the same afterwards. A closed
// or unseekable stream gives -1.
int64_t FileStream::Length() const {
  if (!file_ || !seekable_) return -1;
  const off_t here = ::ftello(file_);
  if (::fseeko(file_, 0, SEEK_END) != 0) return -1;
  const off_t end = ::ftello(file_);
  ::fseeko(file_, here, SEEK_SET);
  return static_cast<int64_t>(end);
}

void FileStream::Close() {
  if (!file_) return;
  const bool flushed = std::fclose(file_) == 0;
  // fclose gives up the handle even when it fails, so the pointer is cleared before the throw and
  // a second Close does nothing. Only a writable stream reports the failure, as buffered bytes may
  // be lost there.
  file_ = nullptr;
  if (!flushed && writable_) Fail("cannot finish writing", path_);
}

size_t MemoryStream::Read(char* out, size_t n) {
  if (!open_) throw ZipStreamError("stream is closed");
  if (pos_ >= data_.size()) return 0;
  const size_t take = std::min(n, data_.size() - pos_);
  std::memcpy(out, data_.data() + pos_, take);
  pos_ += take;
  return take;
}

// Example: at position 4 of "abcdef", writing "XYZ" replaces the 2 bytes that exist and adds 1,
// giving "abcdXYZ" with the position at 7. If an earlier Seek went past the end, the gap is filled
// with zero bytes first.
void MemoryStream::Write(const char* data, size_t n) {
  if (!open_) throw ZipStreamError("stream is closed");
  if (pos_ > data_.size()) data_.resize(pos_, '\0');
  const size_t over = std::min(n, data_.size() - pos_);
  data_.replace(pos_, over, data, n);
  pos_ += n;
}

// A position past the end is accepted: Read then returns 0, and Write fills the gap.
bool MemoryStream::Seek(int64_t offset, int whence) {
  int64_t base = 0;
  if (whence == SEEK_CUR)
    base = static_cast<int64_t>(pos_);
  else if (whence == SEEK_END)
    base = static_cast<int64_t>(data_.size());
  else if (whence != SEEK_SET)
    return false;
  const int64_t to = base + offset;
  if (!open_ || to < 0) return false;
  pos_ = static_cast<size_t>(to);
  return true;
}

}  // namespace zipio
