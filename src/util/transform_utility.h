#pragma once
// TransformUtility: conversions between screen pixels, world points and layout rectangles with
// the cameras the scripts assign (ScenceCamera for world-to-screen, CanvasCamera for screen-to-UI;
// an unset camera means an overlay canvas, laid out in screen pixels around the world origin).
// SpriteFuncs: fitting a sprite renderer to the screen of an orthographic camera. Main thread only.

#include "engine/camera/camera.h"
#include "engine/core/object.h"
#include "engine/math/vector.h"
#include "engine/scene/component.h"
#include "engine/scene/scene_object.h"

class TransformUtility {
 public:
  TransformUtility() = delete;

  static inline engine::Handle<engine::Camera> ScenceCamera;
  static inline engine::Handle<engine::Camera> CanvasCamera;

  [[nodiscard]] static engine::Vector2 WorldToScreenPoint(engine::Vector3 worldPoint);
  [[nodiscard]] static engine::Vector2 WorldToScreenPoint(const engine::Camera* cam, engine::Vector3 worldPoint);
  // False when the screen point's ray misses the rectangle's plane.
  static bool ScreenPointToWorldPointInRectangle(const engine::Component& rect, engine::Vector2 screenPoint,
                                                 engine::Vector3& worldPoint);
  static bool ScreenPointToWorldPointInRectangle(const engine::Component& rect, engine::Vector2 screenPoint,
                                                 const engine::Camera* cam, engine::Vector3& worldPoint);
  static bool ScreenPointToLocalPointInRectangle(const engine::Component& rect, engine::Vector2 screenPoint,
                                                 engine::Vector2& localPoint);
  static bool ScreenPointToLocalPointInRectangle(const engine::Component& rect, engine::Vector2 screenPoint,
                                                 const engine::Camera* cam, engine::Vector2& localPoint);
};

class SpriteFuncs {
 public:
  SpriteFuncs() = delete;

  // Scales the sprite renderer's object so its sprite spans the screen's width divided by
  // `fitToScreenWidth` and/or its height divided by `fitToScreenHeight` (0 leaves that axis at 1;
  // the z scale becomes 0 once a fit applies). The main camera serves when `theCamera` is null.
  // The scale starts from (1, 1, 1); without a sprite renderer, a camera or a sprite of some size
  // on a fitted axis, it stays there (logged).
  static void ResizeSpriteToScreen(engine::SceneObject* theSprite, const engine::Camera* theCamera,
                                   int fitToScreenWidth, int fitToScreenHeight);
};
