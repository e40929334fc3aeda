/*
 * Holds the out-of-line parts of the event records: reading and changing the selection through the
 * record's event system, and turning ray-cast results and pointer records into multi-line text. A
 * record without an event system reports no selection and ignores a request to change it. Handles
 * that no longer resolve are printed as null.
 */
#include <cstdio>
#include <string>

#include "engine/events/event_system.h"
#include "engine/events/raycaster.h"

namespace engine::events {
namespace {

std::string NameOf(const Handle<SceneObject>& h) {
  SceneObject* so = h.Get();
  return so ? so->GetName() : "null";
}

std::string Vec(Vector2 v) {
  char buf[64];
  // One decimal is kept, so 12.34 and 5 print as (12.3, 5.0); snprintf cuts longer text to fit the
  // buffer.
  std::snprintf(buf, sizeof buf, "(%.1f, %.1f)", v.x, v.y);
  return buf;
}

}  // namespace

SceneObject* BaseEventData::SelectedObject() const {
  return eventSystem_ ? eventSystem_->CurrentSelectedGameObject() : nullptr;
}

void BaseEventData::SetSelectedObject(SceneObject* so) const {
  // This record goes along as the event data, so the Deselect and Select handlers get it instead
  // of a temporary one.
  if (eventSystem_) eventSystem_->SetSelectedGameObject(so, const_cast<BaseEventData*>(this));
}

std::string RaycastResult::ToString() const {
  if (!IsValid()) return "";
  SceneObject* raycaster = module ? module->GetSceneObject() : nullptr;
  return "Name: " + NameOf(gameObject) + "\nmodule: " + (raycaster ? raycaster->GetName() : "null") +
         "\ndistance: " + std::to_string(distance) + "\ndepth: " + std::to_string(depth) +
         "\nsortingOrder: " + std::to_string(sortingOrder) + "\nscreenPosition: " + Vec(screenPosition);
}

std::string PointerEventData::ToString() const {
  return "<b>Position</b>: " + Vec(position) + "\n<b>delta</b>: " + Vec(delta) +
         "\n<b>eligibleForClick</b>: " + (eligibleForClick ? "True" : "False") + "\n<b>pointerEnter</b>: " +
         NameOf(pointerEnter) + "\n<b>pointerPress</b>: " + NameOf(pointerPress) + "\n<b>pointerDrag</b>: " +
         NameOf(pointerDrag) + "\n<b>Use Drag Threshold</b>: " + (useDragThreshold ? "True" : "False") +
         "\n<b>Current Raycast:</b>\n" + pointerCurrentRaycast.ToString() + "\n<b>Press Raycast:</b>\n" +
         pointerPressRaycast.ToString();
}

}  // namespace engine::events
