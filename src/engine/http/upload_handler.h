#pragma once
// The body of a POST or PUT and its content type. The bytes are kept until the request is
// disposed; the network thread reads them while the request is in flight.

#include <atomic>
#include <string>

#include "engine/core/bytes.h"
#include "engine/http/http_headers.h"

namespace engine {

class UploadHandler {
 public:
  // Throws std::invalid_argument when the content type holds CR or LF.
  explicit UploadHandler(Bytes data, std::string contentType = "application/octet-stream")
      : data_(std::move(data)), contentType_(std::move(contentType)) {
    ValidateHeader("Content-Type", contentType_);
  }
  UploadHandler(const UploadHandler&) = delete;
  UploadHandler& operator=(const UploadHandler&) = delete;

  [[nodiscard]] const Bytes& Data() const noexcept { return data_; }
  [[nodiscard]] const std::string& ContentType() const noexcept { return contentType_; }
  // Bytes sent over the body's length; 1 for an empty body once sent.
  [[nodiscard]] float GetProgress() const noexcept {
    uint64_t sent = sent_.load(std::memory_order_relaxed);
    if (data_.empty()) return sentDone_.load(std::memory_order_relaxed) ? 1.0f : 0.0f;
    double p = static_cast<double>(sent) / static_cast<double>(data_.size());
    return p >= 1.0 ? 1.0f : static_cast<float>(p);
  }
  void Dispose() { Bytes().swap(data_); }

 private:
  friend class HttpClient;
  Bytes data_;
  std::string contentType_;
  std::atomic<uint64_t> sent_{0};
  std::atomic<bool> sentDone_{false};
};

}  // namespace engine
