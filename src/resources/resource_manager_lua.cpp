// Vesperin.ResourceManager for scripts (the host publishes the manager as the global
// `ResourceManager`). The bundles and assets its loads hand out are engine types, bound with the
// others in script/engine. Asset kinds are named by strings ("Sprite" or "Engine.Sprite"; nil for
// any object).
//
// The C++ operations on the shared index are static; scripts reach each one both ways, as a
// static on the class (Vesperin.ResourceManager.LoadSprite(path, fn)) and as a method of the
// manager (ResourceManager:LoadSprite(path, fn)). Callbacks are Lua functions and may
// be nil or left out. A typed load calls its function once, before it returns, with the object or
// nil; the search-file operations call theirs with a result code.
//
// What the index and the built-in resources hand out stays owned there;
// the sprite LoadLoaclSprite makes has no other owner, so it is handed to the calling script's
// state (like assets a script creates: it lives until Engine.Object.Destroy or the state closes).

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/font_asset.h"
#include "engine/assets/scene_template.h"
#include "engine/assets/sprite_atlas.h"
#include "engine/assets/texture.h"
#include "resources/resource_manager.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/engine_types.h"
#include "script/opaque.h"

namespace Vesperin {

namespace {

using RM = ResourceManager;

template <class T>
RM::Callback<T> Optional(std::optional<RM::Callback<T>> f) {
  return f ? std::move(*f) : RM::Callback<T>{};
}
template <class F>
F OptionalFn(std::optional<F> f) {
  return f ? std::move(*f) : F{};
}

// Registers a callable of the shared index twice: as a static, and as a method whose object is
// ignored (the manager global is an instance).
template <class F, class R, class... A>
void AsMethod(script::Bind<RM>& b, const std::string& name, F f, R (F::*)(A...) const) {
  b.Method(name, [f](RM&, A... a) -> R { return f(std::forward<A>(a)...); });
}
template <class F>
void Both(script::Bind<RM>& b, const std::string& name, F f) {
  b.Static(name, f);
  AsMethod(b, name, f, &F::operator());
}
template <class R, class... A>
void Both(script::Bind<RM>& b, const std::string& name, R (*f)(A...)) {
  Both(b, name, [f](A... a) -> R { return f(std::forward<A>(a)...); });
}

// Calls fn(std::type_identity<T>{}) for the C++ type of an asset kind.
template <class Fn>
void WithKind(engine::AssetKind kind, Fn&& fn) {
  using K = engine::AssetKind;
  switch (kind) {
    case K::Object: return fn(std::type_identity<engine::Object>{});
    case K::TextAsset: return fn(std::type_identity<engine::TextAsset>{});
    case K::Texture: return fn(std::type_identity<engine::Texture>{});
    case K::Texture2D: return fn(std::type_identity<engine::Texture2D>{});
    case K::Texture3D: return fn(std::type_identity<engine::Texture3D>{});
    case K::Sprite: return fn(std::type_identity<engine::Sprite>{});
    case K::SpriteAtlas: return fn(std::type_identity<engine::SpriteAtlas>{});
    case K::AudioClip: return fn(std::type_identity<engine::AudioClip>{});
    case K::Material: return fn(std::type_identity<engine::Material>{});
    case K::AnimationClip: return fn(std::type_identity<engine::AnimationClip>{});
    case K::SceneTemplate: return fn(std::type_identity<engine::SceneTemplate>{});
    case K::FontAsset: return fn(std::type_identity<engine::FontAsset>{});
  }
}

using ObjectFn = std::optional<RM::Callback<engine::Object>>;

// The generic loads by kind name: path, kind, func(object or nil).
enum class Generic { LoadObject, AssetBundleLoad, LoadAssetAsync, LoadResources };

void RunGeneric(Generic which, const std::string& path, const std::optional<std::string>& kindName, ObjectFn func) {
  const engine::AssetKind kind = script::AssetKindFromName(kindName);
  RM::Callback<engine::Object> out = Optional<engine::Object>(std::move(func));
  WithKind(kind, [&]<class T>(std::type_identity<T>) {
    RM::Callback<T> cb;
    if (out) cb = [out](std::shared_ptr<T> obj) { out(std::move(obj)); };
    switch (which) {
      case Generic::LoadObject: RM::LoadObject<T>(path, std::move(cb)); break;
      case Generic::AssetBundleLoad: RM::AssetBundleLoad<T>(path, std::move(cb)); break;
      case Generic::LoadAssetAsync: RM::LoadAssetAsync<T>(path, std::move(cb)); break;
      case Generic::LoadResources: RM::LoadResources<T>(path, std::move(cb)); break;
    }
  });
}

template <class T>
void BindTypedLoad(script::Bind<RM>& b, const std::string& name, void (*load)(const std::string&, RM::Callback<T>)) {
  Both(b, name, [load](const std::string& path, std::optional<RM::Callback<T>> func) {
    load(path, Optional<T>(std::move(func)));
  });
}

// The callback of LoadLoaclSprite: the sprite goes to the script's state first; a failure calls
// the function without arguments.
RM::Callback<engine::Sprite> ToScript(std::optional<script::Function> func) {
  if (!func || !*func) return {};
  return [fn = std::move(*func)](std::shared_ptr<engine::Sprite> sprite) {
    if (!sprite) {
      fn.Invoke();
      return;
    }
    if (lua_State* L = fn.Ref().MainState()) script::engine_lua::Adopt(L, sprite);
    fn.Invoke(sprite);
  };
}

void BindAssetCache() {
  script::Bind<AssetCache>("Vesperin.AssetCache")
      .Property("isAlive", [](const AssetCache& c) { return c.isAlive; })
      .Property("prefix", [](const AssetCache& c) { return c.prefix; })
      .Property("fullname", [](const AssetCache& c) { return c.fullname; })
      .Property("go", [](const AssetCache& c) { return c.go; })
      .Property("assetBundle", [](const AssetCache& c) { return c.assetBundle; });
}

void BindResourceManager() {
  script::Bind<RM> b("Vesperin.ResourceManager");
  b.Extends<IManager>()
      .Field("IsReady", &RM::IsReady)
      .Field("exts", &RM::exts)
      .StaticProperty("kOk", [] { return RM::kOk; })
      .StaticProperty("kNotExist", [] { return RM::kNotExist; })
      .StaticProperty("kAlreadyLoaded", [] { return RM::kAlreadyLoaded; })
      .StaticProperty("kNotBundle", [] { return RM::kNotBundle; })
      .StaticProperty("kException", [] { return RM::kException; })
      // Read-only views of the shared state, copied at each read; the install lock is opaque.
      .StaticProperty("loadedAssetBundles", [] { return RM::LoadedBundles(); })
      .StaticProperty("cache", [] { return RM::Index(); })
      .StaticProperty("m", [] { return script::MakeOpaque("lock"); });

  // Search files.
  Both(b, "AddSearchFileSync", [](const std::string& file, std::optional<RM::ResultCallback> cb) {
    RM::AddSearchFileSync(file, OptionalFn(std::move(cb)));
  });
  Both(b, "AddSearchFile",
       [](const std::string& file, std::optional<RM::ResultCallback> cb, std::optional<RM::Progress> onProgress) {
         RM::AddSearchFile(file, OptionalFn(std::move(cb)), OptionalFn(std::move(onProgress)));
       });
  Both(b, "GetLoadedBundle", &RM::GetLoadedBundle);
  Both(b, "UnloadBundleResoruce", [](const std::string& key, std::optional<bool> unloadAllObjects) {
    RM::UnloadBundleResoruce(key, unloadAllObjects.value_or(false));
  });
  Both(b, "UnloadAll", [](std::optional<bool> unloadAllObjects) { RM::UnloadAll(unloadAllObjects.value_or(false)); });
  Both(b, "SearchFiles", &RM::SearchFiles);
  Both(b, "Index", [] { return RM::Index(); });
  Both(b, "loadBuiltint", &RM::loadBuiltint);

  // Typed loads.
  BindTypedLoad<engine::Texture>(b, "LoadTexture", &RM::LoadTexture);
  BindTypedLoad<engine::Texture2D>(b, "LoadTexture2D", &RM::LoadTexture2D);
  BindTypedLoad<engine::Texture3D>(b, "LoadTexture3D", &RM::LoadTexture3D);
  BindTypedLoad<engine::Sprite>(b, "LoadSprite", &RM::LoadSprite);
  BindTypedLoad<engine::AudioClip>(b, "LoadAudioClip", &RM::LoadAudioClip);
  BindTypedLoad<engine::Object>(
      b, "LoadObject", static_cast<void (*)(const std::string&, RM::Callback<engine::Object>)>(&RM::LoadObject));
  BindTypedLoad<engine::Material>(b, "LoadMaterial", &RM::LoadMaterial);
  BindTypedLoad<engine::AnimationClip>(b, "LoadAnimationClip", &RM::LoadAnimationClip);
  BindTypedLoad<engine::TextAsset>(b, "LoadTextAsset", &RM::LoadTextAsset);
  BindTypedLoad<engine::SpriteAtlas>(b, "LoadSpriteAtlas", &RM::LoadSpriteAtlas);

  // Generic loads with the kind named: (path, kind, func). LoadObject with three arguments is this
  // form; with two it is the typed load above.
  Both(b, "LoadObject", [](const std::string& path, const std::optional<std::string>& kind, ObjectFn func) {
    RunGeneric(Generic::LoadObject, path, kind, std::move(func));
  });
  Both(b, "AssetBundleLoad", [](const std::string& path, const std::optional<std::string>& kind, ObjectFn func) {
    RunGeneric(Generic::AssetBundleLoad, path, kind, std::move(func));
  });
  Both(b, "LoadAssetAsync", [](const std::string& path, const std::optional<std::string>& kind, ObjectFn func) {
    RunGeneric(Generic::LoadAssetAsync, path, kind, std::move(func));
  });
  Both(b, "LoadResources", [](const std::string& fullpath, const std::optional<std::string>& kind, ObjectFn func) {
    RunGeneric(Generic::LoadResources, fullpath, kind, std::move(func));
  });
  Both(b, "EditorLoad", [](const std::string& path, const std::optional<std::string>& kind) {
    script::AssetKindFromName(kind);  // a bad name is still an error
    return RM::EditorLoad<engine::Object>(path);
  });

  // Keys.
  Both(b, "MakeKey", &RM::MakeKey);
  Both(b, "KeyOfAssetName", &RM::KeyOfAssetName);
  Both(b, "FileUri", &RM::FileUri);

  // Direct loads (this component runs the routine).
  b.Method("LoadLoaclSprite", [](RM& rm, const std::string& path, std::optional<script::Function> func) {
    rm.LoadLoaclSprite(path, ToScript(std::move(func)));
  });
  b.Method("LoadLoaclSpriteStart", [](RM& rm, const std::string& path, std::optional<script::Function> func) {
    return rm.StartRoutine(rm.LoadLoaclSpriteStart(path, ToScript(std::move(func))));
  });

  // Names and callback types for the editor stubs.
  b.Params("AddSearchFileSync", {"file", "cb: fun(code: integer)"})
      .Params("AddSearchFile", {"file", "cb: fun(code: integer)", "onProgress: fun(progress: number)"})
      .Params("GetLoadedBundle", {"name"})
      .Params("UnloadBundleResoruce", {"key", "unloadAllObjects"})
      .Params("UnloadAll", {"unloadAllObjects"})
      .Params("MakeKey", {"path"})
      .Params("KeyOfAssetName", {"assetName"})
      .Params("FileUri", {"path"})
      .Params("LoadLoaclSprite", {"path", "func: fun(sprite: Engine.Sprite|nil)"})
      .Params("LoadLoaclSpriteStart", {"path", "func: fun(sprite: Engine.Sprite|nil)"})
      .Params("EditorLoad", {"path", "kind"});
  for (const char* generic : {"LoadObject", "AssetBundleLoad", "LoadAssetAsync"})
    b.Params(generic, {"path", "kind", "func: fun(asset: Engine.Object|nil)"});
  b.Params("LoadResources", {"fullpath", "kind", "func: fun(asset: Engine.Object|nil)"});
  for (const char* typed : {"LoadTexture", "LoadTexture2D", "LoadTexture3D", "LoadSprite", "LoadAudioClip",
                            "LoadObject", "LoadMaterial", "LoadAnimationClip", "LoadTextAsset", "LoadSpriteAtlas"})
    b.Params(typed, {"path", "func"});
}

const script::Registrar kResourceManagerBindings([] {
  BindAssetCache();
  BindResourceManager();
});

}  // namespace
}  // namespace Vesperin
