#pragma once
// Input modules turn pointers and keys into notifications. The standalone module handles the
// mouse (three buttons, pointer ids -1, -2, -3; hover with enter and exit; the wheel) and touches
// (one pointer per finger id; a touch hovers only while it is down), then the selected object's
// update, move, submit and cancel.
//
// A press: the object hit gets pointer-down (the nearest handler up from the hit); the nearest
// drag handler gets initialize-potential-drag. Moving past the event system's drag threshold
// starts the drag: begin-drag, then drag each frame the pointer moves; the pressed object, when it
// is not the dragged one, gets pointer-up at once and no click. A release: pointer-up to the
// pressed object, then click when the pointer is still over that object's click handler, else
// drop to the nearest drop handler when a drag ran; then end-drag.

#include <map>
#include <memory>
#include <vector>

#include "engine/events/base_input.h"
#include "engine/events/event_data.h"
#include "engine/events/handlers.h"
#include "engine/scene/behaviour.h"

namespace engine::events {

class EventSystem;

class BaseInputModule : public Behaviour {
 public:
  // Handles this frame's input; the current event system calls it once per frame.
  virtual void Process() = 0;
  [[nodiscard]] virtual bool IsPointerOverGameObject(int pointerId) const = 0;

  // The input source: the one set, else the default over engine::Input.
  [[nodiscard]] BaseInput& GetInput() const;
  void SetInputOverride(std::shared_ptr<BaseInput> input) { override_ = std::move(input); }
  [[nodiscard]] const std::shared_ptr<BaseInput>& InputOverride() const noexcept { return override_; }

  [[nodiscard]] EventSystem* GetEventSystem() const;

 protected:
  // Moves the hover from the old enter object's chain to `newEnter`'s: objects left get exit
  // (innermost first), objects entered get enter (innermost first); a shared ancestor keeps it.
  void HandlePointerExitAndEnter(PointerEventData& data, SceneObject* newEnter);
  [[nodiscard]] static RaycastResult FindFirstRaycast(const std::vector<RaycastResult>& hits);

 private:
  std::shared_ptr<BaseInput> override_;
};

class StandaloneInputModule : public BaseInputModule {
 public:
  double doubleClickSeconds = 0.3;  // presses closer than this raise the click count

  void Process() override;
  [[nodiscard]] bool IsPointerOverGameObject(int pointerId) const override;
  // The pointer record of a mouse button or finger (null when there is none now).
  [[nodiscard]] PointerEventData* GetPointerData(int pointerId) const;

  void OnDisable() override;

 private:
  PointerEventData& Data(int pointerId, bool& created);
  void Raycast(PointerEventData& data);
  void ProcessMouse();
  void ProcessTouches();
  void ProcessPress(PointerEventData& data, bool pressed, bool released, bool touch);
  void ProcessMove(PointerEventData& data);
  void ProcessDrag(PointerEventData& data);
  void SendSelectedEvents();
  void DeselectIfSelectionChanged(SceneObject* currentOverGo, BaseEventData& data);
  void ReleaseAll();

  std::map<int, std::shared_ptr<PointerEventData>> pointers_;
  std::vector<RaycastResult> hits_;
};

}  // namespace engine::events
