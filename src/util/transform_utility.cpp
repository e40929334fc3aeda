/*
 * Converts points by passing a camera to RectTransformUtility, and scales sprites to an
 * orthographic view. The overloads without a camera read one of the two static handles and call
 * the overload that takes it, so assigning a handle changes later conversions everywhere.
 * ResizeSpriteToScreen uses neither handle: it takes its camera as an argument or falls back to
 * the main one.
 */
#include "util/transform_utility.h"

#include <string>

#include "engine/assets/sprite.h"
#include "engine/camera/rect_transform_utility.h"
#include "engine/core/log.h"
#include "engine/scene/screen.h"
#include "engine/ui/widgets.h"

using engine::Camera;
using engine::RectTransformUtility;

engine::Vector2 TransformUtility::WorldToScreenPoint(engine::Vector3 worldPoint) {
  // The handle is read on each call, so an unset or destroyed camera is passed on as null rather
  // than as a dangling pointer.
  return WorldToScreenPoint(ScenceCamera.Get(), worldPoint);
}

engine::Vector2 TransformUtility::WorldToScreenPoint(const Camera* cam, engine::Vector3 worldPoint) {
  return RectTransformUtility::WorldToScreenPoint(cam, worldPoint);
}

bool TransformUtility::ScreenPointToWorldPointInRectangle(const engine::Component& rect, engine::Vector2 screenPoint,
                                                          engine::Vector3& worldPoint) {
  return ScreenPointToWorldPointInRectangle(rect, screenPoint, CanvasCamera.Get(), worldPoint);
}

bool TransformUtility::ScreenPointToWorldPointInRectangle(const engine::Component& rect, engine::Vector2 screenPoint,
                                                          const Camera* cam, engine::Vector3& worldPoint) {
  return RectTransformUtility::ScreenPointToWorldPointInRectangle(rect, screenPoint, cam, worldPoint);
}

bool TransformUtility::ScreenPointToLocalPointInRectangle(const engine::Component& rect, engine::Vector2 screenPoint,
                                                          engine::Vector2& localPoint) {
  return ScreenPointToLocalPointInRectangle(rect, screenPoint, CanvasCamera.Get(), localPoint);
}

bool TransformUtility::ScreenPointToLocalPointInRectangle(const engine::Component& rect, engine::Vector2 screenPoint,
                                                          const Camera* cam, engine::Vector2& localPoint) {
  return RectTransformUtility::ScreenPointToLocalPointInRectangle(rect, screenPoint, cam, localPoint);
}

void SpriteFuncs::ResizeSpriteToScreen(engine::SceneObject* theSprite, const Camera* theCamera, int fitToScreenWidth,
                                       int fitToScreenHeight) {
  if (!engine::IsAlive(theSprite)) return;
  auto* renderer = theSprite->GetComponent<engine::ui::SpriteRenderer>();
  // Only a null camera is replaced by the main one. A camera that was passed but has been
  // destroyed is caught by the check further down and gives the warning.
  if (!theCamera) theCamera = Camera::Main();
  // The reset comes before the checks, so each early return below leaves (1, 1, 1) and not the
  // scale of an earlier fit.
  theSprite->SetLocalScale({1, 1, 1});
  const std::string who = "SpriteFuncs.ResizeSpriteToScreen '" + theSprite->GetName() + "': ";
  if (fitToScreenWidth == 0 && fitToScreenHeight == 0) return;
  if (!renderer) {
    engine::Log::Warning(who + "no sprite renderer; scale kept at (1, 1, 1)");
    return;
  }
  if (!engine::IsAlive(theCamera)) {
    engine::Log::Warning(who + "no camera; scale kept at (1, 1, 1)");
    return;
  }
  const engine::Vector2 bounds = renderer->sprite ? renderer->sprite->Bounds() : engine::Vector2{};
  // An axis that is not fitted may have no size. A missing sprite counts as zero bounds and ends
  // here, and the negated comparison also stops NaN, so the divisions below get a positive size.
  if ((fitToScreenWidth != 0 && !(bounds.x > 0)) || (fitToScreenHeight != 0 && !(bounds.y > 0))) {
    engine::Log::Warning(who + "the sprite's bounds have no size; scale kept at (1, 1, 1)");
    return;
  }
  // Half the height of the view in world units, hence the factor 2 below.
  const float o = theCamera->orthographicSize;
  const float sw = static_cast<float>(engine::Screen::Width());
  const float sh = static_cast<float>(engine::Screen::Height());
  engine::Vector3 scale{1, 1, 1};
  // With o = 5 on a 1920 x 1080 screen the view is 10 high and about 17.78 wide. A sprite 2 wide
  // gets x = 8.89 for a fit of 1, and 4.44 for a fit of 2.
  if (fitToScreenWidth != 0) scale = {(2 * o / sh * sw) / bounds.x / static_cast<float>(fitToScreenWidth), scale.y, 0};
  // Keeps the x scale from the width fit, so with both fits set each axis is stretched on its own
  // and the sprite's proportions can change.
  if (fitToScreenHeight != 0) scale = {scale.x, 2 * o / bounds.y / static_cast<float>(fitToScreenHeight), 0};
  theSprite->SetLocalScale(scale);
}
