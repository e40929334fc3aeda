#pragma once
// Keyboard and mouse state as frame-stepped code reads it. Whatever feeds input (a window, or a
// test's synthetic events) calls the Set functions at any time on the main thread; the changes
// take effect at the start of the next frame, so "went down in this frame" holds for exactly one
// frame. Mouse positions are in screen pixels from the bottom-left corner (y up).

#include <cstdint>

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
  Z = 122,
  Delete = 127,
  UpArrow = 273,
  DownArrow = 274,
  RightArrow = 275,
  LeftArrow = 276,
};

class Input {
 public:
  static void SetKey(KeyCode key, bool down);
  static void SetMousePosition(Vector2 position);
  static void SetMouseButton(int button, bool down);

  [[nodiscard]] static bool GetKey(KeyCode key);
  [[nodiscard]] static bool GetKeyDown(KeyCode key);
  [[nodiscard]] static bool GetKeyUp(KeyCode key);
  [[nodiscard]] static Vector2 MousePosition();
  [[nodiscard]] static bool GetMouseButton(int button);
  [[nodiscard]] static bool GetMouseButtonDown(int button);
  [[nodiscard]] static bool GetMouseButtonUp(int button);

  // Takes the changes made since the last frame (the engine calls it at the start of each frame).
  static void BeginFrame();
  // Nothing pressed, the pointer at the origin.
  static void Reset();
};

}  // namespace engine
