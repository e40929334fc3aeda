#pragma once
// What an event system hands to the handlers: the base record (the event system, a "used"
// mark), pointer records (one per mouse button or finger, kept from press to release), axis
// records for navigation, and ray-cast results.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/vector.h"
#include "engine/scene/scene_object.h"

namespace engine::events {

class EventSystem;
class BaseRaycaster;

struct RaycastResult {
  Handle<SceneObject> gameObject;
  BaseRaycaster* module = nullptr;  // valid for the current frame only
  float distance = 0;
  float index = 0;   // position in the raycaster's own list
  int depth = 0;     // draw order within its canvas: higher is drawn later, on top
  int sortingLayer = 0;
  int sortingOrder = 0;
  Vector3 worldPosition;
  Vector3 worldNormal;
  Vector2 screenPosition;
  int displayIndex = 0;

  [[nodiscard]] bool IsValid() const { return module != nullptr && gameObject.Get() != nullptr; }
  void Clear() { *this = RaycastResult(); }
  [[nodiscard]] std::string ToString() const;
};

// Event records are shared so that scripts can keep the live record of a pointer for the call.
class BaseEventData : public std::enable_shared_from_this<BaseEventData> {
 public:
  explicit BaseEventData(EventSystem* eventSystem = nullptr) : eventSystem_(eventSystem) {}
  virtual ~BaseEventData() = default;

  [[nodiscard]] EventSystem* GetEventSystem() const noexcept { return eventSystem_; }
  [[nodiscard]] SceneObject* SelectedObject() const;
  void SetSelectedObject(SceneObject* so) const;

  void Use() noexcept { used_ = true; }
  void Reset() noexcept { used_ = false; }
  [[nodiscard]] bool Used() const noexcept { return used_; }

 private:
  EventSystem* eventSystem_;
  bool used_ = false;
};

enum class MoveDirection { Left = 0, Up = 1, Right = 2, Down = 3, None = 4 };

class AxisEventData final : public BaseEventData {
 public:
  using BaseEventData::BaseEventData;
  Vector2 moveVector;
  MoveDirection moveDir = MoveDirection::None;
};

class PointerEventData final : public BaseEventData {
 public:
  enum class InputButton { Left = 0, Right = 1, Middle = 2 };
  // Mouse buttons use negative ids; fingers their own ids from 0.
  static constexpr int kMouseLeftId = -1, kMouseRightId = -2, kMouseMiddleId = -3;

  using BaseEventData::BaseEventData;

  int pointerId = kMouseLeftId;
  InputButton button = InputButton::Left;
  Vector2 position;       // screen pixels, y up
  Vector2 delta;          // since the previous frame
  Vector2 pressPosition;  // where the press began
  Vector2 scrollDelta;

  Handle<SceneObject> pointerEnter;     // the object under the pointer (the hit itself)
  Handle<SceneObject> pointerPress;     // the object that took the press
  Handle<SceneObject> lastPress;        // the previous pointerPress (for click counting)
  Handle<SceneObject> rawPointerPress;  // the hit at the press, handler or not
  Handle<SceneObject> pointerDrag;      // the object that takes the drag
  std::vector<Handle<SceneObject>> hovered;  // every object the pointer is inside, hit first

  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;

  bool eligibleForClick = false;
  bool dragging = false;
  bool useDragThreshold = true;
  int clickCount = 0;
  double clickTime = 0;  // unscaled seconds of the last press

  [[nodiscard]] bool IsPointerMoving() const noexcept { return delta.SquaredMagnitude() > 0; }
  [[nodiscard]] bool IsScrolling() const noexcept { return scrollDelta.SquaredMagnitude() > 0; }
  [[nodiscard]] std::string ToString() const;
};

}  // namespace engine::events
