/*
 * Keeps the list of enabled event systems, whose front entry is the current one, and drives input
 * from it. On each update the current system hands control to the first active input module on its
 * own object; that module calls back into RaycastAll to find hits and into SetSelectedGameObject
 * to change the selection. Selection changes are delivered as a Deselect and then a Select, and
 * may not be nested.
 */
#include "engine/events/event_system.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/scratch.h"
#include "engine/events/execute_events.h"
#include "engine/events/input_module.h"
#include "engine/events/raycaster.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"

namespace engine::events {
namespace {

const ClassRegistration kEventSystemClass = Describe<EventSystem>("Engine.EventSystem")
                                                .Field("pixelDragThreshold", &EventSystem::pixelDragThreshold)
                                                .Field("sendNavigationEvents", &EventSystem::sendNavigationEvents);

// A function-local static is built on first use, so the list exists whenever the first event
// system asks for it.
std::vector<EventSystem*>& List() {
  static std::vector<EventSystem*> list;
  return list;
}

void Remove(EventSystem* es) {
  auto& list = List();
  list.erase(std::remove(list.begin(), list.end(), es), list.end());
}

}  // namespace

// Compares from the coarsest key to the finest, and the first difference decides. Two hits of one
// module with equal layer and order and depths 7 and 3 put depth 7 first. Between different
// modules depth is skipped, because it only counts within one canvas, and the smaller distance
// wins.
bool RaycastComesFirst(const RaycastResult& a, const RaycastResult& b) {
  if (a.module != b.module && a.module && b.module) {
    if (a.module->SortOrderPriority() != b.module->SortOrderPriority())
      return a.module->SortOrderPriority() > b.module->SortOrderPriority();
    if (a.module->RenderOrderPriority() != b.module->RenderOrderPriority())
      return a.module->RenderOrderPriority() > b.module->RenderOrderPriority();
  }
  if (a.sortingLayer != b.sortingLayer) return a.sortingLayer > b.sortingLayer;
  if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
  if (a.depth != b.depth && a.module == b.module) return a.depth > b.depth;
  if (a.distance != b.distance) return a.distance < b.distance;
  return a.index < b.index;
}

EventSystem::~EventSystem() { Remove(this); }

EventSystem* EventSystem::Current() {
  auto& list = List();
  return list.empty() ? nullptr : list.front();
}

void EventSystem::SetCurrent(EventSystem* es) {
  auto& list = List();
  if (!es) return;
  auto it = std::find(list.begin(), list.end(), es);
  if (it == list.end()) {
    Log::Warning("EventSystem: only an enabled event system can be made current");
    return;
  }
  // Moving the entry to the front makes it current; the others keep their relative order and the
  // next one takes over when this one is disabled.
  list.erase(it);
  list.insert(list.begin(), es);
}

const std::vector<EventSystem*>& EventSystem::All() { return List(); }

void EventSystem::OnEnable() {
  // Removing first keeps the entry unique, and a system enabled again goes to the back of the
  // list.
  Remove(this);
  List().push_back(this);
}

void EventSystem::OnDisable() { Remove(this); }

void EventSystem::OnStart() {
  // A selection made before start is kept; the configured first object only fills an empty one.
  if (SceneObject* first = firstSelectedGameObject.Get(); first && !selected_.Get()) SetSelectedGameObject(first);
}

BaseInputModule* EventSystem::CurrentInputModule() const {
  SceneObject* so = GetSceneObject();
  if (!so) return nullptr;
  BaseInputModule* found = nullptr;
  so->ForEachComponent<BaseInputModule>([&](BaseInputModule* m) {
    if (!found && m->IsActiveAndEnabled()) found = m;
  });
  return found;
}

void EventSystem::OnUpdate() {
  if (Current() != this) return;
  if (auto* module = CurrentInputModule()) module->Process();
}

void EventSystem::SetSelectedGameObject(SceneObject* so, BaseEventData* data) {
  // A Select or Deselect handler that changes the selection would re-enter here, with selected_
  // only half updated.
  if (selecting_) {
    Log::Error("EventSystem: SetSelectedGameObject called while a selection change is being delivered");
    return;
  }
  if (so == selected_.Get()) return;
  BaseEventData own(this);
  BaseEventData& d = data ? *data : own;
  selecting_ = true;
  ExecuteEvents::Execute(selected_.Get(), d, EventTriggerType::Deselect);
  // Set between the two calls: Deselect handlers still see the old object as selected, Select
  // handlers already see the new one.
  selected_ = Handle<SceneObject>(so);
  ExecuteEvents::Execute(so, d, EventTriggerType::Select);
  selecting_ = false;
}

void EventSystem::RaycastAll(const PointerEventData& eventData, std::vector<RaycastResult>& results) const {
  results.clear();
  // A raycaster may enable or disable others from inside (rare): walk a copy.
  static Scratch<BaseRaycaster*> scratch;
  auto lease = scratch.Take();
  std::vector<BaseRaycaster*>& raycasters = *lease;
  raycasters.assign(BaseRaycaster::All().begin(), BaseRaycaster::All().end());
  for (BaseRaycaster* r : raycasters) {
    if (r->IsActiveAndEnabled()) r->Raycast(eventData, results);
  }
  // The stable sort leaves hits that compare equal in the order the raycasters added them.
  if (results.size() > 1) std::stable_sort(results.begin(), results.end(), RaycastComesFirst);
}

bool EventSystem::IsPointerOverGameObject(int pointerId) const {
  BaseInputModule* module = CurrentInputModule();
  return module && module->IsPointerOverGameObject(pointerId);
}

}  // namespace engine::events
