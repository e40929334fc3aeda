#pragma once
// SDL's window events into the engine: mouse, touch, keys and text into engine::Input, a
// resize into the screen size (and so every camera's aspect), closing the window into a quit.
// Pump() runs before each frame (the run loop calls it), so what happened since the previous
// frame is seen by this one. A press and release that both arrive before one frame (a quick
// click) keep the button down for that frame and release it at the next, so no click is lost.
// While it lives, the engine clipboard is the system's, and an input method's composition
// reaches engine::Input (its candidates shown where Input's composition cursor says).

#include <vector>

#include "engine/math/vector.h"

namespace engine::render {

class RenderTarget;

class WindowInput {
 public:
  explicit WindowInput(RenderTarget& target);
  ~WindowInput();
  WindowInput(const WindowInput&) = delete;
  WindowInput& operator=(const WindowInput&) = delete;
  void Pump();

 private:
  struct Release {
    int kind;  // 0 mouse button, 1 key
    int code;
  };
  RenderTarget& target_;
  std::vector<Release> deferred_;
  Vector2 imePos_{-1, -1};
};

}  // namespace engine::render
