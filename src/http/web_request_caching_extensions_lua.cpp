// Script faces of the HTTP helpers: the statics of Vesperin.WebRequestCachingExtensions, the
// helper methods of Engine.HttpRequest (req:SetCacheable, req:HTTPGet...; the request itself is
// bound with the engine types), so:DownloadBytes / so:PostJsonText on Engine.SceneObject, and
// image:LoadImage(url, fn(sprite or nil)[, request]) on Engine.Image.
//
// Callbacks are Lua functions; arguments in brackets may be left out:
//   bytes    fn(code, headers, body)   headers: table or nil; body: string or nil
//   text     fn(code, headers, text)   text: a string, "" when there is none
//   texture  fn(texture or nil), sprite fn(sprite or nil), batch done fn(count),
//   batch item fn({index, status})     index counts the fetched URLs from 0; status 0 or -1
// Headers are given under the names the server sent; req:GetResponseHeader(name) looks a name
// up without regard to case.
//
// Ownership. Lua holds engine objects weakly, so something must own what reaches a script:
// requests made from Lua and textures or sprites given to a callback belong to the calling
// script's state. A request that a fetch sent is disposed and destroyed once its callback has
// run (read it inside the callback); one that was never sent (a batch's template, a fetch that
// could not start) stays usable.

#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/core/log.h"
#include "engine/http/http_request.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/scene_object.h"
#include "http/cacheable_download_handler.h"
#include "http/web_request_caching_extensions.h"
#include "sched/lua_func.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/lua_routine.h"
#include "script/function.h"

namespace Vesperin {

namespace {

using engine::HttpRequest;
using script::Function;
using Ext = WebRequestCachingExtensions;
using RequestPtr = std::shared_ptr<HttpRequest>;
using OptRequest = std::optional<RequestPtr>;
using HeaderTable = std::optional<std::map<std::string, std::string>>;

HeaderTable ToTable(const ResponseHeaders* headers) {
  if (!headers) return std::nullopt;
  return std::map<std::string, std::string>(headers->begin(), headers->end());
}

RequestPtr SharedOf(HttpRequest& request) { return std::static_pointer_cast<HttpRequest>(request.shared_from_this()); }

// Hands an engine object to the state of the callback that receives it.
void KeepFor(const Function& cb, std::shared_ptr<engine::Object> object) {
  if (!object) return;
  if (lua_State* L = cb.Ref().MainState()) script::engine_lua::Adopt(L, std::move(object));
}

// Runs when a callback is done with (however it ends): a request the fetch sent is let go.
class ReleaseSent {
 public:
  explicit ReleaseSent(const std::weak_ptr<HttpRequest>& request) : request_(request.lock()) {}
  ~ReleaseSent() {
    if (!request_ || !request_->IsSent() || request_->IsDestroyed()) return;
    request_->Dispose();
    request_->MarkDestroyed();
  }
  ReleaseSent(const ReleaseSent&) = delete;
  ReleaseSent& operator=(const ReleaseSent&) = delete;

 private:
  RequestPtr request_;
};

BytesCallback BytesTo(Function cb, const RequestPtr& request) {
  return [cb = std::move(cb), req = std::weak_ptr<HttpRequest>(request)](int32_t code, const ResponseHeaders* headers,
                                                                         std::optional<engine::Bytes> body) {
    ReleaseSent release(req);
    cb.Invoke(code, ToTable(headers), body);
  };
}

TextCallback TextTo(Function cb, const RequestPtr& request) {
  return [cb = std::move(cb), req = std::weak_ptr<HttpRequest>(request)](int32_t code, const ResponseHeaders* headers,
                                                                         const std::string& text) {
    ReleaseSent release(req);
    cb.Invoke(code, ToTable(headers), text);
  };
}

TextureCallback TextureTo(Function cb, const RequestPtr& request) {
  return [cb = std::move(cb), req = std::weak_ptr<HttpRequest>(request)](std::shared_ptr<engine::Texture2D> t) {
    ReleaseSent release(req);
    KeepFor(cb, t);
    cb.Invoke(t);
  };
}

SpriteCallback SpriteTo(Function cb, const RequestPtr& request) {
  return [cb = std::move(cb), req = std::weak_ptr<HttpRequest>(request)](std::shared_ptr<engine::Sprite> s) {
    ReleaseSent release(req);
    KeepFor(cb, s);
    cb.Invoke(s);
  };
}

// A batch's callbacks; a nil function gives none.
BatchDoneCallback BatchDoneTo(const Function& cb) {
  if (!cb) return {};
  return [cb](int32_t count) { cb.Invoke(count); };
}

BatchItemArrayCallback BatchItemTo(const Function& cb) {
  if (!cb) return {};
  return [cb](const std::vector<int32_t>& indexAndStatus) { cb.Invoke(indexAndStatus); };
}

// ---------------------------------------------------------------- Run

// Run(fnOrCoroutine, component): starts the Lua routine on the behaviour, as
// component:StartRoutine(fn) would; nil for the component logs "error" and starts nothing.
int RunFromLua(lua_State* L) {
  engine::Behaviour* component = lua_gettop(L) >= 2 ? script::Convert<engine::Behaviour*>::Get(L, 2) : nullptr;
  if (!component) {
    engine::Log::Error("error");
    lua_pushnil(L);
    return 1;
  }
  lua_insert(L, 1);  // the behaviour first, as a method call has it
  return script::engine_lua::StartRoutineFromLua(L);
}

std::string FunctionOrThread() { return "function|thread"; }
std::string BehaviourName() { return "Engine.Behaviour|nil"; }
std::string RoutineHandleName() { return "Engine.RoutineHandle|nil"; }

// ---------------------------------------------------------------- bindings

void BindExtensions() {
  script::Bind<Ext> b("Vesperin.WebRequestCachingExtensions");
  b.Static("HTTPLoadWebSprite",
           [](const std::string& url, Function cb, CacheOption cacheOption, OptRequest request) {
             RequestPtr r = request.value_or(nullptr);
             Ext::HTTPLoadWebSprite(url, SpriteTo(std::move(cb), r), cacheOption, r);
           })
      .Static("HTTPLoadWebTexture2D",
              [](const std::string& url, Function cb, CacheOption cacheOption, OptRequest request) {
                RequestPtr r = request.value_or(nullptr);
                Ext::HTTPLoadWebTexture2D(url, TextureTo(std::move(cb), r), cacheOption, r);
              })
      .Static("CacheLoadTexture2D",
              [](const std::string& url, Function cb, CacheOption cacheOption) {
                Ext::CacheLoadTexture2D(url, TextureTo(std::move(cb), nullptr), cacheOption);
              })
      .Static("CacheLoadSprite",
              [](const std::string& url, Function cb, CacheOption cacheOption) {
                Ext::CacheLoadSprite(url, SpriteTo(std::move(cb), nullptr), cacheOption);
              })
      .Static("HTTPDownloadCache",
              [](std::vector<std::string> urls, Function onDone, Function onItemFinish, CacheOption cacheOption,
                 OptRequest request, std::optional<bool> fastCheck) {
                Ext::HTTPDownloadCache(std::move(urls), BatchDoneTo(onDone), BatchItemTo(onItemFinish), cacheOption,
                                       request.value_or(nullptr), fastCheck.value_or(false));
              })
      // fastCheck right after the option, without a request.
      .Static("HTTPDownloadCache",
              [](std::vector<std::string> urls, Function onDone, Function onItemFinish, CacheOption cacheOption,
                 bool fastCheck) {
                Ext::HTTPDownloadCache(std::move(urls), BatchDoneTo(onDone), BatchItemTo(onItemFinish), cacheOption,
                                       nullptr, fastCheck);
              })
      .Static("HTTPDownloadBytes",
              [](const std::string& url, CacheOption cache, Function cb, OptRequest request) {
                RequestPtr r = request.value_or(nullptr);
                Ext::HTTPDownloadBytes(url, cache, BytesTo(std::move(cb), r), r);
              })
      .Static("HTTPDownloadBytes",
              [](const std::string& url, CacheOption cache, RequestHeaders headers, Function cb, OptRequest request) {
                RequestPtr r = request.value_or(nullptr);
                Ext::HTTPDownloadBytes(url, cache, std::move(headers), BytesTo(std::move(cb), r), r);
              })
      .Static("HTTPPostJsonText",
              [](const std::string& url, const std::string& data, Function cb, OptRequest request) {
                RequestPtr r = request.value_or(nullptr);
                Ext::HTTPPostJsonText(url, data, TextTo(std::move(cb), r), r);
              })
      .Static("HTTPPostJsonText", [](const std::string& url, const std::string& data, RequestHeaders headers,
                                     Function cb, OptRequest request) {
        RequestPtr r = request.value_or(nullptr);
        Ext::HTTPPostJsonText(url, data, std::move(headers), TextTo(std::move(cb), r), r);
      });
  script::Signature sig;
  sig.params = {&FunctionOrThread, &BehaviourName};
  sig.results = {&RoutineHandleName};
  script::AddRawStatic(b.Info(), "Run", &RunFromLua, 1, 2, std::move(sig));
  // Releases nothing: this class keeps no memory-resident cache.
  b.Static("OnLowMemory", &Ext::OnLowMemory);
  script::engine_lua::Prepare(b.Info());
}

// The helpers of this library as methods of the request (the request itself is an engine type).
void BindRequestHelpers() {
  script::Bind<HttpRequest> b("Engine.HttpRequest");
  b.Method("SetCacheable", [](HttpRequest& r, const std::string& url,
                              CacheOption option) { return Ext::SetCacheable(SharedOf(r), url, option); })
      .Method("GetContentLength", [](const HttpRequest& r) { return Ext::GetContentLength(r); })
      .Method("SkipSSLVerify", [](HttpRequest& r) { Ext::SkipSSLVerify(SharedOf(r)); })
      .Method("HTTPGet",
              [](HttpRequest& r, const std::string& url, CacheOption cache, Function cb) {
                RequestPtr self = SharedOf(r);
                Ext::HTTPGet(self, url, cache, BytesTo(std::move(cb), self));
              })
      .Method("HTTPGet",
              [](HttpRequest& r, const std::string& url, CacheOption cache, RequestHeaders headers, Function cb) {
                RequestPtr self = SharedOf(r);
                Ext::HTTPGet(self, url, cache, std::move(headers), BytesTo(std::move(cb), self));
              })
      .Method("HTTPPost",
              [](HttpRequest& r, const std::string& url, const std::string& data, Function cb) {
                RequestPtr self = SharedOf(r);
                Ext::HTTPPost(self, url, data, TextTo(std::move(cb), self));
              })
      .Method("HTTPPost",
              [](HttpRequest& r, const std::string& url, const std::string& data, RequestHeaders headers, Function cb) {
                RequestPtr self = SharedOf(r);
                Ext::HTTPPost(self, url, data, std::move(headers), TextTo(std::move(cb), self));
              });
  script::engine_lua::Prepare(b.Info());
}

void BindSceneObjectFetches() {
  script::Bind<engine::SceneObject> b("Engine.SceneObject");
  b.Method("DownloadBytes",
           [](engine::SceneObject& so, const std::string& url, CacheOption cache, Function cb, OptRequest request) {
             RequestPtr r = request.value_or(nullptr);
             Ext::DownloadBytes(&so, url, cache, BytesTo(std::move(cb), r), r);
           })
      .Method("DownloadBytes",
              [](engine::SceneObject& so, const std::string& url, CacheOption cache, RequestHeaders headers,
                 Function cb, OptRequest request) {
                RequestPtr r = request.value_or(nullptr);
                Ext::DownloadBytes(&so, url, cache, std::move(headers), BytesTo(std::move(cb), r), r);
              })
      .Method("PostJsonText",
              [](engine::SceneObject& so, const std::string& url, const std::string& data, Function cb,
                 OptRequest request) {
                RequestPtr r = request.value_or(nullptr);
                Ext::PostJsonText(&so, url, data, TextTo(std::move(cb), r), r);
              })
      .Method("PostJsonText", [](engine::SceneObject& so, const std::string& url, const std::string& data,
                                 RequestHeaders headers, Function cb, OptRequest request) {
        RequestPtr r = request.value_or(nullptr);
        Ext::PostJsonText(&so, url, data, std::move(headers), TextTo(std::move(cb), r), r);
      });
  script::engine_lua::Prepare(b.Info());
}

void BindImageLoads() {
  script::Bind<engine::ui::Image> b("Engine.Image");
  b.Method("LoadImage", [](engine::ui::Image& image, const std::string& url, std::optional<Function> cb,
                           OptRequest request) {
    RequestPtr r = request.value_or(nullptr);
    Function fn = cb.value_or(Function());
    SpriteCallback to;
    if (fn) to = SpriteTo(std::move(fn), r);
    Ext::LoadImage(&image, url, std::move(to), r);
  });
  b.Params("LoadImage", {"url", "cb: fun(sprite: Engine.Sprite|nil)|nil", "request: Engine.HttpRequest|nil"});
  script::engine_lua::Prepare(b.Info());
}

// The fetch routines of the cacheable handler as routine values (nothing is sent until a script
// starts one: LooperManager:RunRoutineOnMainThread, Vesperin.MainThread.executeRoutine,
// Vesperin.Utility.StartRoutine). Each start makes a fresh routine with the same callbacks.
template <class Make>
ScriptRoutine RoutineOf(Make make) {
  return ScriptRoutine{[make = std::move(make)] { return make(); }};
}

void BindFetchRoutines() {
  using H = CacheableDownloadHandler;
  script::Bind<H> b("Vesperin.CacheableDownloadHandler");
  b.Static("GetBytes",
           [](std::string url, CacheOption option, Function cb, OptRequest request) {
             RequestPtr r = request.value_or(nullptr);
             return RoutineOf([=] { return H::GetBytes(url, option, BytesTo(cb, r), r); });
           })
      .Static("GetBytes",
              [](std::string url, CacheOption option, RequestHeaders rheaders, Function cb, OptRequest request) {
                RequestPtr r = request.value_or(nullptr);
                return RoutineOf([=] { return H::GetBytes(url, option, rheaders, BytesTo(cb, r), r); });
              })
      .Static("GetText",
              [](std::string url, CacheOption option, Function cb, OptRequest request) {
                RequestPtr r = request.value_or(nullptr);
                return RoutineOf([=] { return H::GetText(url, option, TextTo(cb, r), r); });
              })
      .Static("GetTexture2D",
              [](std::string url, CacheOption option, Function cb, OptRequest request) {
                RequestPtr r = request.value_or(nullptr);
                return RoutineOf([=] {
                  return H::GetTexture2D(
                      url, option,
                      [cb, req = std::weak_ptr<HttpRequest>(r)](int32_t code, const ResponseHeaders* headers,
                                                                std::shared_ptr<engine::Texture2D> t) {
                        ReleaseSent release(req);
                        KeepFor(cb, t);
                        cb.Invoke(code, ToTable(headers), t);
                      },
                      r);
                });
              })
      .Static("GetAssetBundle",
              [](std::string url, CacheOption option, Function cb, OptRequest request) {
                RequestPtr r = request.value_or(nullptr);
                return RoutineOf([=] {
                  return H::GetAssetBundle(
                      url, option,
                      [cb, req = std::weak_ptr<HttpRequest>(r)](int32_t code, const ResponseHeaders* headers,
                                                                std::shared_ptr<engine::AssetBundle> ab,
                                                                const std::string& path) {
                        ReleaseSent release(req);
                        KeepFor(cb, ab);
                        cb.Invoke(code, ToTable(headers), ab, path);
                      },
                      r);
                });
              })
      .Static("PostJsonText",
              [](std::string url, std::string data, Function cb, OptRequest request) {
                RequestPtr r = request.value_or(nullptr);
                return RoutineOf([=] { return H::PostJsonText(url, data, TextTo(cb, r), r); });
              })
      .Static("PostJsonText",
              [](std::string url, std::string data, RequestHeaders rheaders, Function cb, OptRequest request) {
                RequestPtr r = request.value_or(nullptr);
                return RoutineOf([=] { return H::PostJsonText(url, data, rheaders, TextTo(cb, r), r); });
              })
      .Static("BatchCache", [](std::vector<std::string> urls, CacheOption option, Function onDone,
                               Function onItemFinished, OptRequest request, std::optional<bool> fastCheck) {
        RequestPtr r = request.value_or(nullptr);
        const bool fast = fastCheck.value_or(false);
        return RoutineOf([=] {
          BatchItemCallback item;
          if (onItemFinished) item = [onItemFinished](int32_t i, int32_t status) { onItemFinished.Invoke(i, status); };
          return H::BatchCache(urls, option, BatchDoneTo(onDone), item, r, fast);
        });
      });
  script::engine_lua::Prepare(b.Info());
}

script::Registrar reg([] {
  BindExtensions();
  BindRequestHelpers();
  BindSceneObjectFetches();
  BindImageLoads();
  BindFetchRoutines();
});

}  // namespace

}  // namespace Vesperin
