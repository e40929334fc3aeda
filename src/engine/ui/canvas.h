#pragma once
// Canvases: the root of a UI tree. A canvas gives its layout rectangle the screen size divided
// by its scale factor (overlay and camera modes); a world canvas keeps its own rectangle.
// UpdateCanvas() rebuilds the dirty graphics beneath it; the frame does so before drawing and
// scripts can force it with ForceUpdateCanvases().

#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "engine/scene/behaviour.h"

namespace engine::ui {

class Canvas : public Behaviour {
 public:
  enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  int sortingOrder = 0;
  bool pixelPerfect = false;
  float scaleFactor = 1;

  // Sizes the root rectangle from the screen and rebuilds every dirty graphic below.
  void UpdateCanvas();
  // Every enabled canvas of the scene, as before drawing.
  static void ForceUpdateCanvases();
  // A rectangle in screen pixels, rounded to whole pixels when pixelPerfect is on.
  [[nodiscard]] Rect PixelAdjustRect(const Rect& local) const;
};

// Sets the canvas scale factor so a layout made for a reference resolution fits the screen,
// blending the width and height ratios by `matchWidthOrHeight` (0 width, 1 height) in log space.
class CanvasScaler : public Behaviour {
 public:
  Vector2 referenceResolution{800, 600};
  float matchWidthOrHeight = 0;

  [[nodiscard]] float ScaleFor(Vector2 screen) const;
};

// Alpha multiplied into the graphics below, and whether they take pointer hits or input.
class CanvasGroup : public Behaviour {
 public:
  float alpha = 1;
  bool blocksRaycasts = true;
  bool interactable = true;
  bool ignoreParentGroups = false;
};

}  // namespace engine::ui
