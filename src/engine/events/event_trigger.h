#pragma once
// An event trigger: a component whose notifications are chosen at run time. Each entry names a
// notification and holds listeners; the trigger takes exactly the notifications it has entries
// for, so the others go on to the next handler up (a click trigger on a list cell leaves the drag
// to the scroll rectangle above it).

#include <vector>

#include "engine/events/callbacks.h"
#include "engine/events/handlers.h"
#include "engine/scene/behaviour.h"

namespace engine::events {

class EventTrigger : public Behaviour, public IDynamicEventHandler {
 public:
  struct Entry {
    EventTriggerType eventID = EventTriggerType::PointerClick;
    Callbacks<BaseEventData&> callback;
  };

  // The entry for `type`, made when missing.
  Entry& GetOrAdd(EventTriggerType type);
  [[nodiscard]] const std::vector<Entry>& Triggers() const noexcept { return triggers_; }
  std::vector<Entry>& Triggers() noexcept { return triggers_; }
  void Clear() noexcept { triggers_.clear(); }

  [[nodiscard]] bool Handles(EventTriggerType type) const override;
  void OnEvent(EventTriggerType type, BaseEventData& eventData) override;

 private:
  std::vector<Entry> triggers_;
};

}  // namespace engine::events
