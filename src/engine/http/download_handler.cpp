#include "engine/http/download_handler.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace engine {

std::string DownloadHandler::GetText() {
  auto data = GetData();
  return data ? ToText(*data) : std::string();
}

float DownloadHandler::GetProgress() {
  if (done_) return 1.0f;
  int64_t expected = ExpectedBytes();
  if (expected <= 0) return 0.0f;
  double p = static_cast<double>(ReceivedBytes()) / static_cast<double>(expected);
  return p >= 1.0 ? 1.0f : static_cast<float>(p);
}

std::optional<Bytes> BufferHandler::GetData() {
  if (!IsDone()) return std::nullopt;
  return body_;
}

std::optional<Bytes> BufferHandler::ReleaseData() {
  if (!IsDone()) return std::nullopt;
  return std::move(body_);
}

bool BufferHandler::OnNetworkHead(long, const HttpHeaderMap&, int64_t contentLength, std::string&) {
  if (contentLength > 0) body_.reserve(static_cast<size_t>(contentLength));
  return true;
}

void BufferHandler::Dispose() { Bytes().swap(body_); }

bool BufferHandler::OnNetworkData(const uint8_t* data, size_t length, std::string&) {
  body_.insert(body_.end(), data, data + length);
  return true;
}

FileHandler::FileHandler(std::string path) : path_(std::move(path)), partPath_(path_ + ".part") {}

FileHandler::~FileHandler() {
  if (file_) {
    std::fclose(file_);
    std::error_code ec;
    std::filesystem::remove(partPath_, ec);
  }
}

bool FileHandler::OnNetworkBegin(std::string& error) {
  file_ = std::fopen(partPath_.c_str(), "wb");
  if (!file_) {
    error = "cannot open " + partPath_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool FileHandler::OnNetworkData(const uint8_t* data, size_t length, std::string& error) {
  if (!file_ || std::fwrite(data, 1, length, file_) != length) {
    error = "cannot write " + partPath_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void FileHandler::OnNetworkEnd(bool keep) {
  if (!file_) return;
  bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  std::error_code ec;
  if (keep && closed) {
    std::filesystem::rename(partPath_, path_, ec);
    if (!ec) return;
    endError_ = "cannot move " + partPath_ + " to " + path_ + ": " + ec.message();
  } else if (keep) {
    endError_ = "cannot write " + partPath_;
  }
  std::filesystem::remove(partPath_, ec);
}

bool FileHandler::OnMainComplete(bool, std::string& error) {
  if (endError_.empty()) return true;
  error = endError_;
  return false;
}

}  // namespace engine
