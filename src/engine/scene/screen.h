#pragma once
// The size of the screen (or window) in pixels. Headless runs use the size they are given
// (1080 x 1920 unless set); a window sets it when it opens or is resized.

namespace engine {

class Screen {
 public:
  [[nodiscard]] static int Width();
  [[nodiscard]] static int Height();
  // Sizes below 1 are taken as 1.
  static void SetSize(int width, int height);
};

}  // namespace engine
