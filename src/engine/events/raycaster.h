#pragma once
// Raycasters find what lies under a screen point: a graphic raycaster on each canvas (the UI),
// others for scene objects. Every enabled raycaster is listed; the event system asks them all
// and sorts the hits (event_system.h).

#include <vector>

#include "engine/events/event_data.h"
#include "engine/scene/behaviour.h"

namespace engine::events {

class BaseRaycaster : public Behaviour {
 public:
  ~BaseRaycaster() override;

  // Appends the hits under eventData.position, in this raycaster's own order.
  virtual void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) = 0;
  // Raycasters with a higher priority come first (a canvas's sort order, for instance).
  [[nodiscard]] virtual int SortOrderPriority() const { return 0; }
  [[nodiscard]] virtual int RenderOrderPriority() const { return 0; }

  // Every enabled raycaster, in the order they were enabled.
  [[nodiscard]] static const std::vector<BaseRaycaster*>& All();

  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace engine::events
