// Engine.HttpRequest: a request object scripts make, configure, send through the HTTP helpers
// and read back (code, headers, progress). Requests a script makes belong to its state.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/http/http_request.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"

namespace script::engine_lua {

namespace {

using engine::HttpRequest;

// Each way of making a request, the three factories and the four static helpers, passes the new
// object through Created, which ties it to the script's state. A new way of making one has to do
// the same, or its requests would be left out of that bookkeeping.
void BindRequest() {
  // Factories are used in place of Constructor so that Created can see the shared_ptr. They differ
  // by argument count: none, a URL, or a URL and a method.
  Bind<HttpRequest> b("Engine.HttpRequest");
  b.Extends<engine::Object>()
      .Factory([] { return Created(std::make_shared<HttpRequest>()); })
      .Factory([](std::string url) { return Created(std::make_shared<HttpRequest>(std::move(url))); })
      .Factory([](std::string url, std::string method) {
        return Created(std::make_shared<HttpRequest>(std::move(url), std::move(method)));
      })
      .Static("Get", [](std::string url) { return Created(HttpRequest::Get(std::move(url))); })
      .Static("Head", [](std::string url) { return Created(HttpRequest::Head(std::move(url))); })
      .Static("Post",
              [](std::string url, engine::Bytes body, std::string contentType) {
                // Body and content type are both required arguments. They are taken by value and
                // moved on, so a large body is not copied again on its way into the request.
                return Created(HttpRequest::Post(std::move(url), std::move(body), std::move(contentType)));
              })
      .Static("Put",
              [](std::string url, engine::Bytes body, std::string contentType) {
                return Created(HttpRequest::Put(std::move(url), std::move(body), std::move(contentType)));
              })
      .Property("url", &HttpRequest::GetUrl, [](HttpRequest& r, std::string url) { r.SetUrl(std::move(url)); })
      .Property("method", &HttpRequest::GetMethod, [](HttpRequest& r, std::string m) { r.SetMethod(std::move(m)); })
      .Property("timeout", &HttpRequest::GetTimeout, &HttpRequest::SetTimeout)
      .Property("stallTimeout", &HttpRequest::GetStallTimeout, &HttpRequest::SetStallTimeout)
      .Method("SetRequestHeader", [](HttpRequest& r, const std::string& name,
                                     const std::string& value) { r.SetRequestHeader(name, value); })
      .Method("GetRequestHeader",
              [](const HttpRequest& r, const std::string& name) { return r.GetRequestHeader(name); })
      .Method("GetResponseHeader",
              [](const HttpRequest& r, const std::string& name) { return r.GetResponseHeader(name); })
      .Method("GetResponseHeaders",
              [](const HttpRequest& r) -> std::optional<std::map<std::string, std::string>> {
                // Lua gets a copy, so a table read earlier does not follow later changes to the
                // request. The result is filled in each case: no headers give an empty table, not
                // nil.
                const engine::HttpHeaderMap& h = r.GetResponseHeaders();
                return std::map<std::string, std::string>(h.begin(), h.end());
              })
      .Property("responseCode", [](const HttpRequest& r) { return static_cast<int64_t>(r.ResponseCode()); })
      .Property("error", &HttpRequest::GetError)
      .Property("result", [](const HttpRequest& r) { return std::string(engine::RequestResultName(r.GetResult())); })
      .Property("isDone", &HttpRequest::IsDone)
      .Property("isSent", &HttpRequest::IsSent)
      .Property("downloadProgress", &HttpRequest::DownloadProgress)
      .Property("uploadProgress", &HttpRequest::UploadProgress)
      .Property("downloadedBytes", &HttpRequest::DownloadedBytes)
      .Method("Abort", &HttpRequest::Abort)
      .Method("Dispose", &HttpRequest::Dispose);
  // Comes last because it reads the class description that the chain above has filled in.
  Prepare(b.Info());
}

// Constructed at static initialisation, which is what makes the class known to the binding layer.
static Registrar reg([] { BindRequest(); });

}  // namespace

}  // namespace script::engine_lua
