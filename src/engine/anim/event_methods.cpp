/*
 * Routes an animation event to component methods by name. Add fills one process-wide list; for
 * each live component SendAnimationEvent asks Find for an overload, chosen in the order
 * PreferredKinds gives, and invokes it. Find returns a pointer into that list, which a later Add
 * may invalidate.
 */
#include "engine/anim/event_methods.h"

#include <memory>

#include "engine/core/log.h"
#include "engine/scene/scene_object.h"

namespace engine {
namespace {

std::vector<EventMethod>& Methods() {
  // Built on first use, so a registration made during another file's static initialisation finds
  // the list ready.
  static std::vector<EventMethod> methods;
  return methods;
}

}  // namespace

void EventMethods::Add(EventMethod method) { Methods().push_back(std::move(method)); }

std::vector<EventParameter> EventMethods::PreferredKinds(const AnimationEvent& event) {
  std::vector<EventParameter> kinds;
  if (!event.stringParameter.empty()) kinds.push_back(EventParameter::String);
  if (event.floatParameter != 0) kinds.push_back(EventParameter::Float);
  if (event.intParameter != 0) kinds.push_back(EventParameter::Int);
  if (event.objectReference) kinds.push_back(EventParameter::Object);
  kinds.push_back(EventParameter::Event);
  kinds.push_back(EventParameter::None);
  return kinds;
}

const EventMethod* EventMethods::Find(const Component& component, std::string_view name, const AnimationEvent& event) {
  std::vector<const EventMethod*> overloads;
  for (const EventMethod& m : Methods()) {
    if (m.name == name && m.isInstance(component)) overloads.push_back(&m);
  }
  if (overloads.empty()) return nullptr;
  // An event with string "win" and int 3 tries String, Int, Event, None, so a String overload wins
  // over an Int one.
  for (EventParameter kind : PreferredKinds(event)) {
    for (const EventMethod* m : overloads) {
      if (m->parameter == kind) return m;
    }
  }
  return overloads.front();
}

size_t SendAnimationEvent(SceneObject& object, const AnimationEvent& event) {
  // A receiver may add or remove components: walk a snapshot of live ones.
  std::vector<std::shared_ptr<Component>> components = object.Components();
  size_t receivers = 0;
  for (const auto& c : components) {
    // Tested at each step, since an earlier receiver may have destroyed or moved a component still
    // in the snapshot.
    if (!c || c->IsDestroyed() || c->GetSceneObject() != &object) continue;
    const EventMethod* m = EventMethods::Find(*c, event.functionName, event);
    if (!m) continue;
    ++receivers;
    try {
      m->invoke(*c, event);
    } catch (const std::exception& e) {
      Log::Exception(e);
    } catch (...) {
      Log::Exception("unknown exception in animation event " + event.functionName);
    }
  }
  if (receivers == 0) {
    Log::Warning("animation event '" + event.functionName + "' has no receiver on " + object.GetPath());
  }
  return receivers;
}

}  // namespace engine
