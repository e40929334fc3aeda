// Script face of Vesperin.Extendsion. Byte arrays are Lua strings; the scene-object operations
// are statics taking the object first (Vesperin.Extendsion.IsActive(so)) and take a destroyed
// object as missing. Format takes its arguments separately or as one table.
//
// ToJson writes a Lua value: nil, booleans, numbers (whole numbers as integers) and strings as
// themselves; a table whose keys are exactly 1..n as an array, any other table as an object with
// its keys as text, in sorted order so the same table always gives the same text (an empty table
// is {}); the engine value types (vectors, quaternions, colours, rectangles) as objects of their
// fields. Functions, coroutines and other host objects cannot be written and raise an error, as
// does nesting deeper than 128 levels (which is also where a table containing itself stops).

#include <lua.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/data/json.h"
#include "engine/math/color.h"
#include "engine/math/quaternion.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "engine/scene/scene_object.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/json_convert.h"
#include "util/extendsion.h"
#include "util/util_lua.h"

namespace Vesperin {
namespace {

using engine::Handle;
using engine::Json;
using engine::SceneObject;

// Text has no raw bytes: Json.Bytes values are written as Base64 strings, as the engine writes
// byte arrays in JSON elsewhere.
void BytesAsBase64(engine::Json& j, size_t depth = 0) {
  if (j.is_binary()) {
    j = engine::EncodeBytes(j.get_binary());
  } else if ((j.is_array() || j.is_object()) && depth <= engine::kDefaultJsonMaxDepth) {
    for (auto& item : j.items()) BytesAsBase64(item.value(), depth + 1);
  }
}

// The mapping shared with every other Lua-to-JSON conversion of the host (json_convert.h).
int ToJsonFromLua(lua_State* L) {
  engine::Json value;
  try {
    value = script::ToJsonValue(L, 1);
  } catch (const engine::JsonError& e) {
    throw engine::JsonError(std::string("ToJson: ") + e.what());
  }
  BytesAsBase64(value);
  const std::string text = Extendsion::ToJson(value);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// Present but destroyed: a Lua value holding an engine object the engine has destroyed (or whose
// memory is already gone), which a handle conversion could no longer tell from nil.
int IsDestroyedFromLua(lua_State* L) {
  lua_pushboolean(L, !lua_isnoneornil(L, 1) && script::IsNullObject(L, 1));
  return 1;
}

std::string AnyName() { return "any"; }
std::string SceneObjectName() { return "Engine.SceneObject|nil"; }
std::string BooleanName() { return "boolean"; }
std::string StringName() { return "string"; }

std::optional<std::string> Decode(std::optional<std::string_view> bytes) {
  if (!bytes) return std::nullopt;
  return Extendsion::ToUTF8String(engine::AsSpan(*bytes));
}

void BindExtendsion() {
  script::Bind<Extendsion> ext("Vesperin.Extendsion");
  ext.Static("ToUTF8String", &Decode)
      .Static("GetUTF8Bytes", [](std::string_view str) { return Extendsion::GetUTF8Bytes(str); })
      .Static("ToDefaultString",
              [](std::optional<std::string_view> bytes) -> std::optional<std::string> {
                if (!bytes) return std::nullopt;
                return Extendsion::ToDefaultString(engine::AsSpan(*bytes));
              })
      .Static("GetDefaultBytes",
              [](std::optional<std::string_view> bytes) -> std::optional<std::string> {
                if (!bytes) return std::nullopt;
                return Extendsion::GetDefaultBytes(engine::AsSpan(*bytes));
              })
      .Static("ToHexString",
              [](std::optional<std::string_view> data) -> std::optional<std::string> {
                if (!data) return std::nullopt;
                return Extendsion::ToHexString(engine::AsSpan(*data));
              })
      .Static("FromHexString",
              [](std::optional<std::string_view> str) -> std::optional<engine::Bytes> {
                if (!str) return std::nullopt;
                return Extendsion::FromHexString(*str);
              })
      .Static("ToByteSize", [](int64_t val) { return Extendsion::ToByteSize(val); })
      .Static("RemoveSuffix",
              [](std::string_view s, std::string_view suffix) { return Extendsion::RemoveSuffix(s, suffix); })
      .Static("Format", [](std::string_view fmt,
                           script::Variadic<engine::FormatArg> args) { return Extendsion::Format(fmt, args); })
      .Static("ToInt", [](std::string_view val) { return Extendsion::ToInt(val); })
      .Static("RandomString", [](int length) { return Extendsion::RandomString(length); })
      .Static("RandomString",
              [](int length, std::string_view chars) { return Extendsion::RandomString(length, chars); })
      .Static("RandomInt", &Extendsion::RandomInt)
      .Static("IsActive", [](Handle<SceneObject> so) { return Extendsion::IsActive(so.Get()); })
      .Static("SetActiveAllChild", [](Handle<SceneObject> so, bool b) { Extendsion::SetActiveAllChild(so.Get(), b); })
      .Static("DestroyAllChild", [](Handle<SceneObject> so) { Extendsion::DestroyAllChild(so.Get()); });

  script::Signature sig;
  sig.params = {&AnyName};
  sig.results = {&StringName};
  script::AddRawStatic(ext.Info(), "ToJson", &ToJsonFromLua, 0, 1, std::move(sig));
  script::Signature destroyed;
  destroyed.params = {&SceneObjectName};
  destroyed.results = {&BooleanName};
  script::AddRawStatic(ext.Info(), "IsDestroyed", &IsDestroyedFromLua, 0, 1, std::move(destroyed));
  script::engine_lua::Prepare(ext.Info());
}

const script::Registrar kExtendsionBindings([] { BindExtendsion(); });

}  // namespace
}  // namespace Vesperin
