#pragma once
// Delivering one notification to one object, or to the nearest object up the hierarchy that
// takes it. Only enabled behaviours of active objects (and plain components of active objects)
// receive notifications. A handler that throws is logged; the others on the object still run.

#include "engine/events/handlers.h"

namespace engine {
class Component;
}

namespace engine::events {

class ExecuteEvents {
 public:
  // Calls every handler of `type` on `target`; true when there was one. A pointer notification
  // given data that is not PointerEventData (or Move without AxisEventData) is refused (logged).
  static bool Execute(SceneObject* target, BaseEventData& data, EventTriggerType type);
  // Execute on the first object from `root` up that takes `type`; that object, or null.
  static SceneObject* ExecuteHierarchy(SceneObject* root, BaseEventData& data, EventTriggerType type);
  // The first object from `root` up with a handler of `type`, or null.
  [[nodiscard]] static SceneObject* GetEventHandler(SceneObject* root, EventTriggerType type);
  [[nodiscard]] static bool CanHandle(const SceneObject* target, EventTriggerType type);
  // Whether this one component takes `type` (enabled and active counted).
  [[nodiscard]] static bool ComponentHandles(const Component& c, EventTriggerType type);
};

}  // namespace engine::events
