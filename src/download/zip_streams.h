#pragma once
// Byte streams the zip utility reads archives from and scripts hand to it: a file stream and a
// memory stream. Read and Write throw ZipStreamError on failure; a stream that cannot seek is
// spooled to a temporary file by the reader, so only CanSeek streams are read in place.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace zipio {

class ZipStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Stream {
 public:
  virtual ~Stream() = default;
  // Up to n bytes; 0 at the end.
  virtual size_t Read(char* out, size_t n) = 0;
  virtual void Write(const char* data, size_t n) = 0;
  [[nodiscard]] virtual bool CanRead() const = 0;
  [[nodiscard]] virtual bool CanWrite() const = 0;
  [[nodiscard]] virtual bool CanSeek() const = 0;
  // whence is SEEK_SET, SEEK_CUR or SEEK_END; false when the position would be negative.
  virtual bool Seek(int64_t offset, int whence) = 0;
  [[nodiscard]] virtual int64_t Position() const = 0;
  [[nodiscard]] virtual int64_t Length() const = 0;
  virtual void Close() = 0;
};

// A file opened for reading ("r"), writing ("w", created or truncated) or appending ("a").
class FileStream final : public Stream {
 public:
  FileStream(const std::string& path, const std::string& mode = "r");
  // Takes an open FILE (closed with the stream); `seekable` says whether it can seek.
  FileStream(std::FILE* f, bool readable, bool writable, bool seekable);
  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  size_t Read(char* out, size_t n) override;
  void Write(const char* data, size_t n) override;
  [[nodiscard]] bool CanRead() const override { return file_ && readable_; }
  [[nodiscard]] bool CanWrite() const override { return file_ && writable_; }
  [[nodiscard]] bool CanSeek() const override { return file_ && seekable_; }
  bool Seek(int64_t offset, int whence) override;
  [[nodiscard]] int64_t Position() const override;
  [[nodiscard]] int64_t Length() const override;
  void Close() override;
  [[nodiscard]] const std::string& Path() const noexcept { return path_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  bool readable_ = false, writable_ = false, seekable_ = true;
};

// Bytes in memory, readable, writable and seekable.
class MemoryStream final : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string bytes) : data_(std::move(bytes)) {}

  size_t Read(char* out, size_t n) override;
  void Write(const char* data, size_t n) override;
  [[nodiscard]] bool CanRead() const override { return open_; }
  [[nodiscard]] bool CanWrite() const override { return open_; }
  [[nodiscard]] bool CanSeek() const override { return open_; }
  bool Seek(int64_t offset, int whence) override;
  [[nodiscard]] int64_t Position() const override { return static_cast<int64_t>(pos_); }
  [[nodiscard]] int64_t Length() const override { return static_cast<int64_t>(data_.size()); }
  void Close() override { open_ = false; }
  // The whole content, whatever the position.
  [[nodiscard]] const std::string& ToArray() const noexcept { return data_; }

 private:
  std::string data_;
  size_t pos_ = 0;
  bool open_ = true;
};

}  // namespace zipio
