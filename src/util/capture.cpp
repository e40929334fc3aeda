/*
 * Reads pixels of the finished frame into textures and hands them to a callback. The rectangle and
 * full-screen captures run as routines on the host that Utility provides, while the camera capture
 * runs on a component added to the camera's own object and uses the camera for nothing else. These
 * three wait for the end of the frame, then go through one shared read that turns an empty result
 * into a logged null.
 */
#include "util/capture.h"

#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "engine/core/log.h"
#include "engine/render/screen_capture.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "util/utility.h"

namespace Vesperin {

namespace {

const engine::ClassRegistration kOneShotCameraCaptureClass =
    engine::Describe<OneShotCameraCapture>("Vesperin.OneShotCameraCapture");

engine::Rect ScreenRect() {
  return {0, 0, static_cast<float>(engine::Screen::Width()), static_cast<float>(engine::Screen::Height())};
}

// An empty callback is allowed: the texture is then dropped when the parameter goes out of scope.
void Deliver(const TextureCallback& cb, std::shared_ptr<engine::Texture2D> texture) {
  if (cb) cb(std::move(texture));
}

// Both parameters are taken by value, so they live in the routine's frame across the wait;
// references to the caller's arguments would dangle by then.
engine::Routine CaptureUI(engine::Handle<engine::RectTransform> rect, TextureCallback cb) {
  co_await engine::WaitEndOfFrame();
  const engine::RectTransform* rt = rect.Get();
  if (!rt) {
    engine::Log::Warning("Capture.UI: the rectangle is missing or destroyed; nothing captured");
    Deliver(cb, nullptr);
    co_return;
  }
  const engine::Rect r = rt->GetRect();
  // The size is truncated before centring, so the position is worked out from whole pixels. On a
  // 1920x1080 screen, a 300.7x101.2 rectangle anchored at (10, 20) becomes 300x101, with x = 10 +
  // 810 = 820 and y = trunc(20 + 489.5 + 0.5) = 510.
  const float w = std::trunc(r.width), h = std::trunc(r.height);
  const engine::Vector2 at = rt->GetAnchoredPosition();
  // Whole pixels, as a read of the screen takes them (the half pixel rounds the row).
  const engine::Rect area{std::trunc(at.x + (static_cast<float>(engine::Screen::Width()) - w) * 0.5f),
                          std::trunc(at.y + (static_cast<float>(engine::Screen::Height()) - h) * 0.5f + 0.5f), w, h};
  Deliver(cb, capture_detail::ReadScreenTexture(area, "Capture.UI"));
}

engine::Routine CaptureFullScreen(TextureCallback cb) {
  co_await engine::WaitEndOfFrame();
  Deliver(cb, capture_detail::ReadScreenTexture(ScreenRect(), "Capture.FullScreen"));
}

}  // namespace

std::shared_ptr<engine::Texture2D> capture_detail::ReadScreenTexture(const engine::Rect& area, const char* who) {
  engine::Image image = engine::render::ScreenCapture::ReadScreen(area);
  if (image.width <= 0 || image.height <= 0) {
    engine::Log::Warning(std::string(who) + ": no pixels of the screen in the area; nothing captured");
    return nullptr;
  }
  auto texture = std::make_shared<engine::Texture2D>(image.width, image.height);
  texture->SetImage(std::move(image));
  return texture;
}

engine::RoutineHandle Utility::CaptureScreenshotAsTexture(std::function<void(std::shared_ptr<engine::Texture2D>)> cb) {
  // This path takes the texture straight from the engine's own screenshot call, so the empty-image
  // check and the warning of ReadScreenTexture do not apply to it.
  return Yield(engine::WaitEndOfFrame(), [cb = std::move(cb)] {
    auto texture = engine::render::ScreenCapture::CaptureScreenshotAsTexture();
    if (cb) cb(std::move(texture));
  });
}

engine::RoutineHandle Capture::UI(engine::RectTransform* UIRect, TextureCallback cb) {
  return Utility::StartRoutine(CaptureUI(engine::Handle<engine::RectTransform>(UIRect), std::move(cb)));
}

engine::RoutineHandle Capture::FullScreen(TextureCallback cb) {
  return Utility::StartRoutine(CaptureFullScreen(std::move(cb)));
}

OneShotCameraCapture* OneShotCameraCapture::Do(engine::Camera* cam, TextureCallback cb) {
  // A null return means the callback was not kept and will not be called.
  if (!engine::IsAlive(cam) || !cam->GetSceneObject()) return nullptr;
  auto* capture = cam->GetSceneObject()->AddComponent<OneShotCameraCapture>();
  if (!capture) return nullptr;
  capture->callback = std::move(cb);
  capture->StartRoutine(capture->Run());
  return capture;
}

engine::Routine OneShotCameraCapture::Run() {
  co_await engine::WaitEndOfFrame();
  // The capture goes whatever happens; a failure still reaches the caller.
  struct Remove {
    OneShotCameraCapture* self;
    ~Remove() { engine::Destroy(self); }
  } remove{this};
  // The callback may destroy this component, so a copy in the routine's frame is called instead of
  // the member.
  TextureCallback cb = callback;
  Deliver(cb, capture_detail::ReadScreenTexture(ScreenRect(), "OneShotCameraCapture"));
}

}  // namespace Vesperin
