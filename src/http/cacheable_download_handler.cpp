#include "http/cacheable_download_handler.h"

#include <algorithm>

#include "engine/core/ascii.h"
#include "engine/core/log.h"
#include "engine/http/bundle_handler.h"
#include "engine/http/http_client.h"
#include "engine/http/texture_handler.h"
#include "engine/scene/engine.h"
#include "http/web_request_caching_extensions.h"

namespace Vesperin {

namespace {

using engine::HttpRequest;
using engine::RequestResult;

const ResponseHeaders* HeadersOf(const HttpRequest& r) {
  return r.GetResponseHeaders().empty() ? nullptr : &r.GetResponseHeaders();
}

bool ConnectionFailed(const HttpRequest& r) { return r.GetResult() == RequestResult::ConnectionError; }

// The charset parameter of a Content-Type value, lower case; empty when none.
std::string CharsetOf(const std::optional<std::string>& contentType) {
  if (!contentType) return {};
  std::string t = engine::ascii::Lower(*contentType);
  auto pos = t.find("charset=");
  if (pos == std::string::npos) return {};
  std::string cs = t.substr(pos + 8);
  cs = cs.substr(0, cs.find_first_of("; \t"));
  std::erase(cs, '"');
  return cs;
}

// Body bytes as UTF-8 text: Latin-1 bodies are widened, everything else is taken as UTF-8.
std::string DecodeText(const std::optional<engine::Bytes>& body, const HttpRequest& r) {
  if (!body) return {};
  std::string cs = CharsetOf(r.GetResponseHeader("Content-Type"));
  if (cs == "iso-8859-1" || cs == "latin1" || cs == "latin-1") {
    std::string out;
    out.reserve(body->size());
    for (uint8_t b : *body) {
      if (b < 0x80) {
        out.push_back(static_cast<char>(b));
      } else {
        out.push_back(static_cast<char>(0xC0 | (b >> 6)));
        out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
      }
    }
    return out;
  }
  return engine::ToText(*body);
}

std::optional<engine::Bytes> BodyOf(HttpRequest& r) {
  const auto& h = r.GetDownloadHandler();
  return h ? h->GetData() : std::nullopt;
}

std::string DataObjectText(const std::optional<engine::Bytes>& data) {
  return data ? "<" + std::to_string(data->size()) + " bytes>" : std::string("null");
}

// The routine's own request is released once its result has been delivered; a caller-given one
// stays with the caller.
void Finish(const std::shared_ptr<HttpRequest>& request, bool owned) {
  if (owned && request) request->Dispose();
}

void SetHeaders(HttpRequest& request, const RequestHeaders& headers) {
  for (const auto& [name, value] : headers) request.SetRequestHeader(name, value);
}

// A caller-given request, or `make()` when there is none; an empty URL is filled in.
template <class Make>
std::shared_ptr<HttpRequest> TakeRequest(std::shared_ptr<HttpRequest> given, const std::string& url, Make make) {
  if (!given) return make();
  if (given->GetUrl().empty()) given->SetUrl(url);
  return given;
}

// Sets up and sends a fetch's request; a failure is logged under the fetch's name and gives no
// operation, and the fetch answers its callback with -1.
template <class Setup>
std::shared_ptr<engine::AsyncOperation> StartRequest(const char* what, const std::string& url, Setup setup) {
  EnsureHttpPump();
  try {
    return setup()->Send();
  } catch (const std::exception& e) {
    engine::Log::Error(std::string(what) + " " + url + ": " + e.what());
    return nullptr;
  }
}

// A finished text fetch to its callback: "" after a connection failure, else the decoded body.
void DeliverText(const char* what, HttpRequest& request, const std::string& url, const TextCallback& cb) {
  const auto code = static_cast<int32_t>(request.ResponseCode());
  if (ConnectionFailed(request)) {
    engine::Log::Info(std::string(what) + " Error: " + request.GetError() + "\n" + url);
    if (cb) cb(code, HeadersOf(request), std::string());
  } else {
    std::string text = DecodeText(BodyOf(request), request);
    if (cb) cb(code, HeadersOf(request), text);
  }
}

// Cached or downloaded image bytes as a non-readable texture; throws when they do not decode.
std::shared_ptr<engine::Texture2D> DecodeTexture(const engine::Bytes& data) {
  auto texture = std::make_shared<engine::Texture2D>(1, 1);
  texture->LoadImage(data);
  texture->Apply(true);  // non-readable even when the data gave only the placeholder
  return texture;
}

}  // namespace

void EnsureHttpPump() { engine::HttpClient::EnsurePumped(); }

CacheableDownloadHandler::CacheableDownloadHandler(const std::shared_ptr<engine::HttpRequest>& www, std::string url,
                                                   CacheOption option, const engine::Bytes* preallocBuffer)
    : ICacheableDownloadHandler(www, preallocBuffer) {
  mUrl = std::move(url);
  mOption = option;
}

std::shared_ptr<HttpRequest> CacheableDownloadHandler::CopyRequest(const HttpRequest& model) {
  auto copy = std::make_shared<HttpRequest>(model.GetUrl(), model.GetMethod());
  for (const auto& [name, value] : model.GetRequestHeaders()) copy->SetRequestHeader(name, value);
  if (const auto& up = model.GetUploadHandler()) {
    copy->SetUploadHandler(std::make_shared<engine::UploadHandler>(up->Data(), up->ContentType()));
  }
  copy->SetDownloadHandler(std::make_shared<engine::BufferHandler>());
  copy->SetTimeout(model.GetTimeout());
  copy->SetStallTimeout(model.GetStallTimeout());
  return copy;
}

// ---------------------------------------------------------------- GetBytes

engine::Routine CacheableDownloadHandler::GetBytes(std::string url, CacheOption option, BytesCallback cb,
                                                   std::shared_ptr<engine::HttpRequest> request) {
  return GetBytes(std::move(url), option, RequestHeaders{}, std::move(cb), std::move(request));
}

engine::Routine CacheableDownloadHandler::GetBytes(std::string url, CacheOption option, RequestHeaders rheaders,
                                                   BytesCallback cb, std::shared_ptr<engine::HttpRequest> request) {
  const bool owned = !request;
  auto op = StartRequest("GetBytes", url, [&] {
    request = TakeRequest(std::move(request), url, [&] { return HttpRequest::Get(url); });
    WebRequestCachingExtensions::SetCacheable(request, url, option);
    SetHeaders(*request, rheaders);
    WebRequestCachingExtensions::SkipSSLVerify(request);
    return request;
  });
  if (!op) {
    if (cb) cb(-1, nullptr, std::nullopt);
    co_return;
  }
  co_await engine::WaitOperation(op);
  while (!request->IsDone()) co_await engine::WaitFrame();

  const auto code = static_cast<int32_t>(request->ResponseCode());
  if (ConnectionFailed(*request)) {
    engine::Log::Info("GetBytes Error: " + request->GetError());
    for (const auto& [name, value] : request->GetResponseHeaders()) engine::Log::Info("headers:" + name + " " + value);
    if (cb) cb(code, HeadersOf(*request), std::nullopt);
  } else {
    auto body = BodyOf(*request);
    if (cb) cb(code, HeadersOf(*request), std::move(body));
  }
  Finish(request, owned);
}

// ---------------------------------------------------------------- GetText

engine::Routine CacheableDownloadHandler::GetText(std::string url, CacheOption option, TextCallback cb,
                                                  std::shared_ptr<engine::HttpRequest> request) {
  const bool owned = !request;
  auto op = StartRequest("GetText", url, [&] {
    request = TakeRequest(std::move(request), url, [&] { return HttpRequest::Get(url); });
    WebRequestCachingExtensions::SetCacheable(request, url, option);
    return request;
  });
  if (!op) {
    if (cb) cb(-1, nullptr, std::string());
    co_return;
  }
  co_await engine::WaitOperation(op);
  while (!request->IsDone()) co_await engine::WaitFrame();

  DeliverText("GetText", *request, url, cb);
  Finish(request, owned);
}

// ---------------------------------------------------------------- GetTexture2D

engine::Routine CacheableDownloadHandler::GetTexture2D(std::string url, CacheOption option, TextureResultCallback cb,
                                                       std::shared_ptr<engine::HttpRequest> request) {
  const bool owned = !request;
  auto op = StartRequest("GetTexture2D", url, [&] {
    request = TakeRequest(std::move(request), url, [&] {
      auto r = std::make_shared<HttpRequest>(url, "GET");
      r->SetDownloadHandler(std::make_shared<engine::TextureHandler>(false));
      return r;
    });
    WebRequestCachingExtensions::SetCacheable(request, url, option);
    return request;
  });
  if (!op) {
    if (cb) cb(-1, nullptr, nullptr);
    co_return;
  }
  co_await engine::WaitOperation(op);
  while (!request->IsDone()) co_await engine::WaitFrame();

  if (ConnectionFailed(*request)) {
    engine::Log::Info("GetTexture2D Error: " + request->GetError());
    if (cb) cb(-1, nullptr, nullptr);
    Finish(request, owned);
    co_return;
  }
  bool delivered = false;
  try {
    const auto code = static_cast<int32_t>(request->ResponseCode());
    auto data = BodyOf(*request);
    auto texture = BytesToexture2D(data);
    if (texture) {
      texture->SetName(url);
    } else {
      engine::Log::Warning("BytesToexture2D error " + url + " " + DataObjectText(data));
    }
    delivered = true;
    if (cb) cb(code, HeadersOf(*request), std::move(texture));
  } catch (const std::exception& e) {
    if (delivered) throw;  // the callback's own failure is not ours to answer
    engine::Log::Info(e.what());
    ResponseHeaders empty;
    if (cb) cb(-1, &empty, nullptr);
  }
  Finish(request, owned);
}

// ---------------------------------------------------------------- GetAssetBundle

engine::Routine CacheableDownloadHandler::GetAssetBundle(std::string url, CacheOption option, BundleResultCallback cb,
                                                         std::shared_ptr<engine::HttpRequest> request) {
  const bool owned = !request;
  bool connected = false;
  auto op = StartRequest("GetAssetBundle", url, [&] {
    request = TakeRequest(std::move(request), url, [&] {
      auto r = std::make_shared<HttpRequest>(url, "GET");
      r->SetDownloadHandler(std::make_shared<engine::BundleHandler>());
      return r;
    });
    connected = WebRequestCachingExtensions::SetCacheable(request, url, option) != nullptr;
    return request;
  });
  if (!op) {
    if (cb) cb(-1, nullptr, nullptr, std::string());
    co_return;
  }
  co_await engine::WaitOperation(op);
  while (!request->IsDone()) co_await engine::WaitFrame();

  const auto code = static_cast<int32_t>(request->ResponseCode());
  if (ConnectionFailed(*request)) {
    engine::Log::Info("GetAssetBundle Error: " + request->GetError());
    if (cb) cb(code, HeadersOf(*request), nullptr, std::string());
    Finish(request, owned);
    co_return;
  }
  std::shared_ptr<engine::AssetBundle> bundle;
  std::optional<engine::Bytes> data;
  auto* opened = dynamic_cast<engine::BundleHandler*>(request->GetDownloadHandler().get());
  if (opened && opened->GetAssetBundle()) {
    bundle = opened->GetAssetBundle();  // the engine's bundle request opened it on its thread
  } else {
    try {
      data = BodyOf(*request);
      bundle = engine::AssetBundle::LoadFromMemory(data ? *data : engine::Bytes());
      if (!bundle) throw std::runtime_error("cannot open the bundle of " + url);
    } catch (const std::exception& e) {
      engine::Log::Error(e.what());
      engine::Log::Info(std::to_string(code) + " " + url + " " + DataObjectText(data));
      bundle.reset();
    }
  }
  if (bundle) bundle->SetName(url);
  std::string path = connected ? GetCachePath(url, option) : std::string();
  if (cb) cb(code, HeadersOf(*request), std::move(bundle), path);
  Finish(request, owned);
}

// ---------------------------------------------------------------- PostJsonText

engine::Routine CacheableDownloadHandler::PostJsonText(std::string url, std::string data, TextCallback cb,
                                                       std::shared_ptr<engine::HttpRequest> request) {
  return PostJsonText(std::move(url), std::move(data), RequestHeaders{}, std::move(cb), std::move(request));
}

engine::Routine CacheableDownloadHandler::PostJsonText(std::string url, std::string data, RequestHeaders rheaders,
                                                       TextCallback cb, std::shared_ptr<engine::HttpRequest> request) {
  const bool owned = !request;
  auto op = StartRequest("PostJsonText", url, [&] {
    request = TakeRequest(std::move(request), url, [&] { return std::make_shared<HttpRequest>(url); });
    SetHeaders(*request, rheaders);
    request->SetMethod("POST");
    request->SetUploadHandler(std::make_shared<engine::UploadHandler>(engine::ToBytes(data), "application/json"));
    request->SetDownloadHandler(std::make_shared<engine::BufferHandler>());
    return request;
  });
  if (!op) {
    if (cb) cb(-1, nullptr, std::string());
    co_return;
  }
  co_await engine::WaitOperation(op);
  while (!request->IsDone()) co_await engine::WaitFrame();

  DeliverText("PostJsonText", *request, url, cb);
  Finish(request, owned);
}

// ---------------------------------------------------------------- BatchCache

engine::Routine CacheableDownloadHandler::BatchCache(std::vector<std::string> urls, CacheOption option,
                                                     BatchDoneCallback onDone, BatchItemCallback onItemFinished,
                                                     std::shared_ptr<engine::HttpRequest> request, bool fastCheck) {
  co_await engine::WaitFrame();
  int32_t successes = 0;
  int32_t index = 0;
  if (fastCheck) {
    auto cached = [&](const std::string& u) { return IsCached(u, option); };
    const auto before = static_cast<int32_t>(urls.size());
    std::erase_if(urls, cached);
    successes += before - static_cast<int32_t>(urls.size());
  }
  for (const std::string& url : urls) {
    std::shared_ptr<HttpRequest> each;
    if (request) {
      each = CopyRequest(*request);
      each->SetUrl(url);
    }
    int32_t code = -1;
    co_await GetBytes(url, option, [&code](int32_t c, const ResponseHeaders*, std::optional<engine::Bytes>) { code = c; },
                      each);
    const bool ok = code == 200 || code == 304;
    if (ok) ++successes;
    if (onItemFinished) onItemFinished(index, ok ? 0 : -1);
    ++index;
    co_await engine::WaitSeconds(BatchDownloadWait);
  }
  if (onDone) onDone(successes);
}

// ---------------------------------------------------------------- synchronous

std::shared_ptr<engine::Texture2D> CacheableDownloadHandler::BytesToexture2D(const std::optional<engine::Bytes>& data) {
  if (!data) return nullptr;
  try {
    return DecodeTexture(*data);
  } catch (const std::exception& e) {
    engine::Log::Info(e.what());
    return nullptr;
  }
}

void CacheableDownloadHandler::GetCacheTexture2D(const std::string& url, CacheOption option, const TextureCallback& cb) {
  std::shared_ptr<engine::Texture2D> texture;
  try {
    initVars();
    auto data = LoadCache(url, option);
    if (data) texture = DecodeTexture(*data);
  } catch (const std::exception& e) {
    engine::Log::Info(e.what());
    return;
  }
  if (cb) cb(std::move(texture));
}

}  // namespace Vesperin
