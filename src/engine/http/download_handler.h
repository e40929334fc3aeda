#pragma once
// Download handlers take a response body. Each has two sides: the network side runs on the HTTP
// client's driving thread while the request is in flight (the network thread, or a thread
// blocked in HttpClient::WaitForEvents; a buffer appends, a file handler writes, so a frame loop
// never does file work), and the main side runs inside the frame loop when the
// completion is delivered. A streaming handler instead gets every chunk on the main thread, in
// order, through ReceiveData; returning false there refuses the body and stops the transfer.
//
// Handlers that keep the body in memory (HoldsBodyInMemory) get no body over the client's cap
// (HttpClient::SetMaxBodyBytes): the transfer stops as soon as the announced length or the running
// size passes it, with a data processing error and code 0.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/bytes.h"
#include "engine/core/files.h"
#include "engine/http/http_headers.h"
#include "engine/http/response_head.h"

namespace engine {

class DownloadHandler {
 public:
  DownloadHandler() = default;
  virtual ~DownloadHandler() = default;
  DownloadHandler(const DownloadHandler&) = delete;
  DownloadHandler& operator=(const DownloadHandler&) = delete;

  // Main thread: the body, when this kind of handler keeps one.
  [[nodiscard]] virtual std::optional<Bytes> GetData() { return std::nullopt; }
  // Main thread: GetData() as UTF-8 text; empty when there is no body.
  [[nodiscard]] std::string GetText();
  // Bytes received over the announced length; 1 once done, 0 while the length is unknown.
  [[nodiscard]] virtual float GetProgress();
  // Main thread: the body moved out where the handler can (GetData() reads nothing afterwards),
  // else the same as GetData(). For a caller that reads the body once and lets the handler go.
  [[nodiscard]] virtual std::optional<Bytes> ReleaseData() { return GetData(); }
  // Main thread: true once the whole body arrived and was handed over.
  [[nodiscard]] bool IsDone() const noexcept { return done_; }
  // Releases what the handler holds; called by HttpRequest::Dispose.
  virtual void Dispose() {}

 protected:
  // Network thread, before the first byte. False fails the request (data processing error).
  virtual bool OnNetworkBegin(std::string& /*error*/) { return true; }
  // Network thread, once the final response head arrived (after any 1xx answer and followed
  // redirect), before the first body byte; for an answer without a body, before the end.
  // `contentLength` is -1 when none was announced. False refuses the body before any of it
  // reaches the handler: the transfer stops with a data processing error, `error` and code 0.
  // `head.Headers()` builds the header map when the hook wants it.
  virtual bool OnNetworkHead(long /*status*/, const ResponseHead& /*head*/, int64_t /*contentLength*/,
                             std::string& /*error*/) {
    return true;
  }
  // Network thread, once per chunk. False stops the transfer (data processing error).
  virtual bool OnNetworkData(const uint8_t* /*data*/, size_t /*length*/, std::string& /*error*/) { return true; }
  // Network thread, after the last byte. `keep`: the transfer succeeded (no connection error and
  // a status below 400, or a local file).
  virtual void OnNetworkEnd(bool /*keep*/) {}
  // Main thread, with the completion, before the request reads as done. `complete`: the body
  // arrived whole. False turns the result into a data processing error.
  virtual bool OnMainComplete(bool /*complete*/, std::string& /*error*/) { return true; }
  // True when chunks go to the main thread (streaming handlers) instead of OnNetworkData.
  [[nodiscard]] virtual bool DeliversOnMainThread() const { return false; }
  // True when the handler keeps the whole body in memory: the client's body cap applies.
  [[nodiscard]] virtual bool HoldsBodyInMemory() const { return false; }

  [[nodiscard]] uint64_t ReceivedBytes() const noexcept { return received_.load(std::memory_order_relaxed); }
  // -1 while the transport announced no length.
  [[nodiscard]] int64_t ExpectedBytes() const noexcept { return expected_.load(std::memory_order_relaxed); }

 private:
  friend class HttpClient;
  friend class HttpRequest;
  bool done_ = false;
  std::atomic<uint64_t> received_{0};
  std::atomic<int64_t> expected_{-1};
};

// Keeps the body in memory.
class BufferHandler : public DownloadHandler {
 public:
  BufferHandler() = default;
  [[nodiscard]] std::optional<Bytes> GetData() override;
  [[nodiscard]] std::optional<Bytes> ReleaseData() override;
  // The body without a copy (subclasses read it on the network thread in OnNetworkEnd).
  [[nodiscard]] const Bytes& Data() const noexcept { return body_; }
  void Dispose() override;

 protected:
  // Reserves the announced length (the client's cap has been checked before).
  bool OnNetworkHead(long status, const ResponseHead& head, int64_t contentLength, std::string& error) override;
  bool OnNetworkData(const uint8_t* data, size_t length, std::string& error) override;
  [[nodiscard]] bool HoldsBodyInMemory() const override { return true; }
  // Moves the body out (subclasses that turn it into something else).
  [[nodiscard]] Bytes TakeData() noexcept { return std::move(body_); }

 private:
  Bytes body_;
};

// Writes the body to a file on the network thread, through an AtomicFileWriter
// (engine/core/files.h): the bytes go to a temporary beside `path` and are renamed onto it only
// when the transfer succeeded, so a failed download never replaces a good file with a partial one
// or an error page.
class FileHandler : public DownloadHandler {
 public:
  explicit FileHandler(std::string path);
  ~FileHandler() override;
  [[nodiscard]] const std::string& Path() const noexcept { return path_; }

 protected:
  bool OnNetworkBegin(std::string& error) override;
  bool OnNetworkData(const uint8_t* data, size_t length, std::string& error) override;
  void OnNetworkEnd(bool keep) override;
  bool OnMainComplete(bool complete, std::string& error) override;

 private:
  std::string path_;
  std::unique_ptr<AtomicFileWriter> file_;
  std::string endError_;  // written on the network thread, read with the completion
};

// The base the host subclasses to receive a body chunk by chunk. Every hook runs on the main
// thread inside the frame loop, in order: ReceiveContentLengthHeader (when the response announced
// a length), ReceiveData for each chunk, then CompleteContent once the body arrived whole (not
// after a connection error, an abort or a refusal).
class StreamingHandler : public DownloadHandler {
 public:
  StreamingHandler() = default;
  // `preallocBuffer` sizes the receive buffer a subclass may keep (PreallocSize()); chunks are
  // handed over as they arrive, whatever their size.
  explicit StreamingHandler(const Bytes* preallocBuffer) : preallocSize_(preallocBuffer ? preallocBuffer->size() : 0) {}

  // Returns false to refuse the body: the transfer stops with a data processing error.
  virtual bool ReceiveData(const uint8_t* /*data*/, size_t /*length*/) { return true; }
  virtual void ReceiveContentLengthHeader(uint64_t /*contentLength*/) {}
  virtual void CompleteContent() {}
  [[nodiscard]] std::optional<Bytes> GetData() override { return std::nullopt; }
  [[nodiscard]] float GetProgress() override { return DownloadHandler::GetProgress(); }
  void Dispose() override {}

  [[nodiscard]] size_t PreallocSize() const noexcept { return preallocSize_; }

 protected:
  [[nodiscard]] bool DeliversOnMainThread() const override { return true; }

 private:
  size_t preallocSize_ = 0;
};

}  // namespace engine
