#pragma once
// Event systems: several may exist, one is current. The current one runs its input module each
// frame (pointer presses, moves, drags, scrolls, navigation keys), keeps the selected object and
// asks every raycaster what lies under a point.
//
// Frame order: the event system's OnUpdate runs with the other updates; handlers therefore see
// this frame's input, and what they change is laid out and drawn in the same frame.

#include <vector>

#include "engine/events/event_data.h"
#include "engine/scene/behaviour.h"

namespace engine::events {

class BaseInputModule;

class EventSystem : public Behaviour {
 public:
  ~EventSystem() override;

  // The current event system: the one made current last, else the first enabled one; null when
  // none is enabled.
  [[nodiscard]] static EventSystem* Current();
  static void SetCurrent(EventSystem* es);
  [[nodiscard]] static const std::vector<EventSystem*>& All();

  Handle<SceneObject> firstSelectedGameObject;
  int pixelDragThreshold = 10;
  bool sendNavigationEvents = true;

  [[nodiscard]] SceneObject* CurrentSelectedGameObject() const { return selected_.Get(); }
  // Deselects the old object and selects the new one (null selects nothing). Ignored (logged)
  // while a selection change is being delivered.
  void SetSelectedGameObject(SceneObject* so, BaseEventData* data = nullptr);
  [[nodiscard]] bool AlreadySelecting() const noexcept { return selecting_; }

  // Every raycaster's hits under eventData.position, the topmost first.
  void RaycastAll(const PointerEventData& eventData, std::vector<RaycastResult>& results) const;
  // Whether the pointer (a mouse button id or a finger id) is over an object that any raycaster
  // hit in this frame's processing.
  [[nodiscard]] bool IsPointerOverGameObject(int pointerId = PointerEventData::kMouseLeftId) const;

  [[nodiscard]] BaseInputModule* CurrentInputModule() const;

  void OnEnable() override;
  void OnDisable() override;
  void OnStart() override;
  void OnUpdate() override;

 private:
  Handle<SceneObject> selected_;
  bool selecting_ = false;
};

// The ordering of hits from several raycasters (exposed for tests and other raycasters).
[[nodiscard]] bool RaycastComesFirst(const RaycastResult& a, const RaycastResult& b);

}  // namespace engine::events
