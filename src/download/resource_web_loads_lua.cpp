// The network loads as methods of Vesperin.ResourceManager: rm:LoadNetworkImage(url, fn(code,
// texture)) and rm:LoadWebAssetbundle(url, fn(bundle)) (fn() without arguments after an error),
// rm:coLoadWebAssetbundle(url, fn) giving the routine value for a starter of the caller's choice.
// What reaches a callback belongs to the calling script's state.

#include <memory>
#include <optional>
#include <string>

#include "download/resource_web_loads.h"
#include "sched/lua_func.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/function.h"

namespace Vesperin {
namespace {

using script::Function;

void Keep(const Function& cb, std::shared_ptr<engine::Object> object) {
  if (!object) return;
  if (lua_State* L = cb.Ref().MainState()) script::engine_lua::Adopt(L, std::move(object));
}

ResourceWebLoads::BundleResult BundleTo(std::optional<Function> func) {
  if (!func || !*func) return {};
  return [fn = std::move(*func)](std::shared_ptr<engine::AssetBundle> bundle) {
    if (!bundle) {
      fn.Invoke();
      return;
    }
    Keep(fn, bundle);
    fn.Invoke(bundle);
  };
}

const script::Registrar kResourceWebLoadBindings([] {
  script::Bind<ResourceManager> b("Vesperin.ResourceManager");
  b.Method("LoadNetworkImage",
           [](ResourceManager&, const std::string& url, std::optional<Function> func) {
             ResourceWebLoads::LoadNetworkImage(
                 url, [fn = func.value_or(Function())](int32_t code, std::shared_ptr<engine::Texture2D> t) {
                   if (!fn) return;
                   Keep(fn, t);
                   fn.Invoke(code, t);
                 });
           })
      .Method("LoadWebAssetbundle",
              [](ResourceManager& rm, const std::string& url, std::optional<Function> func) {
                ResourceWebLoads::LoadWebAssetbundle(rm, url, BundleTo(std::move(func)));
              })
      .Method("coLoadWebAssetbundle", [](ResourceManager&, const std::string& url, std::optional<Function> func) {
        auto cb = BundleTo(std::move(func));
        return ScriptRoutine{[url, cb] { return ResourceWebLoads::coLoadWebAssetbundle(url, cb); }};
      });
  b.Params("LoadNetworkImage", {"url", "func: fun(code: integer, texture: Engine.Texture2D|nil)"})
      .Params("LoadWebAssetbundle", {"url", "func: fun(bundle: Engine.AssetBundle|nil)"})
      .Params("coLoadWebAssetbundle", {"url", "func: fun(bundle: Engine.AssetBundle|nil)"});
});

}  // namespace
}  // namespace Vesperin
