#pragma once
// Canvases: the root of a UI tree. A canvas gives its layout rectangle the screen size divided
// by its scale factor (overlay mode), or its camera's screen area so divided (camera mode); a
// world canvas keeps its own rectangle. A camera canvas sits on the plane `planeDistance` in
// front of its camera, turned with it and scaled to fill its view, so the camera draws it with
// its own projection (in perspective for a perspective camera) and pointers hit it through that
// camera where it shows.
// UpdateCanvas() lays out the layout groups and fitters beneath it, then rebuilds the graphics
// that are dirty or whose rectangle or group alpha changed, recording each one's clip; the frame
// loop does so before drawing and scripts can force it with ForceUpdateCanvases().

#include <vector>

#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "engine/scene/behaviour.h"

namespace engine {
class Camera;
class SceneObject;
}

namespace engine::ui {

class Canvas : public Behaviour {
 public:
  enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

  Canvas();
  ~Canvas() override;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  int sortingOrder = 0;
  bool pixelPerfect = false;
  float scaleFactor = 1;
  // The camera that shows a camera or world canvas (and through which pointers hit it); a camera
  // canvas without one is shown as an overlay, a world canvas without one through the main camera.
  Handle<Camera> worldCamera;
  // How far in front of its camera a camera canvas is placed, in world units.
  float planeDistance = 100;

  // Sizes the root rectangle from the screen and rebuilds every dirty graphic below.
  void UpdateCanvas();
  // Every enabled canvas of the scene, in sort order. The frame loop runs it every frame right
  // after the GUI pass, before the renderer draws; scripts call it to see the layout at once.
  static void ForceUpdateCanvases();
  [[nodiscard]] static int LiveCount() noexcept;
  // By sortingOrder, equal orders keeping their places.
  static void SortByOrder(std::vector<Canvas*>& canvases);
  // A rectangle in screen pixels, rounded to whole pixels when pixelPerfect is on.
  [[nodiscard]] Rect PixelAdjustRect(const Rect& local) const;

 private:
  // Sizes the root rectangle and, for a camera canvas with its camera, places it on the plane.
  void PlaceRoot(SceneObject& so);

  bool onCameraPlane_ = false;  // placed on a camera's plane by the last update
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
  CanvasGroup();
  float alpha = 1;
  bool blocksRaycasts = true;
  bool interactable = true;
  bool ignoreParentGroups = false;

  // The alpha of the enabled groups on `so` and above multiplied (each clamped to 0..1, NaN as
  // 1), stopping after a group that ignores its parents' groups.
  [[nodiscard]] static float AlphaAt(const SceneObject& so);
  // This group's alpha clamped to 0..1, NaN as 1.
  [[nodiscard]] float ClampedAlpha() const noexcept { return alpha != alpha ? 1.0f : alpha < 0 ? 0 : alpha > 1 ? 1 : alpha; }
};

}  // namespace engine::ui
