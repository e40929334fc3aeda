// Engine.EventSystem, Engine.StandaloneInputModule, Engine.SyntheticInput, Engine.BaseEventData,
// Engine.PointerEventData, Engine.AxisEventData, Engine.RaycastResult, Engine.EventTrigger,
// Engine.EventTriggerType, Engine.ExecuteEvents, Engine.BaseRaycaster and Engine.GraphicRaycaster.
//
//   local trigger = so:AddComponent("Engine.EventTrigger")
//   trigger:AddListener(Engine.EventTriggerType.PointerClick, function(data) print(data.position) end)
//   Engine.ExecuteEvents.Execute(so, Engine.PointerEventData(Engine.EventSystem.current),
//                                Engine.EventTriggerType.PointerClick)
//
// Event data reach Lua as the live records of the pointer (changes such as Use() or
// useDragThreshold count), as their most derived class.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/events/base_input.h"
#include "engine/events/event_system.h"
#include "engine/events/event_trigger.h"
#include "engine/events/execute_events.h"
#include "engine/events/input_module.h"
#include "engine/events/raycaster.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/raycast.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/value_types.h"

namespace script::engine_lua {

using namespace engine::events;
using engine::Handle;
using engine::SceneObject;

namespace {

// The live shared record, or a copy of one on the stack (a selection change).
std::shared_ptr<BaseEventData> Share(BaseEventData& data) {
  // Null unless a shared_ptr already owns the record, which is how a live pointer record is told
  // from one on the stack. With an owner, Lua gets that same record, so a script calling Use() or
  // changing useDragThreshold is seen by the code that raised the event.
  if (auto p = data.weak_from_this().lock()) return p;
  // The copy is made as the concrete type, because copying through BaseEventData would slice off
  // the pointer fields and leave Lua with the base class. What a listener changes on such a copy
  // does not reach the caller's record.
  if (auto* p = dynamic_cast<PointerEventData*>(&data)) return std::make_shared<PointerEventData>(*p);
  if (auto* a = dynamic_cast<AxisEventData*>(&data)) return std::make_shared<AxisEventData>(*a);
  return std::make_shared<BaseEventData>(data);
}

// Stored beside each listener added below so it can be found again. The callback itself is a C++
// lambda, which cannot be compared with a script function, so RemoveListener compares the Function
// kept here instead.
class FunctionKey final : public ListenerKey {
 public:
  explicit FunctionKey(Function f) : fn(std::move(f)) {}
  Function fn;
};

// Scripts pass trigger types as plain numbers, so the range is checked before the cast. The count
// itself is already out of range: -1 and kEventTriggerTypeCount both throw, 0 and
// kEventTriggerTypeCount - 1 pass.
EventTriggerType CheckType(int t) {
  if (t < 0 || t >= kEventTriggerTypeCount) throw std::invalid_argument("no event trigger type " + std::to_string(t));
  return static_cast<EventTriggerType>(t);
}

// Gives each hit a shared owner of its own, so a script can keep one result after the list is
// gone. The order of the hits is kept, and no hits give an empty list.
std::vector<std::shared_ptr<RaycastResult>> Results(std::vector<RaycastResult> hits) {
  std::vector<std::shared_ptr<RaycastResult>> out;
  out.reserve(hits.size());
  for (auto& h : hits) out.push_back(std::make_shared<RaycastResult>(std::move(h)));
  return out;
}

// The base record is bound before the axis and pointer records that extend it. The values of an
// enumeration are likewise bound ahead of the class whose field uses them.
void BindEventData() {
  Bind<BaseEventData>("Engine.BaseEventData")
      .Constructor<EventSystem*>()
      .Property("used", [](const BaseEventData& d) { return d.Used(); })
      .Method("Use", &BaseEventData::Use)
      .Method("Reset", &BaseEventData::Reset)
      .Property("eventSystem", [](const BaseEventData& d) { return d.GetEventSystem(); })
      .Property(
          "selectedObject", [](const BaseEventData& d) { return d.SelectedObject(); },
          [](BaseEventData& d, SceneObject* so) { d.SetSelectedObject(so); });

  // Has no constructor here: scripts receive results from RaycastAll and from the two raycast
  // properties of the pointer data. The module is read through IsValid(), so an invalid result
  // yields a null module instead of the stored pointer.
  Bind<RaycastResult>("Engine.RaycastResult")
      .Field("gameObject", &RaycastResult::gameObject)
      .Field("distance", &RaycastResult::distance)
      .Field("index", &RaycastResult::index)
      .Field("depth", &RaycastResult::depth)
      .Field("sortingLayer", &RaycastResult::sortingLayer)
      .Field("sortingOrder", &RaycastResult::sortingOrder)
      .Field("worldPosition", &RaycastResult::worldPosition)
      .Field("worldNormal", &RaycastResult::worldNormal)
      .Field("screenPosition", &RaycastResult::screenPosition)
      .Property("module", [](const RaycastResult& r) { return r.IsValid() ? r.module : nullptr; })
      .Property("isValid", &RaycastResult::IsValid)
      .Method("ToString", &RaycastResult::ToString);

  Enum<MoveDirection>("Engine.MoveDirection")
      .Value("Left", MoveDirection::Left)
      .Value("Up", MoveDirection::Up)
      .Value("Right", MoveDirection::Right)
      .Value("Down", MoveDirection::Down)
      .Value("None", MoveDirection::None);
  Bind<AxisEventData>("Engine.AxisEventData")
      .Extends<BaseEventData>()
      .Constructor<EventSystem*>()
      .Field("moveVector", &AxisEventData::moveVector)
      .Field("moveDir", &AxisEventData::moveDir);

  Enum<PointerEventData::InputButton>("Engine.PointerEventData.InputButton")
      .Value("Left", PointerEventData::InputButton::Left)
      .Value("Right", PointerEventData::InputButton::Right)
      .Value("Middle", PointerEventData::InputButton::Middle);
  // Members bound with Field write straight into the live record. The properties hovered,
  // pointerCurrentRaycast and pointerPressRaycast have no setter and build a new value on each
  // read, so changing what they return leaves the event as it was.
  Bind<PointerEventData>("Engine.PointerEventData")
      .Extends<BaseEventData>()
      .Constructor<EventSystem*>()
      .Field("pointerId", &PointerEventData::pointerId)
      .Field("button", &PointerEventData::button)
      .Field("position", &PointerEventData::position)
      .Field("delta", &PointerEventData::delta)
      .Field("pressPosition", &PointerEventData::pressPosition)
      .Field("scrollDelta", &PointerEventData::scrollDelta)
      .Field("pointerEnter", &PointerEventData::pointerEnter)
      .Field("pointerPress", &PointerEventData::pointerPress)
      .Field("lastPress", &PointerEventData::lastPress)
      .Field("rawPointerPress", &PointerEventData::rawPointerPress)
      .Field("pointerDrag", &PointerEventData::pointerDrag)
      .Property("hovered",
                [](const PointerEventData& d) {
                  // The record keeps handles, not pointers. One whose object can no longer be
                  // reached gives null and is left out, so the list may be shorter than the
                  // record's: three handles with one gone give two objects.
                  std::vector<SceneObject*> out;
                  for (const auto& h : d.hovered) {
                    if (SceneObject* so = h.Get()) out.push_back(so);
                  }
                  return out;
                })
      .Property("pointerCurrentRaycast",
                [](const PointerEventData& d) { return std::make_shared<RaycastResult>(d.pointerCurrentRaycast); })
      .Property("pointerPressRaycast",
                [](const PointerEventData& d) { return std::make_shared<RaycastResult>(d.pointerPressRaycast); })
      .Field("eligibleForClick", &PointerEventData::eligibleForClick)
      .Field("dragging", &PointerEventData::dragging)
      .Field("useDragThreshold", &PointerEventData::useDragThreshold)
      .Field("clickCount", &PointerEventData::clickCount)
      .Field("clickTime", &PointerEventData::clickTime)
      .Method("IsPointerMoving", &PointerEventData::IsPointerMoving)
      .Method("IsScrolling", &PointerEventData::IsScrolling)
      .Method("ToString", &PointerEventData::ToString);
}

// Bindings that go through Prepare are held in a named variable, because Info() has to be read
// after the chain of members is complete. BaseInput and SyntheticInput have no such step and are
// bound as temporaries.
void BindSystems() {
  Bind<EventSystem> es("Engine.EventSystem");
  es.Extends<engine::Behaviour>()
      .StaticProperty("current", [] { return EventSystem::Current(); }, [](EventSystem* e) { EventSystem::SetCurrent(e); })
      .StaticProperty("all", [] { return EventSystem::All(); })
      .Field("firstSelectedGameObject", &EventSystem::firstSelectedGameObject)
      .Field("pixelDragThreshold", &EventSystem::pixelDragThreshold)
      .Field("sendNavigationEvents", &EventSystem::sendNavigationEvents)
      .Property("currentSelectedGameObject", &EventSystem::CurrentSelectedGameObject)
      .Property("alreadySelecting", &EventSystem::AlreadySelecting)
      .Property("currentInputModule", &EventSystem::CurrentInputModule)
      .Method("SetSelectedGameObject",
              [](EventSystem& e, SceneObject* so, std::optional<std::shared_ptr<BaseEventData>> data) {
                // Two kinds of absence meet here: an omitted argument is an empty optional, and a
                // given one may still hold a null pointer. The optional is tested first, since
                // reading it while empty is undefined. Both cases pass nullptr on, and the
                // parameter keeps a given record alive during the call.
                e.SetSelectedGameObject(so, data && *data ? data->get() : nullptr);
              })
      .Method("IsPointerOverGameObject",
              [](const EventSystem& e, std::optional<int> id) {
                // Without an id the question is about the left mouse button's pointer, so scripts
                // can call this with no argument.
                return e.IsPointerOverGameObject(id.value_or(PointerEventData::kMouseLeftId));
              })
      .Method("RaycastAll", [](const EventSystem& e, const std::shared_ptr<PointerEventData>& data) {
        // Checked first because the record is dereferenced for the call below.
        if (!data) throw std::invalid_argument("pointer event data is needed");
        std::vector<RaycastResult> hits;
        e.RaycastAll(*data, hits);
        return Results(std::move(hits));
      });
  Prepare(es.Info());

  // The setter of inputOverride takes a shared_ptr, so the module can share ownership of an input
  // that a script made, such as a SyntheticInput, instead of borrowing it from Lua.
  Bind<BaseInputModule> m("Engine.BaseInputModule");
  m.Extends<engine::Behaviour>()
      .Method("Process", &BaseInputModule::Process)
      .Method("IsPointerOverGameObject", &BaseInputModule::IsPointerOverGameObject)
      .Property("eventSystem", &BaseInputModule::GetEventSystem)
      .Property(
          "inputOverride", [](const BaseInputModule& x) { return x.InputOverride(); },
          [](BaseInputModule& x, std::shared_ptr<BaseInput> in) { x.SetInputOverride(std::move(in)); });
  Prepare(m.Info());
  Bind<StandaloneInputModule> s("Engine.StandaloneInputModule");
  s.Extends<BaseInputModule>()
      .Field("doubleClickSeconds", &StandaloneInputModule::doubleClickSeconds)
      .Method("GetPointerData", [](const StandaloneInputModule& x, int id) -> std::shared_ptr<PointerEventData> {
        // An id without a record gives null, which is passed on as an empty result. Otherwise
        // Share returns the live record where it has an owner, so a script can change the state
        // the module is working with. The static cast holds because Share returns either the same
        // object or a copy made as PointerEventData.
        PointerEventData* d = x.GetPointerData(id);
        return d ? std::static_pointer_cast<PointerEventData>(Share(*d)) : nullptr;
      });
  Prepare(s.Info());

  // Bound without constructor or members: it serves as the base of SyntheticInput and as the type
  // that inputOverride accepts.
  Bind<BaseInput>("Engine.BaseInput");
  Bind<SyntheticInput>("Engine.SyntheticInput")
      .Extends<BaseInput>()
      .Constructor<>()
      .Field("mousePosition", &SyntheticInput::mousePosition)
      .Field("scrollDelta", &SyntheticInput::scrollDelta)
      .Field("mousePresent", &SyntheticInput::mousePresent)
      .Field("text", &SyntheticInput::text)
      .Method("SetMouseButton",
              [](SyntheticInput& in, int b, bool down) {
                // The number indexes the buttons directly, so it is checked before the write.
                // Button 3 throws and leaves the states unchanged.
                if (b < 0 || b > 2) throw std::invalid_argument("mouse buttons are 0, 1 and 2");
                in.buttons[b] = down;
              })
      .Field("compositionString", &SyntheticInput::compositionString)
      .Field("compositionCursor", &SyntheticInput::compositionCursor)
      .Method("PressKey", [](SyntheticInput& in, engine::KeyCode k) { in.keysDown.push_back(k); })
      .Method("HoldKey", [](SyntheticInput& in, engine::KeyCode k) { in.keysHeld.push_back(k); })
      .Method("ReleaseKey",
              [](SyntheticInput& in, engine::KeyCode k) {
                // HoldKey appends without looking for duplicates, so each equal entry has to go:
                // after two HoldKey calls for one key, a single ReleaseKey ends the hold.
                // Releasing a key that is not held changes nothing, and keysDown is not touched.
                in.keysHeld.erase(std::remove(in.keysHeld.begin(), in.keysHeld.end(), k), in.keysHeld.end());
              })
      .Method("TouchDown", &SyntheticInput::TouchDown)
      .Method("TouchMove", &SyntheticInput::TouchMove)
      .Method("TouchUp", &SyntheticInput::TouchUp)
      .Property("touchCount", &SyntheticInput::TouchCount)
      .Method("NextFrame", &SyntheticInput::NextFrame);

  // Both priorities are given a getter alone, so scripts can read the sorting of a raycaster but
  // not set it.
  Bind<BaseRaycaster> r("Engine.BaseRaycaster");
  r.Extends<engine::Behaviour>()
      .Property("sortOrderPriority", &BaseRaycaster::SortOrderPriority)
      .Property("renderOrderPriority", &BaseRaycaster::RenderOrderPriority);
  Prepare(r.Info());
  Bind<engine::ui::GraphicRaycaster> g("Engine.GraphicRaycaster");
  g.Extends<BaseRaycaster>().Field("ignoreReversedGraphics", &engine::ui::GraphicRaycaster::ignoreReversedGraphics);
  Prepare(g.Info());
}

void BindTriggers() {
  auto types = Enum<EventTriggerType>("Engine.EventTriggerType");
  // The script names come from EventTriggerTypeName, the same source Implement uses for its
  // "On..." names, so the two cannot drift apart. The loop casts each number from 0 up to the
  // count, which relies on the enumerators being contiguous from 0.
  for (int i = 0; i < kEventTriggerTypeCount; ++i) {
    const auto t = static_cast<EventTriggerType>(i);
    types.Value(std::string(EventTriggerTypeName(t)), t);
  }

  Bind<EventTrigger> t("Engine.EventTrigger");
  t.Extends<engine::Behaviour>()
      .Method("AddListener",
              [](EventTrigger& x, int type, Function fn) {
                // Refused at once, so that a missing function is reported to the script adding it
                // and not later, when the event fires.
                if (!fn) throw std::invalid_argument("a listener function is needed");
                // The type is checked before GetOrAdd runs, so a bad number does not touch the
                // trigger's entries. The function is then held twice: in the lambda that calls it
                // and in the key that RemoveListener compares. The lambda passes the event through
                // Share, so the script sees its most derived class.
                x.GetOrAdd(CheckType(type))
                    .callback.AddListener([fn](BaseEventData& d) { fn.Invoke<void>(Share(d)); },
                                          std::make_shared<FunctionKey>(fn));
              })
      .Method("RemoveListener",
              [](EventTrigger& x, int type, const Function& fn) {
                return x.GetOrAdd(CheckType(type)).callback.RemoveListenerByKey([&](const auto& key) {
                  // A listener added from elsewhere may carry another kind of key or none. The
                  // cast gives null for both, and such listeners do not match.
                  auto* k = dynamic_cast<const FunctionKey*>(key.get());
                  return k && k->fn == fn;
                });
              })
      .Method("RemoveAllListeners", &EventTrigger::Clear)
      // A script table as the handler: each of its functions named after a notification
      // ("OnPointerClick", "OnBeginDrag"...) is called as handler:OnX(data).
      .Static("Implement",
              [](SceneObject* so, const Value& handler) {
                // The arguments and the script state are checked before a trigger is looked up or
                // added, so a refused call leaves the scene object without a new component.
                if (!engine::IsAlive(so)) throw std::invalid_argument("a scene object is needed");
                if (handler.ReferenceType() != LUA_TTABLE) throw std::invalid_argument("a handler table is needed");
                lua_State* L = handler.Ref().MainState();
                if (!L) throw std::runtime_error("the script state is closed");
                // An existing trigger is reused, so several handler tables can be attached to one
                // scene object and share its trigger with listeners added by AddListener.
                auto* trigger = so->GetComponent<EventTrigger>();
                if (!trigger) trigger = so->AddComponent<EventTrigger>();
                // Remembered so the handler table can be addressed by a fixed index while fields
                // come and go above it. With 5 values on the stack the table sits at 6 and each
                // looked-up field at 7.
                const int top = lua_gettop(L);
                handler.Push(L);
                for (int i = 0; i < kEventTriggerTypeCount; ++i) {
                  const auto type = static_cast<EventTriggerType>(i);
                  const std::string name = "On" + std::string(EventTriggerTypeName(type));
                  // This lookup honours __index, so methods a handler inherits from a class table
                  // are found as well as its own.
                  lua_getfield(L, top + 1, name.c_str());
                  // A notification the table does not name gives nil and is skipped, so a handler
                  // implements just the ones it needs. A field of the right name that is not a
                  // function is skipped too.
                  if (lua_isfunction(L, -1)) {
                    Function fn(L, -1);
                    // The handler is captured as a reference, which keeps the table alive as long
                    // as the listener, and is passed first so that it arrives as self. The
                    // function is looked up once: assigning a new OnPointerClick to the table
                    // later does not replace the listener. RemoveListener can take it off when
                    // given the same function.
                    trigger->GetOrAdd(type).callback.AddListener(
                        [fn, handler](BaseEventData& d) { fn.Invoke<void>(handler, Share(d)); },
                        std::make_shared<FunctionKey>(fn));
                  }
                  // Runs whether or not a function was found, so each round starts with the
                  // handler table on top.
                  lua_pop(L, 1);
                }
                // Drops the handler table, leaving the stack at the height it had on entry.
                lua_settop(L, top);
                return trigger;
              })
      .Method("Handles", [](const EventTrigger& x, int type) { return x.Handles(CheckType(type)); });
  Prepare(t.Info());

  // An empty tag type: the binding layer needs a class to hang the static functions on, and no
  // object of it is made.
  struct ExecuteEventsApi {};
  Bind<ExecuteEventsApi>("Engine.ExecuteEvents")
      .Static("Execute",
              [](SceneObject* target, const std::shared_ptr<BaseEventData>& data, int type) {
                // The record is passed by reference, so a missing one has to be stopped here. The
                // type is checked while the arguments are evaluated, before any handler runs; the
                // target goes on unchecked.
                if (!data) throw std::invalid_argument("event data is needed");
                return ExecuteEvents::Execute(target, *data, CheckType(type));
              })
      .Static("ExecuteHierarchy",
              [](SceneObject* root, const std::shared_ptr<BaseEventData>& data, int type) {
                if (!data) throw std::invalid_argument("event data is needed");
                return ExecuteEvents::ExecuteHierarchy(root, *data, CheckType(type));
              })
      .Static("GetEventHandler",
              [](SceneObject* root, int type) { return ExecuteEvents::GetEventHandler(root, CheckType(type)); })
      .Static("CanHandle", [](SceneObject* so, int type) { return ExecuteEvents::CanHandle(so, CheckType(type)); });
}

// Built during static initialisation, which is how these bindings reach the binding layer without
// a call from elsewhere. The event records go first because the systems and triggers use them in
// their signatures.
const Registrar kEventBindings([] {
  BindEventData();
  BindSystems();
  BindTriggers();
});

}  // namespace
}  // namespace script::engine_lua
