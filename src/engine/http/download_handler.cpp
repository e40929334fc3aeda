/*
 * Implements the buffering and file-writing handlers plus the text and progress readings shared by
 * them all. Body hooks fill a buffer or a temporary file, and the end hook commits or drops the
 * file. Errors met at the end are stored and reported by the main-thread completion.
 */
#include "engine/http/download_handler.h"

#include <utility>

namespace engine {

std::string DownloadHandler::GetText() {
  auto data = GetData();
  return data ? ToText(*data) : std::string();
}

float DownloadHandler::GetProgress() {
  if (done_) return 1.0f;
  int64_t expected = ExpectedBytes();
  if (expected <= 0) return 0.0f;
  // With 50 of 200 bytes received this gives 0.25; more bytes than announced still read as 1.
  double p = static_cast<double>(ReceivedBytes()) / static_cast<double>(expected);
  return p >= 1.0 ? 1.0f : static_cast<float>(p);
}

std::optional<Bytes> BufferHandler::GetData() {
  if (!IsDone()) return std::nullopt;
  return body_;
}

std::optional<Bytes> BufferHandler::ReleaseData() {
  // Until the request is done the network side may still be appending to the buffer.
  if (!IsDone()) return std::nullopt;
  return std::move(body_);
}

bool BufferHandler::OnNetworkHead(long, const ResponseHead&, int64_t contentLength, std::string&) {
  if (contentLength > 0) body_.reserve(static_cast<size_t>(contentLength));
  return true;
}

// Swapping with an empty temporary frees the capacity, which clear() would keep.
void BufferHandler::Dispose() { Bytes().swap(body_); }

bool BufferHandler::OnNetworkData(const uint8_t* data, size_t length, std::string&) {
  body_.insert(body_.end(), data, data + length);
  return true;
}

FileHandler::FileHandler(std::string path) : path_(std::move(path)) {}

// A writer still open here belongs to a transfer that never ended; its destructor removes the
// temporary.
FileHandler::~FileHandler() = default;

bool FileHandler::OnNetworkBegin(std::string& error) {
  try {
    file_ = std::make_unique<AtomicFileWriter>(path_);
  } catch (const FileError& e) {
    error = e.what();
    return false;
  }
  return true;
}

bool FileHandler::OnNetworkData(const uint8_t* data, size_t length, std::string& error) {
  if (!file_) {
    error = "cannot write " + path_ + ": the file is closed";
    return false;
  }
  try {
    file_->Write(ByteSpan(data, length));
  } catch (const FileError& e) {
    error = e.what();
    // Without a writer, later chunks are refused and OnNetworkEnd has nothing to commit.
    file_.reset();
    return false;
  }
  return true;
}

void FileHandler::OnNetworkEnd(bool keep) {
  if (!file_) return;
  // Held locally, the writer is destroyed on every return; uncommitted, it removes its temporary.
  std::unique_ptr<AtomicFileWriter> file = std::move(file_);
  if (!keep) return;
  try {
    file->Commit();
  } catch (const FileError& e) {
    endError_ = e.what();
  }
}

bool FileHandler::OnMainComplete(bool, std::string& error) {
  if (endError_.empty()) return true;
  error = endError_;
  return false;
}

}  // namespace engine
