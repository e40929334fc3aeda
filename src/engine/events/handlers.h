#pragma once
// The notifications an event system delivers, as interfaces a component implements. A component
// takes a notification by deriving from its interface; the event system finds it on the object
// hit, or on the nearest object up the hierarchy that has one.

#include <array>
#include <optional>
#include <string_view>

#include "engine/events/event_data.h"

namespace engine::events {

// The order is the one scripts and scene files number them by.
enum class EventTriggerType {
  PointerEnter = 0,
  PointerExit = 1,
  PointerDown = 2,
  PointerUp = 3,
  PointerClick = 4,
  Drag = 5,
  Drop = 6,
  Scroll = 7,
  UpdateSelected = 8,
  Select = 9,
  Deselect = 10,
  Move = 11,
  InitializePotentialDrag = 12,
  BeginDrag = 13,
  EndDrag = 14,
  Submit = 15,
  Cancel = 16,
};
inline constexpr int kEventTriggerTypeCount = 17;

[[nodiscard]] std::string_view EventTriggerTypeName(EventTriggerType type) noexcept;
[[nodiscard]] std::optional<EventTriggerType> EventTriggerTypeFromName(std::string_view name) noexcept;
// Pointer notifications carry PointerEventData, Move carries AxisEventData, the rest BaseEventData.
[[nodiscard]] bool TakesPointerData(EventTriggerType type) noexcept;

class IEventSystemHandler {
 public:
  virtual ~IEventSystemHandler() = default;
};

#define VESPERIN_EVENT_HANDLER(Interface, Method, Data) \
  class Interface : public virtual IEventSystemHandler { \
   public:                                               \
    virtual void Method(Data& eventData) = 0;            \
  };
VESPERIN_EVENT_HANDLER(IPointerEnterHandler, OnPointerEnter, PointerEventData)
VESPERIN_EVENT_HANDLER(IPointerExitHandler, OnPointerExit, PointerEventData)
VESPERIN_EVENT_HANDLER(IPointerDownHandler, OnPointerDown, PointerEventData)
VESPERIN_EVENT_HANDLER(IPointerUpHandler, OnPointerUp, PointerEventData)
VESPERIN_EVENT_HANDLER(IPointerClickHandler, OnPointerClick, PointerEventData)
VESPERIN_EVENT_HANDLER(IDragHandler, OnDrag, PointerEventData)
VESPERIN_EVENT_HANDLER(IDropHandler, OnDrop, PointerEventData)
VESPERIN_EVENT_HANDLER(IScrollHandler, OnScroll, PointerEventData)
VESPERIN_EVENT_HANDLER(IUpdateSelectedHandler, OnUpdateSelected, BaseEventData)
VESPERIN_EVENT_HANDLER(ISelectHandler, OnSelect, BaseEventData)
VESPERIN_EVENT_HANDLER(IDeselectHandler, OnDeselect, BaseEventData)
VESPERIN_EVENT_HANDLER(IMoveHandler, OnMove, AxisEventData)
VESPERIN_EVENT_HANDLER(IInitializePotentialDragHandler, OnInitializePotentialDrag, PointerEventData)
VESPERIN_EVENT_HANDLER(IBeginDragHandler, OnBeginDrag, PointerEventData)
VESPERIN_EVENT_HANDLER(IEndDragHandler, OnEndDrag, PointerEventData)
VESPERIN_EVENT_HANDLER(ISubmitHandler, OnSubmit, BaseEventData)
VESPERIN_EVENT_HANDLER(ICancelHandler, OnCancel, BaseEventData)
#undef VESPERIN_EVENT_HANDLER

// A component that takes notifications chosen at run time (an event trigger, a script's handler
// table): Handles says which, OnEvent receives them.
class IDynamicEventHandler : public virtual IEventSystemHandler {
 public:
  [[nodiscard]] virtual bool Handles(EventTriggerType type) const = 0;
  virtual void OnEvent(EventTriggerType type, BaseEventData& eventData) = 0;
};

}  // namespace engine::events
