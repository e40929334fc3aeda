/*
 * Shows a cached login skin first and then refreshes it from the content server. OnStart launches
 * Refresh, which applies the cache entry if there is one and starts a download whose completion
 * callback leads to Finished. Both paths end in setupLoginScreen, which copies three sprites out
 * of a bundle into the scene's widgets. The check, the path, the download and the deletion must
 * all use the same URL and cache option, or they would address different entries.
 */
#include "download/login_screen_script.h"

#include <stdexcept>

#include "download/http_job.h"
#include "download/web_cache.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/field_asset_kind.h"
#include "engine/assets/scene_template.h"
#include "engine/core/log.h"
#include "engine/scene/application.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_file.h"
#include "util/named_values.h"

namespace Vesperin {

namespace {

constexpr CacheOption kTemp = CacheOption::kCacheTemporary;

const engine::ClassRegistration kLoginScreenClass = engine::Describe<LoginScreenScript>("Vesperin.LoginScreenScript")
                                                        .Field("CDN", &LoginScreenScript::CDN)
                                                        .Field("BGSpriteRenderer", &LoginScreenScript::BGSpriteRenderer)
                                                        .Field("progressBG", &LoginScreenScript::progressBG)
                                                        .Field("progressFill", &LoginScreenScript::progressFill);

// One template serves both the sprite renderer and the images: the dirty call is compiled in only
// for types that have SetVerticesDirty. A target that no longer resolves is skipped.
template <class T>
void SetSprite(const engine::Handle<T>& target, const std::shared_ptr<engine::Sprite>& sprite) {
  if (T* t = target.Get()) {
    t->sprite = sprite;
    if constexpr (requires { t->SetVerticesDirty(); }) t->SetVerticesDirty();
  }
}

}  // namespace

// CDN is joined without a separator, so it has to bring its own trailing slash.
std::string LoginScreenScript::updateUrl() const {
  const std::string p = engine::Application::PlatformName();
  const bool ios = p == "IPhonePlayer" || p == "iOS";
  return CDN + (ios ? "assets/defer_res_ios/login_screen/latest.dat" : "assets/defer_res/login_screen/latest.dat");
}

void LoginScreenScript::OnStart() { StartRoutine(Refresh()); }

engine::Routine LoginScreenScript::Refresh() {
  co_await engine::WaitFrame();
  const std::string url = updateUrl();
  if (WebCache::IsCached(url, kTemp)) setupLoginScreen(WebCache::GetCachePath(url, kTemp));
  // The callback holds a handle instead of this, because the component may be destroyed while the
  // download runs; Get then yields null and the result is dropped.
  engine::Handle<LoginScreenScript> self(this);
  job_ = WebCache::DownloadBytes(
      url, kTemp, std::nullopt,
      [self](int32_t code) {
        if (auto* s = self.Get()) s->Finished(code);
      },
      3);
}

// Codes other than 404 and 200 do nothing, so after a 304 the skin applied by Refresh stays on
// screen.
void LoginScreenScript::Finished(int32_t code) {
  const std::string url = updateUrl();
  if (code == 404) {
    try {
      // A failed deletion is only logged, since the screen itself does not depend on it.
      WebCache::DeleteCache(url, kTemp);
    } catch (const std::exception& e) {
      engine::Log::Info(std::string("LoginScreenScript: ") + e.what());
    }
  } else if (code == 200) {
    setupLoginScreen(WebCache::GetCachePath(url, kTemp));
  }
}

void LoginScreenScript::setupLoginScreen(const std::string& path) {
  std::shared_ptr<engine::AssetBundle> bundle;
  try {
    bundle = engine::AssetBundle::LoadFromFile(path);
    if (!bundle) throw std::runtime_error("the skin bundle " + path + " does not load");
    const auto assets = bundle->LoadAllAssets();
    if (!assets.empty()) {
      const auto tmpl = std::dynamic_pointer_cast<engine::SceneTemplate>(assets.front());
      if (!tmpl) throw std::runtime_error("the first asset of " + path + " is not a template");
      // The template's sprites are the bundle's own.
      const engine::AssetResolver own = [&bundle](const std::string& name, engine::FieldKind kind) {
        return bundle->Contains(name) ? bundle->LoadAsset(name, engine::AssetKindForField(kind)) : nullptr;
      };
      engine::SceneObject* instance = engine::InstantiateTemplate(tmpl->Definition(), nullptr, path, own);
      // The template is instantiated only to read its VarVars; the order of the sprites there
      // decides which widget gets which, and the instance is destroyed afterwards.
      if (auto* vars = instance->GetComponent<VarVars>(); vars && vars->Sprites.size() == 3) {
        SetSprite(BGSpriteRenderer, vars->Sprites[0]);
        SetSprite(progressBG, vars->Sprites[1]);
        SetSprite(progressFill, vars->Sprites[2]);
      }
      engine::Destroy(instance);
    }
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("LoginScreenScript setupLoginScreen: ") + e.what());
  }
  // The sprites taken from the bundle stay in use.
  if (bundle) bundle->Unload(false);
}

}  // namespace Vesperin
