/*
 * Starts fetch routines on a behaviour and turns their results into the callback shapes declared
 * in the header. HTTPGet and HTTPPost lead to HTTPDownloadBytes and HTTPPostJsonText, which pass
 * the shared host's scene object to DownloadBytes and PostJsonText; those check the host, pick a
 * behaviour on it and call Run. Image and batch fetches go straight to Run with SharedHost. The
 * cache-only loads start no routine and answer during the call. No state is kept here: what a
 * fetch needs later travels inside its routine and callbacks.
 */
#include "http/web_request_caching_extensions.h"

#include <stdexcept>

#include "engine/core/log.h"
#include "http/bypass_certificate.h"
#include "http/content_length.h"
#include "util/dummy_component.h"

namespace Vesperin {

namespace {

using engine::HttpRequest;

// A behaviour of `host` that can run routines now, or a new DummyComponent.
engine::Behaviour* PickHost(engine::SceneObject& host) {
  // The first fitting component wins. Destroyed entries are passed over before anything else is
  // asked of them, and IsBehaviour must hold before the static_cast, which checks nothing at run
  // time.
  for (const auto& c : host.Components()) {
    if (c->IsDestroyed() || !c->IsBehaviour()) continue;
    auto* b = static_cast<engine::Behaviour*>(c.get());
    if (b->IsActiveAndEnabled()) return b;
  }
  // The new component stays on the host, so later calls find it in the loop above and add no other
  // while it remains active and enabled.
  return host.AddComponent<DummyComponent>();
}

// Callers test this before PickHost, which takes a reference and may add a component. The null
// test comes first because the other two dereference the pointer.
bool Usable(engine::SceneObject* host) { return host && !host->IsDestroyed() && host->IsActiveInHierarchy(); }

// 304 (Not Modified) counts as success because it confirms a copy already held. Every other code
// fails, including other 2xx ones such as 204.
bool Succeeded(int32_t code) { return code == 200 || code == 304; }

}  // namespace

// ---------------------------------------------------------------- request utilities

std::shared_ptr<CacheableDownloadHandler> WebRequestCachingExtensions::SetCacheable(
    const std::shared_ptr<HttpRequest>& www, const std::string& url, CacheOption option) {
  return CacheableDownloadHandler::Connect(www, url, option);
}

void WebRequestCachingExtensions::SkipSSLVerify(const std::shared_ptr<HttpRequest>& request) {
  BypassCertificate::Attach(request);
}

int32_t WebRequestCachingExtensions::ParseContentLength(const std::optional<std::string>& header) {
  // The namespace qualifier is needed: a bare ParseContentLength would find this static method
  // first and recurse without end.
  return Vesperin::ParseContentLength(header);
}

int32_t WebRequestCachingExtensions::GetContentLength(const HttpRequest& request) {
  return ParseContentLength(request.GetResponseHeader("Content-Length"));
}

// ---------------------------------------------------------------- shared host

engine::Behaviour* WebRequestCachingExtensions::SharedHost() { return SharedRoutineHost("SharedImageLoad"); }

// Null in, null out, so callers can pass a missing texture and test only the resulting sprite.
std::shared_ptr<engine::Sprite> WebRequestCachingExtensions::MakeSprite(const std::shared_ptr<engine::Texture2D>& t) {
  if (!t) return nullptr;
  // The rectangle spans the whole texture and the pivot is a fraction of it: a 256x128 texture
  // gives (0, 0, 256, 128) with the pivot at pixel (128, 64).
  return engine::Sprite::Create(t, engine::Rect(0, 0, static_cast<float>(t->Width()), static_cast<float>(t->Height())),
                                engine::Vector2(0.5f, 0.5f));
}

// Takes ownership of the routine. With a null component the routine is discarded unstarted and the
// caller gets an empty handle.
engine::RoutineHandle WebRequestCachingExtensions::Run(engine::Routine routine, engine::Behaviour* component) {
  if (!component) {
    engine::Log::Error("error");
    return {};
  }
  return component->StartRoutine(std::move(routine));
}

// ---------------------------------------------------------------- fetches on the shared host

void WebRequestCachingExtensions::HTTPLoadWebSprite(const std::string& url, SpriteCallback cb, CacheOption cacheOption,
                                                    std::shared_ptr<HttpRequest> request) {
  // The URL and callback are captured by value because the routine finishes after this call has
  // returned.
  auto adapt = [url, cb = std::move(cb)](int32_t code, const ResponseHeaders*, std::shared_ptr<engine::Texture2D> t) {
    std::shared_ptr<engine::Sprite> sprite;
    // Both tests matter: a texture that came with, say, code 404 is not turned into a sprite.
    if (t && Succeeded(code)) sprite = MakeSprite(t);
    if (sprite) {
      sprite->SetName(url);
    } else {
      // Also reached when the code is fine but there is no texture, so the log can read "download
      // error: 200".
      engine::Log::Warning("download error: " + std::to_string(code) + " " + engine::Printable(url));
    }
    if (cb) cb(std::move(sprite));
  };
  Run(CacheableDownloadHandler::GetTexture2D(url, cacheOption, std::move(adapt), std::move(request)), SharedHost());
}

void WebRequestCachingExtensions::HTTPLoadWebTexture2D(const std::string& url, TextureCallback cb,
                                                       CacheOption cacheOption, std::shared_ptr<HttpRequest> request) {
  auto adapt = [url, cb = std::move(cb)](int32_t code, const ResponseHeaders*, std::shared_ptr<engine::Texture2D> t) {
    if (!t || !Succeeded(code)) {
      engine::Log::Warning("download error: " + std::to_string(code) + " " + engine::Printable(url));
      // Drops a texture that came with a failing code, so that a non-null texture in the callback
      // always means success.
      t.reset();
    }
    if (cb) cb(std::move(t));
  };
  Run(CacheableDownloadHandler::GetTexture2D(url, cacheOption, std::move(adapt), std::move(request)), SharedHost());
}

void WebRequestCachingExtensions::LoadImage(engine::ui::Image* image, const std::string& url, SpriteCallback cb,
                                            std::shared_ptr<HttpRequest> request) {
  // The image may be destroyed while the fetch runs, so the routine holds a handle and asks it
  // again on arrival instead of keeping the raw pointer.
  engine::Handle<engine::ui::Image> target(image);
  HTTPLoadWebTexture2D(
      url,
      [target, cb = std::move(cb)](std::shared_ptr<engine::Texture2D> t) {
        std::shared_ptr<engine::Sprite> sprite;
        if (t && !t->IsDestroyed()) {
          // The sprite is made only once the image is known to be alive; otherwise it stays null
          // and the callback receives that.
          if (auto* img = target.Get()) {
            sprite = MakeSprite(t);
            img->sprite = sprite;
            // The sprite is set by plain assignment, so the rebuild of the image's geometry is
            // requested separately.
            img->SetVerticesDirty();
          }
        }
        // Runs last, since the move empties the local pointer; the image already holds its own
        // reference.
        if (cb) cb(std::move(sprite));
      },
      CacheOption::kCacheTemporary, std::move(request));
}

void WebRequestCachingExtensions::HTTPDownloadCache(std::vector<std::string> urls, BatchDoneCallback onDone,
                                                    BatchItemArrayCallback OnItemFinish, CacheOption cacheOption,
                                                    std::shared_ptr<HttpRequest> request, bool fastCheck) {
  // Stays empty when the caller gave no item callback. Wrapping an empty function would produce a
  // non-empty one that throws std::bad_function_call when called.
  BatchItemCallback item;
  if (OnItemFinish) {
    item = [OnItemFinish = std::move(OnItemFinish)](int32_t index, int32_t status) {
      // Position carries the meaning: index first, then status, so item 3 with status -1 arrives
      // as {3, -1}.
      OnItemFinish(std::vector<int32_t>{index, status});
    };
  }
  Run(CacheableDownloadHandler::BatchCache(std::move(urls), cacheOption, std::move(onDone), std::move(item),
                                           std::move(request), fastCheck),
      SharedHost());
}

void WebRequestCachingExtensions::HTTPDownloadBytes(const std::string& url, CacheOption cache, RequestHeaders headers,
                                                    BytesCallback cb, std::shared_ptr<HttpRequest> request) {
  // Passes the scene object, not the behaviour, so the shared host goes through the same activity
  // check and PickHost as a caller's own object.
  DownloadBytes(SharedHost()->GetSceneObject(), url, cache, std::move(headers), std::move(cb), std::move(request));
}

void WebRequestCachingExtensions::HTTPDownloadBytes(const std::string& url, CacheOption cache, BytesCallback cb,
                                                    std::shared_ptr<HttpRequest> request) {
  HTTPDownloadBytes(url, cache, RequestHeaders{}, std::move(cb), std::move(request));
}

void WebRequestCachingExtensions::HTTPPostJsonText(const std::string& url, const std::string& data,
                                                   RequestHeaders headers, TextCallback cb,
                                                   std::shared_ptr<HttpRequest> request) {
  PostJsonText(SharedHost()->GetSceneObject(), url, data, std::move(headers), std::move(cb), std::move(request));
}

void WebRequestCachingExtensions::HTTPPostJsonText(const std::string& url, const std::string& data, TextCallback cb,
                                                   std::shared_ptr<HttpRequest> request) {
  HTTPPostJsonText(url, data, RequestHeaders{}, std::move(cb), std::move(request));
}

// ---------------------------------------------------------------- from the cache only

void WebRequestCachingExtensions::CacheLoadTexture2D(const std::string& url, const TextureCallback& cb,
                                                     CacheOption cacheOption) {
  // Capturing by reference relies on the lookup being synchronous; if the lambda were kept for
  // later, the reference would dangle.
  CacheableDownloadHandler::GetCacheTexture2D(url, cacheOption, [&cb](std::shared_ptr<engine::Texture2D> t) {
    if (cb) cb(std::move(t));
  });
}

void WebRequestCachingExtensions::CacheLoadSprite(const std::string& url, const SpriteCallback& cb,
                                                  CacheOption cacheOption) {
  CacheableDownloadHandler::GetCacheTexture2D(url, cacheOption, [&](std::shared_ptr<engine::Texture2D> t) {
    // A null texture becomes a null sprite and is handed on without the warning that the HTTP
    // loads log.
    auto sprite = MakeSprite(t);
    if (sprite) sprite->SetName(url);
    if (cb) cb(std::move(sprite));
  });
}

// ---------------------------------------------------------------- hosted by a scene object

void WebRequestCachingExtensions::DownloadBytes(engine::SceneObject* host, const std::string& url, CacheOption cache,
                                                RequestHeaders headers, BytesCallback cb,
                                                std::shared_ptr<HttpRequest> request) {
  if (!Usable(host)) {
    engine::Log::Warning("object not active");
    // Runs before DownloadBytes returns, so callers must have their own state ready before the
    // call. The request is not used on this path.
    if (cb) cb(-1, nullptr, std::nullopt);
    return;
  }
  Run(CacheableDownloadHandler::GetBytes(url, cache, std::move(headers), std::move(cb), std::move(request)),
      PickHost(*host));
}

void WebRequestCachingExtensions::DownloadBytes(engine::SceneObject* host, const std::string& url, CacheOption cache,
                                                BytesCallback cb, std::shared_ptr<HttpRequest> request) {
  DownloadBytes(host, url, cache, RequestHeaders{}, std::move(cb), std::move(request));
}

void WebRequestCachingExtensions::PostJsonText(engine::SceneObject* host, const std::string& url,
                                               const std::string& data, RequestHeaders headers, TextCallback cb,
                                               std::shared_ptr<HttpRequest> request) {
  if (!Usable(host)) {
    engine::Log::Warning("object not active");
    // The text callback takes a plain string, so the missing body is an empty string here, where
    // DownloadBytes gives nullopt.
    if (cb) cb(-1, nullptr, std::string());
    return;
  }
  Run(CacheableDownloadHandler::PostJsonText(url, data, std::move(headers), std::move(cb), std::move(request)),
      PickHost(*host));
}

void WebRequestCachingExtensions::PostJsonText(engine::SceneObject* host, const std::string& url,
                                               const std::string& data, TextCallback cb,
                                               std::shared_ptr<HttpRequest> request) {
  PostJsonText(host, url, data, RequestHeaders{}, std::move(cb), std::move(request));
}

// ---------------------------------------------------------------- request methods

void WebRequestCachingExtensions::HTTPGet(const std::shared_ptr<HttpRequest>& request, const std::string& url,
                                          CacheOption cache, RequestHeaders headers, BytesCallback cb) {
  // The shared pointer is copied, so the caller keeps its own reference to the request while the
  // fetch holds another.
  HTTPDownloadBytes(url, cache, std::move(headers), std::move(cb), request);
}

void WebRequestCachingExtensions::HTTPGet(const std::shared_ptr<HttpRequest>& request, const std::string& url,
                                          CacheOption cache, BytesCallback cb) {
  HTTPDownloadBytes(url, cache, RequestHeaders{}, std::move(cb), request);
}

void WebRequestCachingExtensions::HTTPPost(const std::shared_ptr<HttpRequest>& request, const std::string& url,
                                           const std::string& data, RequestHeaders headers, TextCallback cb) {
  // Unlike HTTPGet, the post path takes no cache option at any step.
  HTTPPostJsonText(url, data, std::move(headers), std::move(cb), request);
}

void WebRequestCachingExtensions::HTTPPost(const std::shared_ptr<HttpRequest>& request, const std::string& url,
                                           const std::string& data, TextCallback cb) {
  HTTPPostJsonText(url, data, RequestHeaders{}, std::move(cb), request);
}

}  // namespace Vesperin
