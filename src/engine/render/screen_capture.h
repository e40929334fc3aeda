#pragma once
// Reading the screen back, for captures and screenshots. What is read is the current frame:
// the attached renderer's picture when it has drawn this frame already, otherwise the scene
// drawn now (without the GUI layers, which draw after the GUI pass) — through the attached
// renderer, or headless through an offscreen renderer of the screen's size kept for it. So a
// capture taken at the end of a frame sees that frame's scene, window or not.

#include <memory>

#include "engine/assets/image.h"
#include "engine/math/rect.h"

namespace engine {
class Texture2D;
}

namespace engine::render {

class ScreenCapture {
 public:
  // An area in screen pixels from the bottom-left (y up), clipped to the screen; bottom row
  // first. Empty when nothing of it is on the screen or no renderer can be made (logged).
  [[nodiscard]] static Image ReadScreen(const Rect& area);
  // The whole screen as a readable texture; null when it cannot be read (logged).
  [[nodiscard]] static std::shared_ptr<Texture2D> CaptureScreenshotAsTexture();
  // Drops the offscreen renderer kept for headless reads.
  static void Release();
};

}  // namespace engine::render
