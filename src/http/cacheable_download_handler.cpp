/*
 * Runs HTTP fetches as frame-stepped routines and hands their results to callbacks as bytes, text,
 * textures or asset bundles. Each single-request fetch fills a FetchSteps with setup, deliver and
 * fail functions, and the shared Fetch skeleton runs them: setup completes the request and may
 * connect it to the cache, Fetch sends it and waits, then deliver converts the body and calls
 * back. Setup has to finish before sending, and a request made by the routine is disposed only
 * after delivery, since callbacks receive pointers into it. BatchCache runs GetBytes repeatedly,
 * one URL after another.
 */
#include "http/cacheable_download_handler.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "engine/core/ascii.h"
#include "engine/core/log.h"
#include "engine/http/bundle_handler.h"
#include "engine/http/http_client.h"
#include "engine/http/texture_handler.h"
#include "engine/scene/engine.h"
#include "http/bypass_certificate.h"

namespace Vesperin {

namespace {

using engine::HttpRequest;
using engine::RequestResult;

// Points into the request itself, so the result is valid only while the request and its headers
// are.
const ResponseHeaders* HeadersOf(const HttpRequest& r) {
  return r.GetResponseHeaders().empty() ? nullptr : &r.GetResponseHeaders();
}

bool ConnectionFailed(const HttpRequest& r) { return r.GetResult() == RequestResult::ConnectionError; }

// The charset parameter of a Content-Type value, lower case; empty when none.
std::string CharsetOf(const std::optional<std::string>& contentType) {
  if (!contentType) return {};
  // Lowering the whole value makes both the parameter name and the charset compare without regard
  // to case.
  std::string t = engine::ascii::Lower(*contentType);
  auto pos = t.find("charset=");
  if (pos == std::string::npos) return {};
  std::string cs = t.substr(pos + 8);
  // Cuts at the next parameter or blank, then drops quotes: `text/html; charset="ISO-8859-1"; x=y`
  // ends as `iso-8859-1`.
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
        // Latin-1 byte values equal their code points, so 0x80 to 0xFF take two UTF-8 bytes: 0xE9
        // becomes 0xC3 0xA9.
        out.push_back(static_cast<char>(0xC0 | (b >> 6)));
        out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
      }
    }
    return out;
  }
  return engine::ToText(*body);
}

// Describes a body in log lines by its size alone, such as "<12 bytes>", without writing out its
// content.
std::string DataObjectText(const std::optional<engine::Bytes>& data) {
  return data ? "<" + std::to_string(data->size()) + " bytes>" : std::string("null");
}

void SetHeaders(HttpRequest& request, const RequestHeaders& headers) {
  for (const auto& [name, value] : headers) request.SetRequestHeader(name, value);
}

// A caller-given request, or `make()` when there is none; an empty URL is filled in.
template <class Make>
std::shared_ptr<HttpRequest> TakeRequest(std::shared_ptr<HttpRequest> given, const std::string& url, Make make) {
  if (!given) return make();
  // Only an empty URL is replaced; a given request that has its own URL is sent there, while the
  // cache entry still goes by the `url` argument.
  if (given->GetUrl().empty()) given->SetUrl(url);
  return given;
}

// How a finished request reads to a fetch's callback: only a completed exchange reports its
// status. A transfer cut after its status line (or refused on the network side) reports 0, as a
// connection error does.
struct Outcome {
  int32_t code = 0;
  bool failed = false;  // no exchange completed
};

// Only a connection error counts as failed. A 404 gives {404, false}, so its body and headers
// still reach the callback as a normal result.
Outcome OutcomeOf(const HttpRequest& r) {
  if (ConnectionFailed(r)) return {0, true};
  return {static_cast<int32_t>(r.ResponseCode()), false};
}

// The connection error line of a fetch: at info level when no answer came, as the error it is
// when the answer was cut after its status line.
void LogFailed(const std::string& line, const HttpRequest& r) {
  if (r.ResponseCode() > 0) {
    engine::Log::Error(line + " (cut after status " + std::to_string(r.ResponseCode()) + ")");
  } else {
    engine::Log::Info(line);
  }
}

// The body of a finished request; moved out of the handler when the routine owns the request.
std::optional<engine::Bytes> TakeBody(HttpRequest& r, bool owned) {
  // A caller-given request keeps its body, because the caller may still read it after the
  // callback.
  const auto& h = r.GetDownloadHandler();
  if (!h) return std::nullopt;
  return owned ? h->ReleaseData() : h->GetData();
}

// What one single-request fetch does around the shared skeleton.
struct FetchSteps {
  // Prefix for log lines. It is a bare pointer kept across suspensions, so it must outlive the
  // routine, as the string literals passed here do.
  const char* what;
  std::string url;
  std::shared_ptr<HttpRequest> request;  // caller-given, or null
  // Makes or completes the request (cache, headers, hook); may throw.
  std::function<std::shared_ptr<HttpRequest>(std::shared_ptr<HttpRequest>)> setup;
  // The finished request to the callback; `owned`: the routine made the request.
  std::function<void(HttpRequest&, bool owned)> deliver;
  // The callback's answer when the request could not be set up or sent.
  std::function<void()> fail;
};

// The skeleton of the single-request fetches: start, fail early, wait, deliver, finish. A
// request the routine made is released once its result was delivered; a caller-given one stays
// with the caller.
engine::Routine Fetch(FetchSteps steps) {
  EnsureHttpPump();
  // Must be read before steps.request is moved into setup below, after which the pointer no longer
  // tells who supplied the request.
  const bool owned = !steps.request;
  std::shared_ptr<HttpRequest> request;
  std::shared_ptr<engine::AsyncOperation> op;
  // Covers setup and sending only. An exception leaves `op` null, which leads to the fail path
  // below; exceptions from the callbacks are not caught here.
  try {
    request = steps.setup(std::move(steps.request));
    op = request->Send();
  } catch (const std::exception& e) {
    engine::Log::Error(std::string(steps.what) + " " + engine::Printable(steps.url) + ": " + e.what());
  }
  if (!op) {
    // Runs in place of deliver, never in addition to it, which keeps the callback to a single
    // call.
    if (steps.fail) steps.fail();
    co_return;
  }
  // The operation's end alone is not relied on: the loop after it keeps yielding frames until the
  // request itself reports done, so deliver sees a finished request.
  co_await engine::WaitOperation(op);
  while (!request->IsDone()) co_await engine::WaitFrame();
  steps.deliver(*request, owned);
  // Has to come after deliver, whose callback gets a pointer to the response headers held by this
  // request.
  if (owned) request->Dispose();
}

// A finished text fetch to its callback: "" after a connection failure, else the decoded body.
void DeliverText(const char* what, HttpRequest& request, bool owned, const std::string& url, const TextCallback& cb) {
  // Shared by GetText and PostJsonText; `what` is the only difference, and it appears only in the
  // log line.
  const Outcome out = OutcomeOf(request);
  if (out.failed) {
    LogFailed(std::string(what) + " Error: " + request.GetError() + "\n" + engine::Printable(url), request);
    if (cb) cb(out.code, HeadersOf(request), std::string());
  } else {
    // The charset is read from the response headers, so decoding needs the request as well as its
    // body.
    std::string text = DecodeText(TakeBody(request, owned), request);
    if (cb) cb(out.code, HeadersOf(request), text);
  }
}

// Cached or downloaded image bytes as a non-readable texture; throws when they do not decode.
std::shared_ptr<engine::Texture2D> DecodeTexture(const engine::Bytes& data) {
  // The 1x1 size is only a starting point that stays visible when LoadImage does not accept the
  // data without throwing.
  auto texture = std::make_shared<engine::Texture2D>(1, 1);
  texture->LoadImage(data);
  texture->Apply(true);  // non-readable even when the data gave only the placeholder
  return texture;
}

}  // namespace

void EnsureHttpPump() { engine::HttpClient::EnsurePumped(); }

// Callers here ignore a null result except to note it, so a cache failure does not stop the fetch:
// the request goes out with the download handler it already had.
std::shared_ptr<CacheableDownloadHandler> CacheableDownloadHandler::Connect(
    const std::shared_ptr<engine::HttpRequest>& www, const std::string& url, CacheOption option) {
  // Tested before the request is, so kNotCache with a null request returns quietly instead of
  // logging an error.
  if (option == CacheOption::kNotCache) return nullptr;
  try {
    if (!www) throw std::invalid_argument("SetCacheable: no request");
    // Static because the handlers are given its address, which must stay valid after this function
    // returns.
    static const engine::Bytes kPrealloc(16);
    auto handler = std::make_shared<CacheableDownloadHandler>(www, url, option, &kPrealloc);
    // Lets the server answer 304 with no body when the stored copy is still current.
    if (auto etag = GetCacheEtag(url, option)) www->SetRequestHeader("If-None-Match", *etag);
    // Installed last, so an exception while reading the tag leaves the request's previous handler
    // in place.
    www->SetDownloadHandler(handler);
    return handler;
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
    return nullptr;
  }
}

CacheableDownloadHandler::CacheableDownloadHandler(const std::shared_ptr<engine::HttpRequest>& www, std::string url,
                                                   CacheOption option, const engine::Bytes* preallocBuffer)
    : ICacheableDownloadHandler(www, preallocBuffer) {
  mUrl = std::move(url);
  mOption = option;
}

// Upload data is put into a new handler and the download side always starts as a plain buffer,
// whatever the model used. The model's certificate hook is not carried over; BatchCache gets one
// for each copy through GetBytes.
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
  // Each function stored in the steps captures `url` and `cb` by value, because they run in later
  // frames, when this function has long returned.
  return Fetch({
      "GetBytes",
      url,
      std::move(request),
      [url, option, rheaders = std::move(rheaders)](std::shared_ptr<HttpRequest> given) {
        auto r = TakeRequest(std::move(given), url, [&] { return HttpRequest::Get(url); });
        // Replaces the download handler when caching is on; with kNotCache the request keeps its
        // own.
        Connect(r, url, option);
        // Applied after Connect, so a caller's own "If-None-Match" is set later than the stored
        // tag.
        SetHeaders(*r, rheaders);
        // Must follow TakeRequest, which may fill in the URL: the hook copies the URL now and
        // judges the server's name by that copy.
        BypassCertificate::Attach(r);
        return r;
      },
      [cb](HttpRequest& r, bool owned) {
        const Outcome out = OutcomeOf(r);
        if (out.failed) {
          LogFailed("GetBytes Error: " + r.GetError(), r);
          for (const auto& [name, value] : r.GetResponseHeaders())
            engine::Log::Info("headers:" + engine::Printable(name) + " " + engine::Printable(value));
          if (cb) cb(out.code, HeadersOf(r), std::nullopt);
        } else {
          auto body = TakeBody(r, owned);
          if (cb) cb(out.code, HeadersOf(r), std::move(body));
        }
      },
      [cb] {
        // A code of -1 means the request was never sent, as opposed to 0 for a connection that
        // failed.
        if (cb) cb(-1, nullptr, std::nullopt);
      },
  });
}

// ---------------------------------------------------------------- GetText

engine::Routine CacheableDownloadHandler::GetText(std::string url, CacheOption option, TextCallback cb,
                                                  std::shared_ptr<engine::HttpRequest> request) {
  return Fetch({
      "GetText",
      url,
      std::move(request),
      [url, option](std::shared_ptr<HttpRequest> given) {
        // No certificate hook is attached here, unlike in GetBytes; a caller-given request keeps
        // whatever it carries.
        auto r = TakeRequest(std::move(given), url, [&] { return HttpRequest::Get(url); });
        Connect(r, url, option);
        return r;
      },
      [cb, url](HttpRequest& r, bool owned) { DeliverText("GetText", r, owned, url, cb); },
      [cb] {
        if (cb) cb(-1, nullptr, std::string());
      },
  });
}

// ---------------------------------------------------------------- GetTexture2D

engine::Routine CacheableDownloadHandler::GetTexture2D(std::string url, CacheOption option, TextureResultCallback cb,
                                                       std::shared_ptr<engine::HttpRequest> request) {
  return Fetch({
      "GetTexture2D",
      url,
      std::move(request),
      [url, option](std::shared_ptr<HttpRequest> given) {
        auto r = TakeRequest(std::move(given), url, [&] {
          auto made = std::make_shared<HttpRequest>(url, "GET");
          // Stays in use only when no cache handler takes its place in Connect. Delivery works
          // from the raw body in either case.
          made->SetDownloadHandler(std::make_shared<engine::TextureHandler>(false));
          return made;
        });
        Connect(r, url, option);
        return r;
      },
      [cb, url](HttpRequest& r, bool owned) {
        if (OutcomeOf(r).failed) {
          LogFailed("GetTexture2D Error: " + r.GetError(), r);
          // Reports -1 for a connection failure too, where the byte, text and bundle fetches
          // report 0.
          if (cb) cb(-1, nullptr, nullptr);
          return;
        }
        // Tells a failure of the conversion from one thrown by the callback. Without it, a
        // throwing callback would be caught below and called a second time.
        bool delivered = false;
        try {
          const auto code = static_cast<int32_t>(r.ResponseCode());
          auto data = TakeBody(r, owned);
          auto texture = BytesToexture2D(data);
          // A missing or undecodable body is no exception at this point: the callback still gets
          // the real status code, with a null texture.
          if (texture) {
            texture->SetName(url);
          } else {
            engine::Log::Warning("BytesToexture2D error " + engine::Printable(url) + " " + DataObjectText(data));
          }
          delivered = true;
          if (cb) cb(code, HeadersOf(r), std::move(texture));
        } catch (const std::exception& e) {
          if (delivered) throw;  // the callback's own failure is not ours to answer
          engine::Log::Info(e.what());
          // On this path the callback gets an empty header map instead of null; it lives only for
          // the duration of the call.
          ResponseHeaders empty;
          if (cb) cb(-1, &empty, nullptr);
        }
      },
      [cb] {
        if (cb) cb(-1, nullptr, nullptr);
      },
  });
}

// ---------------------------------------------------------------- GetAssetBundle

engine::Routine CacheableDownloadHandler::GetAssetBundle(std::string url, CacheOption option, BundleResultCallback cb,
                                                         std::shared_ptr<engine::HttpRequest> request) {
  // Setup and deliver are separate functions built before either runs, so setup passes its result
  // to deliver through this shared flag.
  auto connected = std::make_shared<bool>(false);
  return Fetch({
      "GetAssetBundle",
      url,
      std::move(request),
      [url, option, connected](std::shared_ptr<HttpRequest> given) {
        auto r = TakeRequest(std::move(given), url, [&] {
          auto made = std::make_shared<HttpRequest>(url, "GET");
          made->SetDownloadHandler(std::make_shared<engine::BundleHandler>());
          return made;
        });
        *connected = Connect(r, url, option) != nullptr;
        return r;
      },
      [cb, url, option, connected](HttpRequest& r, bool owned) {
        const Outcome out = OutcomeOf(r);
        if (out.failed) {
          LogFailed("GetAssetBundle Error: " + r.GetError(), r);
          if (cb) cb(out.code, HeadersOf(r), nullptr, std::string());
          return;
        }
        std::shared_ptr<engine::AssetBundle> bundle;
        std::optional<engine::Bytes> data;
        // The cast succeeds only while the request still has a bundle handler. Once Connect has
        // installed the cache handler it gives null, and the bundle is opened from the body bytes
        // below.
        auto* opened = dynamic_cast<engine::BundleHandler*>(r.GetDownloadHandler().get());
        if (opened && opened->GetAssetBundle()) {
          bundle = opened->GetAssetBundle();  // the engine's bundle request opened it on its thread
        } else {
          try {
            data = TakeBody(r, owned);
            // A missing body is passed on as empty bytes; a null result is turned into an
            // exception so that both kinds of failure share one log path.
            bundle = engine::AssetBundle::LoadFromMemory(data ? *data : engine::Bytes());
            if (!bundle) throw std::runtime_error("cannot open the bundle of " + url);
          } catch (const std::exception& e) {
            engine::Log::Error(e.what());
            engine::Log::Info(std::to_string(out.code) + " " + engine::Printable(url) + " " + DataObjectText(data));
            // A bundle that cannot be opened still leads to the normal callback, with the
            // response's status code and a null bundle.
            bundle.reset();
          }
        }
        if (bundle) bundle->SetName(url);
        // The path is non-empty only if the cache was really connected; an option other than
        // kNotCache is not enough, since Connect can fail.
        std::string path = *connected ? GetCachePath(url, option) : std::string();
        if (cb) cb(out.code, HeadersOf(r), std::move(bundle), path);
      },
      [cb] {
        if (cb) cb(-1, nullptr, nullptr, std::string());
      },
  });
}

// ---------------------------------------------------------------- PostJsonText

engine::Routine CacheableDownloadHandler::PostJsonText(std::string url, std::string data, TextCallback cb,
                                                       std::shared_ptr<engine::HttpRequest> request) {
  return PostJsonText(std::move(url), std::move(data), RequestHeaders{}, std::move(cb), std::move(request));
}

engine::Routine CacheableDownloadHandler::PostJsonText(std::string url, std::string data, RequestHeaders rheaders,
                                                       TextCallback cb, std::shared_ptr<engine::HttpRequest> request) {
  return Fetch({
      "PostJsonText",
      url,
      std::move(request),
      [url, data = std::move(data), rheaders = std::move(rheaders)](std::shared_ptr<HttpRequest> given) {
        auto r = TakeRequest(std::move(given), url, [&] { return std::make_shared<HttpRequest>(url); });
        SetHeaders(*r, rheaders);
        // Method, upload body and download handler are overwritten even on a caller-given request,
        // which therefore contributes its other settings, such as headers and time-outs.
        r->SetMethod("POST");
        r->SetUploadHandler(std::make_shared<engine::UploadHandler>(engine::ToBytes(data), "application/json"));
        r->SetDownloadHandler(std::make_shared<engine::BufferHandler>());
        return r;
      },
      [cb, url](HttpRequest& r, bool owned) { DeliverText("PostJsonText", r, owned, url, cb); },
      [cb] {
        if (cb) cb(-1, nullptr, std::string());
      },
  });
}

// ---------------------------------------------------------------- BatchCache

engine::Routine CacheableDownloadHandler::BatchCache(std::vector<std::string> urls, CacheOption option,
                                                     BatchDoneCallback onDone, BatchItemCallback onItemFinished,
                                                     std::shared_ptr<engine::HttpRequest> request, bool fastCheck) {
  // Puts a frame before the cache check and the callbacks, even when the list is empty.
  co_await engine::WaitFrame();
  int32_t successes = 0;
  int32_t index = 0;
  if (fastCheck) {
    auto cached = [&](const std::string& u) { return IsCached(u, option); };
    const auto before = static_cast<int32_t>(urls.size());
    // Entries already cached count as successes but get no onItemFinished call, and indices refer
    // to the shortened list. With 5 URLs of which 2 are cached, items run from 0 to 2 and onDone
    // reports 5 if all succeed.
    std::erase_if(urls, cached);
    successes += before - static_cast<int32_t>(urls.size());
  }
  for (const std::string& url : urls) {
    // Stays null without a template, in which case GetBytes makes its own GET request.
    std::shared_ptr<HttpRequest> each;
    if (request) {
      each = CopyRequest(*request);
      each->SetUrl(url);
    }
    int32_t code = -1;
    // Capturing `code` by reference works because this loop waits for GetBytes to finish before
    // the variable goes out of scope.
    co_await GetBytes(
        url, option, [&code](int32_t c, const ResponseHeaders*, std::optional<engine::Bytes>) { code = c; }, each);
    // 304 counts as success because the server confirmed the stored copy. Other statuses,
    // including 204 or 206, count as failures.
    const bool ok = code == 200 || code == 304;
    if (ok) ++successes;
    if (onItemFinished) onItemFinished(index, ok ? 0 : -1);
    ++index;
    // Also waits after the last item, so onDone comes one such delay after the final
    // onItemFinished.
    co_await engine::WaitSeconds(BatchDownloadWait);
  }
  if (onDone) onDone(successes);
}

// ---------------------------------------------------------------- synchronous

std::shared_ptr<engine::Texture2D> CacheableDownloadHandler::BytesToexture2D(const std::optional<engine::Bytes>& data) {
  if (!data) return nullptr;
  try {
    // Exceptions end here as null, so GetTexture2D can name the URL in its own warning and still
    // deliver the status.
    return DecodeTexture(*data);
  } catch (const std::exception& e) {
    engine::Log::Info(e.what());
    return nullptr;
  }
}

void CacheableDownloadHandler::GetCacheTexture2D(const std::string& url, CacheOption option,
                                                 const TextureCallback& cb) {
  std::shared_ptr<engine::Texture2D> texture;
  try {
    initVars();
    auto data = LoadCache(url, option);
    // A cache miss leaves the texture null and is still reported to the callback.
    if (data) texture = DecodeTexture(*data);
  } catch (const std::exception& e) {
    engine::Log::Info(e.what());
    return;
  }
  // Outside the try block, so an exception thrown by the callback reaches the caller and is not
  // logged as a cache failure.
  if (cb) cb(std::move(texture));
}

}  // namespace Vesperin
