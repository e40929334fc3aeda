/*
 * Delivers notifications through a table with one route per type, each holding a test for the
 * matching handler interface and the call to it. Execute checks the target and the data, takes a
 * snapshot of the candidate components and calls those that still qualify. The hierarchy functions
 * walk up the parents to find the nearest object that can handle a type, using the same
 * per-component test. Components that implement IDynamicEventHandler are asked at run time instead
 * of through the table.
 */
#include "engine/events/execute_events.h"

#include <array>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"

namespace engine::events {
namespace {

// Indexed by the value of EventTriggerType, so the order must match the enum; both name lookups
// depend on it.
constexpr std::array<std::string_view, kEventTriggerTypeCount> kNames = {
    "PointerEnter", "PointerExit", "PointerDown",    "PointerUp", "PointerClick", "Drag",
    "Drop",         "Scroll",      "UpdateSelected", "Select",    "Deselect",     "Move",
    "InitializePotentialDrag",     "BeginDrag",      "EndDrag",   "Submit",       "Cancel"};

// One row per notification: does a component implement it, and the call.
struct Route {
  bool (*implements)(const Component&);
  void (*call)(Component&, BaseEventData&);
};

// Builds the route for interface I, whose method M takes data of type D. The lambdas capture
// nothing, so they convert to the plain function pointers that Route holds.
template <class I, class D, void (I::*M)(D&)>
constexpr Route MakeRoute() {
  // Component and the handler interface are unrelated types that meet only in the concrete class,
  // so getting from one to the other takes a dynamic_cast. The data is cast statically in the
  // call, which relies on Execute having run DataFits first.
  return {[](const Component& c) { return dynamic_cast<const I*>(&c) != nullptr; },
          [](Component& c, BaseEventData& d) { (dynamic_cast<I&>(c).*M)(static_cast<D&>(d)); }};
}

// Rows are in enum order, as the type's value is the index: Move is 11, so it must be the twelfth
// row. A new notification needs its row here, its name in kNames and a higher count.
const std::array<Route, kEventTriggerTypeCount> kRoutes = {
    MakeRoute<IPointerEnterHandler, PointerEventData, &IPointerEnterHandler::OnPointerEnter>(),
    MakeRoute<IPointerExitHandler, PointerEventData, &IPointerExitHandler::OnPointerExit>(),
    MakeRoute<IPointerDownHandler, PointerEventData, &IPointerDownHandler::OnPointerDown>(),
    MakeRoute<IPointerUpHandler, PointerEventData, &IPointerUpHandler::OnPointerUp>(),
    MakeRoute<IPointerClickHandler, PointerEventData, &IPointerClickHandler::OnPointerClick>(),
    MakeRoute<IDragHandler, PointerEventData, &IDragHandler::OnDrag>(),
    MakeRoute<IDropHandler, PointerEventData, &IDropHandler::OnDrop>(),
    MakeRoute<IScrollHandler, PointerEventData, &IScrollHandler::OnScroll>(),
    MakeRoute<IUpdateSelectedHandler, BaseEventData, &IUpdateSelectedHandler::OnUpdateSelected>(),
    MakeRoute<ISelectHandler, BaseEventData, &ISelectHandler::OnSelect>(),
    MakeRoute<IDeselectHandler, BaseEventData, &IDeselectHandler::OnDeselect>(),
    MakeRoute<IMoveHandler, AxisEventData, &IMoveHandler::OnMove>(),
    MakeRoute<IInitializePotentialDragHandler, PointerEventData,
              &IInitializePotentialDragHandler::OnInitializePotentialDrag>(),
    MakeRoute<IBeginDragHandler, PointerEventData, &IBeginDragHandler::OnBeginDrag>(),
    MakeRoute<IEndDragHandler, PointerEventData, &IEndDragHandler::OnEndDrag>(),
    MakeRoute<ISubmitHandler, BaseEventData, &ISubmitHandler::OnSubmit>(),
    MakeRoute<ICancelHandler, BaseEventData, &ICancelHandler::OnCancel>(),
};

bool Receives(const Component& c) {
  if (c.IsDestroyed()) return false;
  // Only behaviours have an enabled state; for a plain component the callers check that the object
  // is active.
  if (c.IsBehaviour()) return static_cast<const Behaviour&>(c).IsActiveAndEnabled();
  return true;
}

bool DataFits(const BaseEventData& data, EventTriggerType type) {
  // The routes downcast without checking, so a mismatch has to be caught here.
  if (TakesPointerData(type)) return dynamic_cast<const PointerEventData*>(&data) != nullptr;
  if (type == EventTriggerType::Move) return dynamic_cast<const AxisEventData*>(&data) != nullptr;
  return true;
}

}  // namespace

std::string_view EventTriggerTypeName(EventTriggerType type) noexcept {
  auto i = static_cast<size_t>(type);
  return i < kNames.size() ? kNames[i] : std::string_view("?");
}

std::optional<EventTriggerType> EventTriggerTypeFromName(std::string_view name) noexcept {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<EventTriggerType>(i);
  }
  return std::nullopt;
}

bool TakesPointerData(EventTriggerType type) noexcept {
  switch (type) {
    case EventTriggerType::UpdateSelected:
    case EventTriggerType::Select:
    case EventTriggerType::Deselect:
    case EventTriggerType::Move:
    case EventTriggerType::Submit:
    case EventTriggerType::Cancel:
      return false;
    // New enum values land here and count as pointer notifications unless they are listed above.
    default:
      return true;
  }
}

bool ExecuteEvents::ComponentHandles(const Component& c, EventTriggerType type) {
  auto i = static_cast<size_t>(type);
  if (i >= kRoutes.size() || !Receives(c)) return false;
  // A component that implements the interface takes the type without being asked; Handles matters
  // only for the others.
  if (kRoutes[i].implements(c)) return true;
  auto* dyn = dynamic_cast<const IDynamicEventHandler*>(&c);
  return dyn && dyn->Handles(type);
}

bool ExecuteEvents::Execute(SceneObject* target, BaseEventData& data, EventTriggerType type) {
  auto i = static_cast<size_t>(type);
  if (!IsAlive(target) || !target->IsActiveInHierarchy() || i >= kRoutes.size()) return false;
  if (!DataFits(data, type)) {
    Log::Error("ExecuteEvents: " + std::string(EventTriggerTypeName(type)) + " needs " +
               (type == EventTriggerType::Move ? "axis" : "pointer") + " event data");
    return false;
  }
  // Handlers may add or remove components: walk a snapshot of those that could take it (most
  // objects have one or none, kept on the stack), asking again before each call.
  constexpr size_t kInline = 4;
  // The shared pointers keep each component alive until the loop ends, even when a handler removes
  // it. With six candidates, four go into first and the last two into more[0] and more[1].
  std::shared_ptr<Component> first[kInline];
  std::vector<std::shared_ptr<Component>> more;
  size_t count = 0;
  for (const auto& c : target->Components()) {
    // A coarse filter by type alone; whether the component is enabled, and whether a dynamic
    // handler wants this type, is asked just before its call.
    if (!kRoutes[i].implements(*c) && !dynamic_cast<const IDynamicEventHandler*>(c.get())) continue;
    if (count < kInline) {
      first[count] = c;
    } else {
      more.push_back(c);
    }
    ++count;
  }
  bool any = false;
  for (size_t k = 0; k < count; ++k) {
    const std::shared_ptr<Component>& c = k < kInline ? first[k] : more[k - kInline];
    // An earlier handler may have destroyed or disabled this component since the snapshot was
    // taken.
    if (!ComponentHandles(*c, type)) continue;
    // Set before the call, so a handler that throws still counts as having taken the notification.
    any = true;
    try {
      // The interface wins over the dynamic route, so a component with both is called once.
      if (kRoutes[i].implements(*c)) {
        kRoutes[i].call(*c, data);
      } else {
        dynamic_cast<IDynamicEventHandler&>(*c).OnEvent(type, data);
      }
    } catch (const std::exception& e) {
      Log::Error("ExecuteEvents: " + std::string(EventTriggerTypeName(type)) + " handler on \"" + target->GetName() +
                 "\" failed: " + e.what());
    }
  }
  return any;
}

SceneObject* ExecuteEvents::ExecuteHierarchy(SceneObject* root, BaseEventData& data, EventTriggerType type) {
  SceneObject* handler = GetEventHandler(root, type);
  // Only this one object is notified; nothing travels further up after it. The handler is returned
  // whatever Execute reports.
  if (handler) Execute(handler, data, type);
  return handler;
}

SceneObject* ExecuteEvents::GetEventHandler(SceneObject* root, EventTriggerType type) {
  for (SceneObject* so = root; so; so = so->GetParent()) {
    if (CanHandle(so, type)) return so;
  }
  return nullptr;
}

bool ExecuteEvents::CanHandle(const SceneObject* target, EventTriggerType type) {
  // An inactive object does not end the search in GetEventHandler, which goes on to its parent.
  if (!IsAlive(target) || !target->IsActiveInHierarchy()) return false;
  for (const auto& c : target->Components()) {
    if (ComponentHandles(*c, type)) return true;
  }
  return false;
}

}  // namespace engine::events
