#pragma once
// Keyboard, mouse, touch and text state as frame-stepped code reads it. Whatever feeds input (a
// window, or a test's synthetic events) calls the Set functions at any time on the main thread;
// the changes take effect at the start of the next frame, so "went down in this frame" holds for
// exactly one frame. Positions are in screen pixels from the bottom-left corner (y up).
//
// Touches: fingers reported with SetTouch get a phase per frame (began, moved, stationary, then
// ended for one frame after they lift). Until a touch device has reported a finger, the left
// mouse button stands in as finger 0, so touch polling works with a mouse.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/math/vector.h"

namespace engine {

enum class KeyCode : int32_t {
  None = 0,
  Backspace = 8,
  Tab = 9,
  Return = 13,
  Escape = 27,
  Space = 32,
  BackQuote = 96,
  A = 97,
  C = 99,
  V = 118,
  X = 120,
  Z = 122,
  Delete = 127,
  UpArrow = 273,
  DownArrow = 274,
  RightArrow = 275,
  LeftArrow = 276,
  Insert = 277,
  Home = 278,
  End = 279,
  PageUp = 280,
  PageDown = 281,
  RightShift = 303,
  LeftShift = 304,
  RightControl = 305,
  LeftControl = 306,
  RightAlt = 307,
  LeftAlt = 308,
  RightCommand = 309,
  LeftCommand = 310,
};

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct Touch {
  int fingerId = 0;
  Vector2 position;
  Vector2 deltaPosition;  // since the previous frame
  TouchPhase phase = TouchPhase::Began;
};

class Input {
 public:
  static void SetKey(KeyCode key, bool down);
  static void SetMousePosition(Vector2 position);
  static void SetMouseButton(int button, bool down);
  // Wheel movement, added up until the next frame.
  static void AddMouseScroll(Vector2 delta);
  // A finger of a touch device, down at `position`, or lifted.
  static void SetTouch(int fingerId, Vector2 position, bool down);
  // Text typed (UTF-8), added up until the next frame.
  static void AddInputString(std::string_view text);
  // The text an input method is composing (UTF-8; empty when none), the latest one reported
  // being this frame's; `cursor` is the code point the method's cursor stands before.
  static void SetCompositionString(std::string_view text, int cursor = -1);
  // Where the input method should show its candidates: a screen point under the caret. The window
  // layer passes it on; headless it is only kept.
  static void SetCompositionCursorPos(Vector2 position);

  [[nodiscard]] static bool GetKey(KeyCode key);
  [[nodiscard]] static bool GetKeyDown(KeyCode key);
  [[nodiscard]] static bool GetKeyUp(KeyCode key);
  [[nodiscard]] static Vector2 MousePosition();
  [[nodiscard]] static bool GetMouseButton(int button);
  [[nodiscard]] static bool GetMouseButtonDown(int button);
  [[nodiscard]] static bool GetMouseButtonUp(int button);
  [[nodiscard]] static Vector2 MouseScrollDelta();
  [[nodiscard]] static int TouchCount();
  // Touch `index` of this frame (0..TouchCount()-1); a default touch outside that range.
  [[nodiscard]] static Touch GetTouch(int index);
  // True once a touch device has reported a finger (the mouse no longer stands in).
  [[nodiscard]] static bool TouchDeviceSeen();
  [[nodiscard]] static const std::string& InputString();
  [[nodiscard]] static const std::string& CompositionString();
  [[nodiscard]] static int CompositionCursor();
  [[nodiscard]] static Vector2 CompositionCursorPos();

  // Takes the changes made since the last frame (the engine calls it at the start of each frame).
  static void BeginFrame();
  // Nothing pressed, the pointer at the origin.
  static void Reset();
};

}  // namespace engine
