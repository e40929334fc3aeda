/*
 * Holds one request's settings and outcome and hands it to the HttpClient. Setters fill the fields
 * until Send() sets sent_, after which they throw. The request counts as done as soon as result_
 * leaves InProgress, which Finish() brings about, whether for a completion or for Abort().
 * Response headers stay raw text until someone asks for them.
 */
#include "engine/http/http_request.h"

#include <stdexcept>

#include "engine/http/http_client.h"
#include "engine/http/response_head.h"

namespace engine {

namespace {

// Owns the request, so a caller who keeps only the operation keeps the request alive. The request
// points back through a weak_ptr, which avoids an ownership cycle. Progress reads 1 once done,
// even after a failure.
class RequestOperation final : public AsyncOperation {
 public:
  explicit RequestOperation(std::shared_ptr<HttpRequest> request) : request_(std::move(request)) {}
  [[nodiscard]] bool IsDone() const override { return request_->IsDone(); }
  [[nodiscard]] float Progress() const override { return request_->IsDone() ? 1.0f : request_->DownloadProgress(); }

 private:
  std::shared_ptr<HttpRequest> request_;
};

// Borrows the name check of ValidateHeader with an empty value and turns its exception into false.
// The empty test up front spares a throw.
bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  try {
    ValidateHeader(s, {});
  } catch (const std::invalid_argument&) {
    return false;
  }
  return true;
}

}  // namespace

std::string FormEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Worst case is three output bytes for each input byte, so the string never has to grow in the
  // loop.
  out.reserve(text.size() * 3);
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      // The high four bits choose the first digit and the low four the second: '/' is 0x2F, so 2
      // and 15 give "%2F". A space becomes "%20", not "+".
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0x0F]);
    }
  }
  return out;
}

std::string_view RequestResultName(RequestResult result) noexcept {
  switch (result) {
    case RequestResult::InProgress: return "InProgress";
    case RequestResult::Success: return "Success";
    case RequestResult::ConnectionError: return "ConnectionError";
    case RequestResult::ProtocolError: return "ProtocolError";
    case RequestResult::DataProcessingError: return "DataProcessingError";
  }
  // Reached only by a value cast from outside the enumerators.
  return "Unknown";
}

HttpRequest::HttpRequest() : Object("HttpRequest") {}

HttpRequest::HttpRequest(std::string url, std::string method) : Object("HttpRequest"), url_(std::move(url)) {
  // Goes through SetMethod so that a bad method name throws here as well.
  SetMethod(std::move(method));
}

HttpRequest::~HttpRequest() = default;

std::shared_ptr<HttpRequest> HttpRequest::Get(std::string url) {
  auto r = std::make_shared<HttpRequest>(std::move(url), "GET");
  r->SetDownloadHandler(std::make_shared<BufferHandler>());
  return r;
}

std::shared_ptr<HttpRequest> HttpRequest::Head(std::string url) {
  return std::make_shared<HttpRequest>(std::move(url), "HEAD");
}

std::shared_ptr<HttpRequest> HttpRequest::Post(std::string url, Bytes body, std::string contentType) {
  auto r = std::make_shared<HttpRequest>(std::move(url), "POST");
  r->SetUploadHandler(std::make_shared<UploadHandler>(std::move(body), std::move(contentType)));
  r->SetDownloadHandler(std::make_shared<BufferHandler>());
  return r;
}

std::shared_ptr<HttpRequest> HttpRequest::Put(std::string url, Bytes body, std::string contentType) {
  auto r = Post(std::move(url), std::move(body), std::move(contentType));
  r->SetMethod("PUT");
  return r;
}

std::shared_ptr<HttpRequest> HttpRequest::PostForm(std::string url, std::string_view text) {
  // The whole text is escaped, separators included: "a=b" is sent as "a%3Db".
  return Post(std::move(url), ToBytes(FormEscape(text)), "application/x-www-form-urlencoded");
}

void HttpRequest::RequireUnsent() const {
  if (sent_) throw std::logic_error("HttpRequest: cannot change a request after Send: " + url_);
}

void HttpRequest::SetUrl(std::string url) {
  RequireUnsent();
  url_ = std::move(url);
}

void HttpRequest::SetMethod(std::string method) {
  RequireUnsent();
  if (!IsToken(method)) throw std::invalid_argument("HttpRequest: not a method name: " + method.substr(0, 64));
  method_ = std::move(method);
}

void HttpRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  RequireUnsent();
  // Runs before Set, so a rejected header leaves the list as it was.
  ValidateHeader(name, value);
  requestHeaders_.Set(name, value);
}

std::optional<std::string> HttpRequest::GetRequestHeader(std::string_view name) const {
  const std::string* v = requestHeaders_.Find(name);
  if (!v) return std::nullopt;
  return *v;
}

void HttpRequest::SetUploadHandler(std::shared_ptr<UploadHandler> handler) {
  RequireUnsent();
  upload_ = std::move(handler);
}

void HttpRequest::SetDownloadHandler(std::shared_ptr<DownloadHandler> handler) {
  RequireUnsent();
  download_ = std::move(handler);
}

void HttpRequest::SetCertificateHook(std::shared_ptr<CertificateHook> hook) {
  RequireUnsent();
  hook_ = std::move(hook);
}

void HttpRequest::SetTimeout(double seconds) {
  RequireUnsent();
  // Negative values and NaN fail the comparison too and become 0, meaning no time-out.
  timeout_ = seconds > 0 ? seconds : 0.0;
}

void HttpRequest::SetStallTimeout(double seconds) {
  RequireUnsent();
  // Stores a real 0 in the optional, so switching the stall time-out off stays distinct from never
  // setting it, which falls back to the client default.
  stallTimeout_ = seconds > 0 ? seconds : 0.0;
}

double HttpRequest::GetStallTimeout() const noexcept {
  return stallTimeout_ ? *stallTimeout_ : HttpClient::DefaultStallTimeout();
}

void HttpRequest::SetFollowRedirects(bool follow) {
  RequireUnsent();
  followRedirects_ = follow;
}

std::shared_ptr<AsyncOperation> HttpRequest::Send() {
  // The operation is held weakly. If the caller dropped it, the lock fails and a new one is built
  // over the same request, while sent_ keeps the transfer from starting twice.
  if (auto op = operation_.lock()) return op;
  // Needs the request to be owned by a shared_ptr, as the factory functions make it; one on the
  // stack cannot be sent.
  auto self = std::static_pointer_cast<HttpRequest>(shared_from_this());
  auto op = std::make_shared<RequestOperation>(self);
  operation_ = op;
  if (!sent_) {
    sent_ = true;
    HttpClient::Shared().Start(self);
  }
  return op;
}

void HttpRequest::Abort() {
  // Nothing happens for an unsent or finished request, so a result already delivered is never
  // overwritten by an abort.
  if (!sent_ || IsDone()) return;
  // Finishing before Cancel makes IsDone() true by the time the client is told.
  Finish(RequestResult::ConnectionError, "Request aborted");
  HttpClient::Shared().Cancel(std::static_pointer_cast<HttpRequest>(shared_from_this()));
}

void HttpRequest::Dispose() {
  Abort();
  if (!NetworkReleased()) {
    // The network thread still reads the handlers; they are released with its last event.
    MarkDisposePending();
    return;
  }
  // Either handler may be null; Head(), for one, sets neither.
  if (download_) download_->Dispose();
  if (upload_) upload_->Dispose();
}

// Overwrites without looking at an earlier result, so callers check IsDone() first where that
// matters, as Abort() does.
void HttpRequest::Finish(RequestResult result, std::string error) {
  result_ = result;
  error_ = std::move(error);
}

const HttpHeaderMap& HttpRequest::GetResponseHeaders() const {
  // The flag starts out true, so before a head arrives this returns the empty map without parsing.
  // Code that stores new responseHeadLines_ has to clear the flag, or the old map is returned. The
  // cache is written inside a const method without a lock, so concurrent first reads are not
  // allowed.
  if (!responseHeadersParsed_) {
    responseHeaders_ = ResponseHead::ParseHeaderLines(responseHeadLines_);
    responseHeadersParsed_ = true;
  }
  return responseHeaders_;
}

std::optional<std::string> HttpRequest::GetResponseHeader(std::string_view name) const {
  const HttpHeaderMap& headers = GetResponseHeaders();
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

}  // namespace engine
