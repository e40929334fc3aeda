#pragma once
// The engine types offered to the scripts under `Engine` (Engine.SceneObject, Engine.Vector3,
// Engine.Time...). The classes register themselves through the binding layer when the library is
// linked; what needs a Lua state of its own (the operators of the value types, the records of the
// objects a script created, the log and application handlers a script added) is set up per state by
// Install, which every engine binding also runs on first use, so a state that skipped Install still
// works once it has touched an engine type.

#include <lua.hpp>

#include <optional>
#include <string>
#include <vector>

#include "engine/assets/asset_kind.h"
#include "engine/scene/component.h"
#include "script/convert.h"
#include "script/engine/value_types.h"
#include "script/environment.h"

namespace script {

class EngineTypes {
 public:
  // Idempotent; cheap after the first call on a state.
  static void Install(Environment& env);
  static void Install(lua_State* L);

  // Pushes a component as its most derived bound class; a described class without a binding of its
  // own is pushed as a class that exposes the description's editor fields. Nil for a missing or
  // destroyed component.
  static void PushComponent(lua_State* L, engine::Component* component);
};

// An asset kind named by a script: "Sprite" or "Engine.Sprite"; nil or "" for any object. An
// unknown name throws std::invalid_argument listing the known ones.
engine::AssetKind AssetKindFromName(const std::optional<std::string>& name);

// A component result that reaches Lua through EngineTypes::PushComponent.
struct ComponentRef {
  engine::Component* component = nullptr;
};

template <>
struct Convert<ComponentRef> {
  static void Push(lua_State* L, const ComponentRef& c) { EngineTypes::PushComponent(L, c.component); }
  static ComponentRef Get(lua_State* L, int idx) { return {Convert<engine::Component*>::Get(L, idx)}; }
  static int Check(lua_State* L, int idx) { return Convert<engine::Component*>::Check(L, idx); }
  static std::string TypeName() { return "Engine.Component|nil"; }
};

}  // namespace script
