#pragma once
// The object cache's download handler. Init() validates the stored entry before a request (an
// expired, damaged or mismatched entry is dropped; a file at a caller's save path loses only its
// record, never the file), Prefetch() sets the option's headers and "If-None-Match".
//
// The body is taken on the network side: the head hook accepts only a 200 answer to a GET (an
// error status is let through with its body discarded, so its code stays readable; anything else
// is refused), and the bytes go to a temporary beside the data file that replaces it only once
// the whole body arrived. The record is removed just before that and written after it with the
// length actually received, so an interrupted download leaves the old file and record, and a
// record never describes a body it was not written for. A 304 keeps the body and the record's
// values the answer does not repeat.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/files.h"
#include "engine/http/download_handler.h"
#include "engine/http/http_request.h"
#include "http/body_digest.h"
#include "http/iwebcache/cache_object.h"
#include "http/iwebcache/meta_info.h"

namespace iWebCache {

class DownloadHandler : public engine::DownloadHandler {
 public:
  DownloadHandler(const std::shared_ptr<engine::HttpRequest>& request, Option opt);
  ~DownloadHandler() override;

  void Init();
  void Prefetch();

  [[nodiscard]] std::optional<engine::Bytes> GetData() override;
  [[nodiscard]] int64_t length() const noexcept { return length_.load(); }
  [[nodiscard]] int64_t downloadedBytes() const noexcept { return downloaded_.load(); }
  [[nodiscard]] bool isComplete() const noexcept { return isComplete_; }
  [[nodiscard]] float downloadProgress() const noexcept;
  void Release();
  [[nodiscard]] std::shared_ptr<Object> GetCacheObject() const { return mCacheObject; }
  [[nodiscard]] const MetaInfo& Meta() const noexcept { return mMeta; }
  // Main thread, after the completion: the body could not be put in place.
  [[nodiscard]] bool WriteFailed() const noexcept { return writeFailed_; }

 protected:
  bool OnNetworkHead(long status, const engine::ResponseHead& head, int64_t contentLength, std::string& error) override;
  bool OnNetworkData(const uint8_t* data, size_t length, std::string& error) override;
  void OnNetworkEnd(bool keep) override;
  bool OnMainComplete(bool complete, std::string& error) override;

 private:
  std::weak_ptr<engine::HttpRequest> mRequest;
  Option mOption;
  MetaInfo mMeta;
  std::shared_ptr<Object> mCacheObject;
  std::string method_;
  std::string metaPath_;
  std::string target_;

  // Network side; read on the main thread after the completion.
  std::unique_ptr<engine::AtomicFileWriter> writer_;
  std::atomic<long> status_{0};
  std::string headLines_;
  Vesperin::BodyDigest digest_;  // what the answer announces, checked before the body is placed
  std::string networkError_;
  bool committed_ = false;
  bool discard_ = false;
  std::atomic<int64_t> length_{0};
  std::atomic<int64_t> downloaded_{0};

  bool writeFailed_ = false;
  bool isComplete_ = false;
};

}  // namespace iWebCache
