/*
 * Stores the run-time entries of an event trigger and passes each notification to the entries
 * whose type matches. Handles is what makes the trigger eligible for a notification, and OnEvent
 * then runs the callbacks.
 */
#include "engine/events/event_trigger.h"

#include "engine/events/input_module.h"
#include "engine/events/raycaster.h"
#include "engine/scene/class_registry.h"

namespace engine::events {
namespace {

const ClassRegistration kEventTriggerClass = Describe<EventTrigger>("Engine.EventTrigger");
const ClassRegistration kBaseInputModuleClass = Describe<BaseInputModule>("Engine.BaseInputModule");
const ClassRegistration kBaseRaycasterClass = Describe<BaseRaycaster>("Engine.BaseRaycaster");

}  // namespace

// The result refers into triggers_, so adding another entry may invalidate it; finish with it
// first.
EventTrigger::Entry& EventTrigger::GetOrAdd(EventTriggerType type) {
  for (auto& e : triggers_) {
    if (e.eventID == type) return e;
  }
  auto& e = triggers_.emplace_back();
  e.eventID = type;
  return e;
}

bool EventTrigger::Handles(EventTriggerType type) const {
  for (const auto& e : triggers_) {
    if (e.eventID == type) return true;
  }
  return false;
}

void EventTrigger::OnEvent(EventTriggerType type, BaseEventData& eventData) {
  // Entries of the same type all run, in order; a listener may change the list meanwhile.
  for (size_t i = 0; i < triggers_.size(); ++i) {
    if (triggers_[i].eventID != type) continue;
    // Invoking a copy keeps the running callback alive when a listener clears or grows the list.
    Callbacks<BaseEventData&> copy = triggers_[i].callback;
    copy.Invoke(eventData);
  }
}

}  // namespace engine::events
