#pragma once
// Screen captures for the scripts: the screen area under a UI rectangle, the whole screen, or
// what the screen shows once a camera has drawn its next frame. Each waits for the end of the
// current frame on the shared routine host of Utility, then reads the screen back (drawn offscreen
// when no window draws it) into a new readable texture. A capture that gets no pixels calls its
// callback with null, logged. Main thread only.

#include <functional>
#include <memory>

#include "engine/assets/texture.h"
#include "engine/camera/camera.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/routine.h"
#include "engine/ui/rect_transform.h"

namespace Vesperin {

using TextureCallback = std::function<void(std::shared_ptr<engine::Texture2D>)>;

class Capture {
 public:
  Capture() = delete;

  // The area of UIRect's size around its anchored position, taken as offset from the screen's
  // centre (a rectangle anchored there in a canvas of screen pixels), clipped to the screen.
  static engine::RoutineHandle UI(engine::RectTransform* UIRect, TextureCallback cb);
  static engine::RoutineHandle FullScreen(TextureCallback cb);
};

class OneShotCameraCapture : public engine::Behaviour {
 public:
  // Adds a capture to the camera's object: at the end of the camera's next frame the screen is
  // read into a texture for `cb`, and the capture removes itself (also when reading or `cb`
  // fails; the failure is passed on). Null for a missing camera.
  static OneShotCameraCapture* Do(engine::Camera* cam, TextureCallback cb);

 private:
  engine::Routine Run();
  TextureCallback callback;
};

namespace capture_detail {
// The screen read back as a texture; null (logged) when nothing could be read.
std::shared_ptr<engine::Texture2D> ReadScreenTexture(const engine::Rect& area, const char* who);
}  // namespace capture_detail

}  // namespace Vesperin
