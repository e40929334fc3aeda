#pragma once
// One HTTP request: method, URL, headers, optional upload body, download handler, certificate
// hook and time-outs, set on the main thread before Send(). The HTTP client runs it on its
// network thread; the completion (result, status, headers) is delivered on the main thread by
// HttpClient::PumpMainThread(), and only from then on IsDone() reads true.
//
// Results: Success for a completed exchange with a status below 400 (and for a local file that
// was read), ProtocolError for an HTTP error status (4xx, 5xx; the body is still delivered),
// ConnectionError when no exchange completed (resolution, connect, TLS, time-out, abort, a reset
// in the middle of the body), DataProcessingError when the download handler refused or failed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/async_operation.h"
#include "engine/core/object.h"
#include "engine/http/certificate_hook.h"
#include "engine/http/download_handler.h"
#include "engine/http/http_headers.h"
#include "engine/http/upload_handler.h"

namespace engine {

enum class RequestResult : int {
  InProgress = 0,
  Success = 1,
  ConnectionError = 2,
  ProtocolError = 3,
  DataProcessingError = 4
};

[[nodiscard]] std::string_view RequestResultName(RequestResult result) noexcept;

// `text` with every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) written as %XX.
[[nodiscard]] std::string FormEscape(std::string_view text);

struct HttpTransfer;

class HttpRequest : public Object {
 public:
  HttpRequest();
  explicit HttpRequest(std::string url, std::string method = "GET");
  ~HttpRequest() override;

  // A GET with a buffer handler.
  static std::shared_ptr<HttpRequest> Get(std::string url);
  // A HEAD without a download handler.
  static std::shared_ptr<HttpRequest> Head(std::string url);
  // A POST or PUT of `body` with a buffer handler for the answer.
  static std::shared_ptr<HttpRequest> Post(std::string url, Bytes body, std::string contentType);
  static std::shared_ptr<HttpRequest> Put(std::string url, Bytes body, std::string contentType);
  // A POST of `text` as a form-encoded body: every byte but the unreserved ones (A-Z a-z 0-9
  // - . _ ~) goes as %XX, content type "application/x-www-form-urlencoded".
  static std::shared_ptr<HttpRequest> PostForm(std::string url, std::string_view text);

  [[nodiscard]] std::string_view GetTypeName() const override { return "Engine.HttpRequest"; }

  // Setters throw std::logic_error once the request was sent.
  void SetUrl(std::string url);
  [[nodiscard]] const std::string& GetUrl() const noexcept { return url_; }
  // GET, HEAD, POST, PUT, or another token; throws std::invalid_argument for a non-token.
  void SetMethod(std::string method);
  [[nodiscard]] const std::string& GetMethod() const noexcept { return method_; }
  // Replaces the header of that name. Throws std::invalid_argument when the name or the value
  // holds CR or LF (or the name is not a token). An empty value is sent as an empty header.
  void SetRequestHeader(std::string_view name, std::string_view value);
  [[nodiscard]] std::optional<std::string> GetRequestHeader(std::string_view name) const;
  [[nodiscard]] const OrderedHeaders& GetRequestHeaders() const noexcept { return requestHeaders_; }

  void SetUploadHandler(std::shared_ptr<UploadHandler> handler);
  [[nodiscard]] const std::shared_ptr<UploadHandler>& GetUploadHandler() const noexcept { return upload_; }
  void SetDownloadHandler(std::shared_ptr<DownloadHandler> handler);
  [[nodiscard]] const std::shared_ptr<DownloadHandler>& GetDownloadHandler() const noexcept { return download_; }
  void SetCertificateHook(std::shared_ptr<CertificateHook> hook);
  [[nodiscard]] const std::shared_ptr<CertificateHook>& GetCertificateHook() const noexcept { return hook_; }

  // Seconds on the engine clock for the whole request; 0 means none.
  void SetTimeout(double seconds);
  [[nodiscard]] double GetTimeout() const noexcept { return timeout_; }
  // Seconds on the engine clock without any byte sent or received; 0 means none. Unset, the
  // client's default applies (HttpClient::DefaultStallTimeout, 30 s).
  void SetStallTimeout(double seconds);
  [[nodiscard]] double GetStallTimeout() const noexcept;
  // Whether 3xx answers with a Location are followed (http and https only); on by default.
  void SetFollowRedirects(bool follow);

  // Main thread. Starts the request; the operation reads as done once the completion was
  // delivered. A second call returns the same operation.
  std::shared_ptr<AsyncOperation> Send();
  // Main thread. Stops a request in flight: it is done at once with a connection error
  // "Request aborted"; no handler hook runs for it afterwards.
  void Abort();
  // Aborts when in flight and releases the handlers' memory.
  void Dispose();

  [[nodiscard]] bool IsSent() const noexcept { return sent_; }
  [[nodiscard]] bool IsDone() const noexcept { return result_ != RequestResult::InProgress; }
  [[nodiscard]] RequestResult GetResult() const noexcept { return result_; }
  // Empty on success; the transport's text, the status line or the handler's error otherwise.
  [[nodiscard]] const std::string& GetError() const noexcept { return error_; }

  // Main thread. Available from the first chunk of a body on (streaming), else from the
  // completion on; 0 while none arrived. A local file read reads as 200.
  [[nodiscard]] long ResponseCode() const noexcept { return responseCode_; }
  // Case-insensitive; repeated headers come joined with ", ".
  [[nodiscard]] std::optional<std::string> GetResponseHeader(std::string_view name) const;
  [[nodiscard]] const HttpHeaderMap& GetResponseHeaders() const;

  // Readable from the main thread at any time.
  [[nodiscard]] float UploadProgress() const noexcept;
  [[nodiscard]] float DownloadProgress() const noexcept;
  [[nodiscard]] uint64_t DownloadedBytes() const noexcept;
  [[nodiscard]] uint64_t UploadedBytes() const noexcept;

 private:
  friend class HttpClient;
  void RequireUnsent() const;
  void Finish(RequestResult result, std::string error);
  // True once the network thread no longer reads the handlers.
  [[nodiscard]] bool NetworkReleased() const noexcept;
  void MarkDisposePending() noexcept;

  std::string url_;
  std::string method_ = "GET";
  OrderedHeaders requestHeaders_;
  std::shared_ptr<UploadHandler> upload_;
  std::shared_ptr<DownloadHandler> download_;
  std::shared_ptr<CertificateHook> hook_;
  double timeout_ = 0.0;
  std::optional<double> stallTimeout_;
  bool followRedirects_ = true;

  bool sent_ = false;
  RequestResult result_ = RequestResult::InProgress;
  std::string error_;
  long responseCode_ = 0;
  // The head's raw lines, made a map when first read: most callers never read the headers.
  std::string responseHeadLines_;
  mutable HttpHeaderMap responseHeaders_;
  mutable bool responseHeadersParsed_ = true;
  std::shared_ptr<HttpTransfer> transfer_;
  std::weak_ptr<AsyncOperation> operation_;
};

}  // namespace engine
