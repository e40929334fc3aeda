/*
 * Turns raw touch, mouse and key input into notifications on scene objects. Each frame Process
 * first serves the selected object, then either the touches or the mouse. Every pointer has a
 * record that lasts between frames: its position and hit are refreshed, then press, hover and drag
 * steps read and change it in that order. The record carries the state that links a press to its
 * later drag, click or release, so the order of the steps matters. Disabling the module ends
 * whatever is in progress and drops the records.
 */
#include "engine/events/input_module.h"

#include <algorithm>
#include <cmath>

#include "engine/events/event_system.h"
#include "engine/events/execute_events.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"

namespace engine::events {
namespace {

const ClassRegistration kStandaloneInputModuleClass =
    Describe<StandaloneInputModule>("Engine.StandaloneInputModule")
        .Base("Engine.BaseInputModule")
        .Field("doubleClickSeconds", &StandaloneInputModule::doubleClickSeconds);

using T = EventTriggerType;

// Finds the nearest object that is a or an ancestor of a, and also b or an ancestor of b. For
// list/cellA/icon and list/cellB that is list. With no shared ancestor, or with either one null,
// the result is null and callers walk up to the top.
SceneObject* FindCommonRoot(SceneObject* a, SceneObject* b) {
  for (SceneObject* x = a; x; x = x->GetParent()) {
    for (SceneObject* y = b; y; y = y->GetParent()) {
      if (x == y) return x;
    }
  }
  return nullptr;
}

bool ShouldStartDrag(Vector2 pressPos, Vector2 currentPos, float threshold, bool useThreshold) {
  if (!useThreshold) return true;
  // Squared lengths avoid a square root. With a threshold of 10, a move of (6, 8) gives 100 and
  // starts the drag, while (6, 7) gives 85 and does not.
  return (pressPos - currentPos).SquaredMagnitude() >= threshold * threshold;
}

void RemoveHovered(PointerEventData& data, SceneObject* so) {
  auto& h = data.hovered;
  h.erase(std::remove_if(h.begin(), h.end(), [so](const Handle<SceneObject>& x) { return x.Get() == so; }), h.end());
}

}  // namespace

BaseInput& BaseInputModule::GetInput() const {
  // One default input is shared by the modules that have no override.
  static BaseInput standard;
  return override_ ? *override_ : standard;
}

EventSystem* BaseInputModule::GetEventSystem() const {
  SceneObject* so = GetSceneObject();
  return so ? so->GetComponent<EventSystem>() : nullptr;
}

// The hits arrive sorted, so the first one whose object still exists is the topmost. With none,
// the default result has a null object, which the later steps read as nothing hit.
RaycastResult BaseInputModule::FindFirstRaycast(const std::vector<RaycastResult>& hits) {
  for (const auto& h : hits) {
    if (h.gameObject.Get()) return h;
  }
  return {};
}

// Moves the hover from the old object to newEnter, sending exits before enters. Going from
// list/cellA/icon to list/cellB exits icon and cellA and enters cellB; list is their common root
// and hears nothing. A null newEnter leaves everything.
void BaseInputModule::HandlePointerExitAndEnter(PointerEventData& data, SceneObject* newEnter) {
  // Also taken when the entered object has been destroyed: its parents can no longer be reached
  // from it, so the hovered list tells which objects still need an exit.
  if (!newEnter || !data.pointerEnter.Get()) {
    // Everything hovered is left: exit to each, the innermost first.
    std::vector<Handle<SceneObject>> left = std::move(data.hovered);
    // A moved-from vector has no specified content, so it is cleared explicitly before handlers
    // can see it.
    data.hovered.clear();
    for (auto& h : left) ExecuteEvents::Execute(h.Get(), data, T::PointerExit);
    if (!newEnter) {
      data.pointerEnter = nullptr;
      return;
    }
  }
  if (data.pointerEnter.Get() == newEnter && data.pointerEnter.Get()) return;

  SceneObject* commonRoot = FindCommonRoot(data.pointerEnter.Get(), newEnter);
  if (SceneObject* old = data.pointerEnter.Get()) {
    for (SceneObject* t = old; t && t != commonRoot; t = t->GetParent()) {
      ExecuteEvents::Execute(t, data, T::PointerExit);
      RemoveHovered(data, t);
    }
  }
  // Enter handlers already see the new object in pointerEnter, while the exit handlers above still
  // saw the old one.
  data.pointerEnter = Handle<SceneObject>(newEnter);
  // Enter from the innermost object outwards; hovered keeps the innermost first.
  std::vector<Handle<SceneObject>> entered;
  for (SceneObject* t = newEnter; t && t != commonRoot; t = t->GetParent()) {
    ExecuteEvents::Execute(t, data, T::PointerEnter);
    entered.emplace_back(t);
  }
  // The shared ancestors are still in the list, so the new objects go in front: after cellA's part
  // is removed, {list} becomes {cellB, list}.
  data.hovered.insert(data.hovered.begin(), entered.begin(), entered.end());
}

// ---------------------------------------------------------------- standalone module

PointerEventData& StandaloneInputModule::Data(int pointerId, bool& created) {
  // Indexing adds an empty slot for an unknown id. The record itself lives on the heap, so a
  // reference to it stays valid while records for other ids are added.
  auto& slot = pointers_[pointerId];
  created = !slot;
  if (created) {
    slot = std::make_shared<PointerEventData>(GetEventSystem());
    slot->pointerId = pointerId;
  }
  return *slot;
}

PointerEventData* StandaloneInputModule::GetPointerData(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it == pointers_.end() ? nullptr : it->second.get();
}

bool StandaloneInputModule::IsPointerOverGameObject(int pointerId) const {
  PointerEventData* d = GetPointerData(pointerId);
  return d && d->pointerEnter.Get() != nullptr;
}

void StandaloneInputModule::Raycast(PointerEventData& data) {
  // Without an event system there are no hits, so the pointer counts as being over nothing.
  if (EventSystem* es = GetEventSystem()) {
    es->RaycastAll(data, hits_);
  } else {
    hits_.clear();
  }
  data.pointerCurrentRaycast = FindFirstRaycast(hits_);
  hits_.clear();
}

void StandaloneInputModule::Process() {
  BaseInput& in = GetInput();
  // Runs before the pointer steps, so keys go to the object that was selected before this frame's
  // presses.
  SendSelectedEvents();
  // While a finger is down the mouse is not processed at all.
  if (in.TouchCount() > 0) {
    ProcessTouches();
  } else if (in.MousePresent()) {
    ProcessMouse();
  }
}

void StandaloneInputModule::ProcessTouches() {
  BaseInput& in = GetInput();
  const int count = in.TouchCount();
  for (int i = 0; i < count; ++i) {
    Touch touch = in.GetTouch(i);
    bool created = false;
    PointerEventData& data = Data(touch.fingerId, created);
    const bool pressed = touch.phase == TouchPhase::Began;
    const bool released = touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled;
    // Clears the used mark left from the previous frame, as the record is reused.
    data.Reset();
    // Must come before the position is overwritten. From (100, 50) to (103, 54) the delta is (3,
    // 4); a new touch has no earlier position, so its delta is zero.
    data.delta = (pressed || created) ? Vector2() : touch.position - data.position;
    data.position = touch.position;
    data.button = PointerEventData::InputButton::Left;
    data.scrollDelta = {};
    Raycast(data);
    ProcessPress(data, pressed, released, true);
    // A lifted finger keeps its record (for counting taps) but hovers and holds nothing.
    if (!released) {
      ProcessMove(data);
      ProcessDrag(data);
    }
  }
}

void StandaloneInputModule::ProcessMouse() {
  BaseInput& in = GetInput();
  bool created = false;
  PointerEventData& left = Data(PointerEventData::kMouseLeftId, created);
  const Vector2 pos = in.MousePosition();
  left.Reset();
  left.delta = created ? Vector2() : pos - left.position;
  left.position = pos;
  left.scrollDelta = in.MouseScrollDelta();
  left.button = PointerEventData::InputButton::Left;
  Raycast(left);

  // Right and middle share the left's position and hit.
  PointerEventData* buttons[3] = {&left, nullptr, nullptr};
  const int ids[3] = {PointerEventData::kMouseLeftId, PointerEventData::kMouseRightId,
                      PointerEventData::kMouseMiddleId};
  // Each button has its own record because presses, drags and click counts run independently. b
  // serves both as the button number and as the InputButton value.
  for (int b = 1; b < 3; ++b) {
    PointerEventData& d = Data(ids[b], created);
    d.Reset();
    d.delta = left.delta;
    d.position = pos;
    d.scrollDelta = {};
    d.button = static_cast<PointerEventData::InputButton>(b);
    d.pointerCurrentRaycast = left.pointerCurrentRaycast;
    buttons[b] = &d;
  }

  for (int b = 0; b < 3; ++b) {
    PointerEventData& d = *buttons[b];
    ProcessPress(d, in.GetMouseButtonDown(b), in.GetMouseButtonUp(b), false);
    // Only the left record follows the hover here, so one mouse movement does not send its enters
    // and exits three times.
    if (b == 0) ProcessMove(d);
    ProcessDrag(d);
  }

  if (left.IsScrolling()) {
    SceneObject* over = left.pointerCurrentRaycast.gameObject.Get();
    ExecuteEvents::ExecuteHierarchy(ExecuteEvents::GetEventHandler(over, T::Scroll), left, T::Scroll);
  }
}

void StandaloneInputModule::DeselectIfSelectionChanged(SceneObject* currentOverGo, BaseEventData& data) {
  EventSystem* es = GetEventSystem();
  if (!es) return;
  // Pressing something that cannot be selected clears the selection.
  SceneObject* selectHandler = ExecuteEvents::GetEventHandler(currentOverGo, T::Select);
  // Pressing a child of the selected object keeps the selection, since the walk up from the child
  // reaches the selected one. Pressing another selectable object clears it as well; nothing here
  // selects the new object.
  if (selectHandler != es->CurrentSelectedGameObject()) es->SetSelectedGameObject(nullptr, &data);
}

void StandaloneInputModule::ProcessPress(PointerEventData& data, bool pressed, bool released, bool touch) {
  SceneObject* currentOverGo = data.pointerCurrentRaycast.gameObject.Get();

  if (pressed) {
    data.eligibleForClick = true;
    data.delta = {};
    data.dragging = false;
    data.useDragThreshold = true;
    data.pressPosition = data.position;
    data.pointerPressRaycast = data.pointerCurrentRaycast;
    // Comes before PointerDown, so a selection made by a PointerDown handler is not cleared again.
    DeselectIfSelectionChanged(currentOverGo, data);
    // A finger has not hovered before it lands, so the enter has to be sent here, ahead of
    // PointerDown.
    if (touch && data.pointerEnter.Get() != currentOverGo) {
      HandlePointerExitAndEnter(data, currentOverGo);
      data.pointerEnter = Handle<SceneObject>(currentOverGo);
    }

    SceneObject* newPressed = ExecuteEvents::ExecuteHierarchy(currentOverGo, data, T::PointerDown);
    // An object that handles only clicks still becomes the pressed object; otherwise the release
    // would have nothing to match its click against.
    if (!newPressed) newPressed = ExecuteEvents::GetEventHandler(currentOverGo, T::PointerClick);

    const double now = Time::UnscaledTime();
    // Compares with the previous press, so lastPress and clickTime are updated only afterwards. If
    // doubleClickSeconds were 0.3, presses on one object at 1.0 and 1.2 would count 1 and 2, and
    // one at 1.6 would start again at 1.
    if (newPressed && newPressed == data.lastPress.Get() && now - data.clickTime < doubleClickSeconds) {
      ++data.clickCount;
    } else {
      data.clickCount = 1;
    }
    data.clickTime = now;

    data.pointerPress = Handle<SceneObject>(newPressed);
    data.rawPointerPress = Handle<SceneObject>(currentOverGo);
    data.lastPress = Handle<SceneObject>(newPressed);
    // Looked up from the hit, apart from the press: on a button inside a scrolling list, the
    // button can take the press and the list the drag.
    data.pointerDrag = Handle<SceneObject>(ExecuteEvents::GetEventHandler(currentOverGo, T::Drag));
    // Sent before any movement counts, so a handler can clear useDragThreshold to make the drag
    // start at the first move. The flag is set again at every press.
    if (SceneObject* drag = data.pointerDrag.Get()) ExecuteEvents::Execute(drag, data, T::InitializePotentialDrag);
  }

  if (released) {
    // The pressed object gets the PointerUp even when the pointer is now over something else.
    ExecuteEvents::Execute(data.pointerPress.Get(), data, T::PointerUp);
    SceneObject* clickHandler = ExecuteEvents::GetEventHandler(currentOverGo, T::PointerClick);
    SceneObject* press = data.pointerPress.Get();
    // A click needs the release to lead to the same object as the press. Drop is considered only
    // when there is no click.
    if (press && press == clickHandler && data.eligibleForClick) {
      ExecuteEvents::Execute(press, data, T::PointerClick);
    } else if (data.pointerDrag.Get() && data.dragging) {
      ExecuteEvents::ExecuteHierarchy(currentOverGo, data, T::Drop);
    }
    data.eligibleForClick = false;
    data.pointerPress = nullptr;
    data.rawPointerPress = nullptr;
    // EndDrag follows Drop, and pointerDrag is cleared last, so the drop handler can still read
    // which object was dragged.
    if (SceneObject* drag = data.pointerDrag.Get(); drag && data.dragging) {
      ExecuteEvents::Execute(drag, data, T::EndDrag);
    }
    data.dragging = false;
    data.pointerDrag = nullptr;

    if (touch) {
      // A finger that lifts hovers nothing any more.
      HandlePointerExitAndEnter(data, nullptr);
    } else if (currentOverGo != data.pointerEnter.Get()) {
      // Going through null sends a full exit and then a full enter, so ancestors shared by the old
      // and new objects are notified too.
      HandlePointerExitAndEnter(data, nullptr);
      HandlePointerExitAndEnter(data, currentOverGo);
    }
  }
}

void StandaloneInputModule::ProcessMove(PointerEventData& data) {
  HandlePointerExitAndEnter(data, data.pointerCurrentRaycast.gameObject.Get());
}

void StandaloneInputModule::ProcessDrag(PointerEventData& data) {
  SceneObject* drag = data.pointerDrag.Get();
  // A drag in progress gets no Drag notification in a frame without movement.
  if (!drag || !data.IsPointerMoving()) return;
  EventSystem* es = GetEventSystem();
  const float threshold = es ? static_cast<float>(es->pixelDragThreshold) : 10.0f;
  if (!data.dragging && ShouldStartDrag(data.pressPosition, data.position, threshold, data.useDragThreshold)) {
    // BeginDrag handlers still see dragging as false; it is set once they return.
    ExecuteEvents::Execute(drag, data, T::BeginDrag);
    data.dragging = true;
  }
  if (!data.dragging) return;
  if (SceneObject* press = data.pointerPress.Get(); press && press != drag) {
    // The press turned into someone else's drag: the pressed object lets go, without a click.
    ExecuteEvents::Execute(press, data, T::PointerUp);
    data.eligibleForClick = false;
    data.pointerPress = nullptr;
    data.rawPointerPress = nullptr;
  }
  // A handler may have ended the drag (a disabled object): check again.
  if (SceneObject* d = data.pointerDrag.Get()) ExecuteEvents::Execute(d, data, T::Drag);
}

void StandaloneInputModule::SendSelectedEvents() {
  EventSystem* es = GetEventSystem();
  SceneObject* selected = es ? es->CurrentSelectedGameObject() : nullptr;
  if (!selected) return;
  auto baseData = std::make_shared<BaseEventData>(es);
  BaseEventData& base = *baseData;
  ExecuteEvents::Execute(selected, base, T::UpdateSelected);
  // A handler that marks the UpdateSelected data as used keeps this frame's keys to itself, so no
  // Move, Submit or Cancel follows.
  if (!es->sendNavigationEvents || base.Used()) return;
  BaseInput& in = GetInput();

  // Event data is made only for a key that sends something (handlers may keep it).
  Vector2 move;
  MoveDirection dir = MoveDirection::None;
  // At most one direction is sent per frame; when several arrow keys go down together, left wins,
  // then right, up and down.
  if (in.GetKeyDown(KeyCode::LeftArrow)) {
    move = {-1, 0}, dir = MoveDirection::Left;
  } else if (in.GetKeyDown(KeyCode::RightArrow)) {
    move = {1, 0}, dir = MoveDirection::Right;
  } else if (in.GetKeyDown(KeyCode::UpArrow)) {
    move = {0, 1}, dir = MoveDirection::Up;
  } else if (in.GetKeyDown(KeyCode::DownArrow)) {
    move = {0, -1}, dir = MoveDirection::Down;
  }
  if (dir != MoveDirection::None) {
    auto axis = std::make_shared<AxisEventData>(es);
    axis->moveVector = move;
    axis->moveDir = dir;
    // The selection is read again for each notification, because the handler before it may have
    // moved it.
    ExecuteEvents::Execute(es->CurrentSelectedGameObject(), *axis, T::Move);
  }
  const bool submit = in.GetKeyDown(KeyCode::Return), cancel = in.GetKeyDown(KeyCode::Escape);
  if (!submit && !cancel) return;
  auto data = std::make_shared<BaseEventData>(es);
  if (submit) ExecuteEvents::Execute(es->CurrentSelectedGameObject(), *data, T::Submit);
  if (cancel) ExecuteEvents::Execute(es->CurrentSelectedGameObject(), *data, T::Cancel);
}

void StandaloneInputModule::ReleaseAll() {
  // Ends presses and drags in flight so no handler waits for a release that never comes.
  for (auto& [id, d] : pointers_) {
    // PointerUp comes before EndDrag, as in a normal release, but no click or drop is sent.
    ExecuteEvents::Execute(d->pointerPress.Get(), *d, T::PointerUp);
    if (d->dragging) ExecuteEvents::Execute(d->pointerDrag.Get(), *d, T::EndDrag);
    HandlePointerExitAndEnter(*d, nullptr);
  }
  // Dropping the records also forgets the click counts and last positions, so each pointer starts
  // afresh.
  pointers_.clear();
}

void StandaloneInputModule::OnDisable() { ReleaseAll(); }

}  // namespace engine::events
