// Script face of Vesperin.Utility and Vesperin.Utility.Folders. Callbacks are Lua functions;
// byte arrays are Lua strings; lists of objects take separate arguments or one table.
//
// What a script waits for with Yield is told by the Lua value: nil waits one frame, a number that
// many seconds of game time, a function until it returns true (checked once per frame from the
// next frame on), an engine asynchronous operation until it is done. StartRoutine takes what
// Behaviour:StartRoutine takes (a function or coroutine and its arguments; a yielded number waits
// seconds) or the value of LooperManager.WaitForFrames, and runs it on the shared routine host.
// Sprites and textures made here belong to the calling script, as those made by Engine types do.

#include <lua.hpp>

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/core/async_operation.h"
#include "engine/core/bytes.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/routine.h"
#include "engine/scene/scene_object.h"
#include "sched/lua_func.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/lua_routine.h"
#include "script/function.h"
#include "script/value.h"
#include "util/dummy_component.h"
#include "util/util_lua.h"
#include "util/utility.h"

namespace Vesperin {
namespace {

using engine::Handle;
using engine::Sprite;
using engine::Texture;
using engine::Texture2D;
using script::engine_lua::Created;

using Callback = std::function<void()>;

// A callback that may be left out.
Callback Opt(std::optional<Callback> cb) { return cb ? std::move(*cb) : Callback{}; }

// Resumes from the next frame on, once per frame, until `until` says so; a Lua error in it ends
// the routine (logged by the engine) without calling `cb`.
engine::Routine WaitUntilThen(script::Function until, Callback cb) {
  do {
    co_await engine::WaitFrame();
  } while (!until.Invoke<bool>());
  if (cb) cb();
}

engine::RoutineHandle YieldFromLua(const script::Value& y, Callback cb) {
  switch (y.GetType()) {
    case script::Value::Type::Nil: return Utility::Yield(engine::WaitFrame(), std::move(cb));
    case script::Value::Type::Number: return Utility::Yield(engine::WaitSeconds(y.AsNumber()), std::move(cb));
    case script::Value::Type::Reference:
      if (y.ReferenceType() == LUA_TFUNCTION)
        return Utility::StartRoutine(WaitUntilThen(y.As<script::Function>(), std::move(cb)));
      // Only once some library binds the operation type can a script hold one.
      if (y.ReferenceType() == LUA_TUSERDATA && script::ClassSlot<engine::AsyncOperation>()) {
        if (auto op = y.As<std::shared_ptr<engine::AsyncOperation>>())
          return Utility::Yield(std::move(op), std::move(cb));
      }
      break;
    default: break;
  }
  throw script::ArgError(1, "nil, number, function or asynchronous operation", "another value");
}

// Utility.StartRoutine(fnOrCoroutine, ...) or Utility.StartRoutine(LooperManager.WaitForFrames(...)).
int StartRoutineFromLua(lua_State* L) {
  const int t = lua_type(L, 1);
  if (t == LUA_TUSERDATA) {
    auto make = LuaFunc::ToRoutine(script::Value::FromStack(L, 1));
    if (!make) throw script::ArgError(1, "function or coroutine", script::detail::TypeOf(L, 1));
    script::Convert<engine::RoutineHandle>::Push(L, Utility::StartRoutine(make()));
    return 1;
  }
  if (t != LUA_TFUNCTION && t != LUA_TTHREAD)
    throw script::ArgError(1, "function or coroutine", script::detail::TypeOf(L, 1));
  DummyComponent* host = Utility::getSharedInstance();
  if (!host) throw std::runtime_error("the shared routine host could not be made");
  // The engine's Lua routine starter takes the behaviour first; it is taken off again afterwards
  // so only the handle is left as the result.
  script::Convert<DummyComponent*>::Push(L, host);
  lua_insert(L, 1);
  const int n = script::engine_lua::StartRoutineFromLua(L);
  lua_remove(L, 1);
  return n;
}

std::string AnyName() { return "any"; }
std::string RoutineBodyName() { return "function|thread"; }
std::string HandleName() { return "Engine.RoutineHandle"; }

void BindUtility() {
  script::Bind<Utility::Folders> f("Vesperin.Utility.Folders");
  f.Constructor<>()
      .Constructor<std::string, std::string>()
      .Field("Source", &Utility::Folders::Source)
      .Field("Target", &Utility::Folders::Target);
  script::engine_lua::Prepare(f.Info());

  script::Bind<Utility> util("Vesperin.Utility");
  util.StaticField("SharedUtilityObject", &Utility::SharedUtilityObject)
      // sprites and textures
      .Static("TextureToSprite",
              [](const std::shared_ptr<Texture2D>& t) { return Created(Utility::TextureToSprite(t)); })
      .Static("TextureToSprite", [](const std::shared_ptr<Texture>& t) { return Created(Utility::TextureToSprite(t)); })
      .Static("ToSprite", [](const std::shared_ptr<Texture2D>& t) { return Created(Utility::ToSprite(t)); })
      .Static("ToSprite", [](const std::shared_ptr<Texture>& t) { return Created(Utility::ToSprite(t)); })
      .Static("ScaleTexture2D",
              [](const std::shared_ptr<Texture2D>& source, int targetWidth, int targetHeight) {
                return Created(Utility::ScaleTexture2D(source, targetWidth, targetHeight));
              })
      .Static("ScaleSprite",
              [](const std::shared_ptr<Sprite>& sprite, int targetWidth, int targetHeight) {
                return Created(Utility::ScaleSprite(sprite, targetWidth, targetHeight));
              })
      // scene objects; a destroyed object is taken as missing, like nil
      .Static("FindSceneObject", [](std::string_view search) { return Utility::FindSceneObject(search); })
      .Static("Destroy", [](Handle<engine::Object> obj) { Utility::Destroy(obj.Get()); })
      .Static("Destroy", [](Handle<engine::Object> obj, double t) { Utility::Destroy(obj.Get(), t); })
      .Static("DestroyImmediate", [](Handle<engine::Object> obj) { Utility::DestroyImmediate(obj.Get()); })
      .Static("DestroyImmediate",
              [](Handle<engine::Object> obj, bool allowDestroyingAssets) {
                Utility::DestroyImmediate(obj.Get(), allowDestroyingAssets);
              })
      .Static("Clear",
              [](Handle<engine::SceneObject> go) {
                Utility::Clear(go.Get());
                return go;
              })
      .Static("AddBeforeDestroyHook",
              [](std::function<void(engine::Object*)> hook) { return Utility::AddBeforeDestroyHook(std::move(hook)); })
      .Static("RemoveBeforeDestroyHook", &Utility::RemoveBeforeDestroyHook)
      // clipboard
      .Static("PasteBoardWrite", [](std::string_view str) { Utility::PasteBoardWrite(str); })
      .Static("PasteBoardRead", &Utility::PasteBoardRead)
      // frame-stepped helpers
      .Static("getSharedInstance", &Utility::getSharedInstance)
      .Static("Yield", [](script::Value y, std::optional<Callback> cb) { return YieldFromLua(y, Opt(std::move(cb))); })
      .Static("DelayAction",
              [](Handle<engine::Behaviour> component, double sec, std::optional<Callback> cb) {
                return Utility::DelayAction(component.Get(), sec, Opt(std::move(cb)));
              })
      .Static("StartEditorRoutine",
              [](Callback update, Callback end) { Utility::StartEditorRoutine(std::move(update), std::move(end)); })
      .Static("AsyncAction",
              [](Callback allDone, script::Variadic<Callback> actions) {
                Utility::AsyncAction(std::move(allDone), std::move(actions));
              })
      // digests
      .Static("StringMD5", [](std::string_view str) { return Utility::StringMD5(str); })
      .Static("ByteMD5", [](std::string_view data) { return Utility::ByteMD5(engine::AsSpan(data)); })
      .Static("FileMD5", &Utility::FileMD5)
      // files
      .Static("CopyDirectory",
              [](const std::string& source, const std::string& target,
                 std::optional<std::vector<std::string>> ignoreFileExt) {
                return Utility::CopyDirectory(source, target, ignoreFileExt.value_or(std::vector<std::string>{}));
              })
      .Static("CopyFromStreaming",
              [](const std::string& fileName, const std::string& des, std::optional<std::function<void(bool)>> cb) {
                return Utility::CopyFromStreaming(fileName, des, cb ? std::move(*cb) : nullptr);
              })
      .Static("FileDelete", &Utility::FileDelete)
      // strings and logging
      .Static("Truncate", [](std::string_view value, int maxChars) { return Utility::Truncate(value, maxChars); })
      .Static("ToString", [](const engine::FormatArg& obj) { return Utility::ToString(obj); })
      .Static("ToStringTruncate",
              [](const engine::FormatArg& obj, int maxChars) { return Utility::ToStringTruncate(obj, maxChars); })
      .Static("ToStringsTruncate",
              [](int maxChars, script::Variadic<engine::FormatArg> objs) {
                return Utility::ToStringsTruncate(maxChars, objs);
              })
      .Static("LogObjectsTruncate",
              [](int type, int maxChars, script::Variadic<engine::FormatArg> objs) {
                Utility::LogObjectsTruncate(type, maxChars, objs);
              })
      .Static("StartsWith", [](const std::vector<std::string>& strings,
                               std::string_view prefix) { return Utility::StartsWith(strings, prefix); })
      .Static("EndsWith", [](const std::vector<std::string>& strings,
                             std::string_view suffix) { return Utility::EndsWith(strings, suffix); })
      .Static("Replace", [](const std::vector<std::string>& strings, std::string_view a,
                            std::string_view b) { return Utility::Replace(strings, a, b); })
      .Static("Sort", [](std::vector<std::string> strings) { return Utility::Sort(std::move(strings)); });

  script::Signature sig;
  sig.params = {&RoutineBodyName, &AnyName};
  sig.variadic = true;
  sig.results = {&HandleName};
  script::AddRawStatic(util.Info(), "StartRoutine", &StartRoutineFromLua, 1, INT_MAX, std::move(sig));
  script::engine_lua::Prepare(util.Info());
}

const script::Registrar kUtilityBindings([] { BindUtility(); });

}  // namespace
}  // namespace Vesperin
