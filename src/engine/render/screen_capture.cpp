/*
 * Chooses a renderer whose target shows the current frame, draws on it if needed, and copies
 * pixels out. Both public reads go through Drawn(), which prefers the attached renderer; the
 * texture capture is ReadScreen() over the whole screen.
 */
#include "engine/render/screen_capture.h"

#include "engine/assets/texture.h"
#include "engine/core/log.h"
#include "engine/render/renderer.h"
#include "engine/scene/engine.h"
#include "engine/scene/screen.h"

namespace engine::render {
namespace {

// Made on the first headless read and kept until Release() resets it; the next such read makes a
// new one.
std::unique_ptr<Renderer>& Headless() {
  static std::unique_ptr<Renderer> r;
  return r;
}

// The renderer to read from, with this frame drawn on it.
Renderer* Drawn() {
  Engine* engine = Engine::TryCurrent();
  const int64_t frame = engine ? engine->FrameCount() : 0;
  Renderer* r = Renderer::Current();
  if (!r) {
    auto& headless = Headless();
    if (!headless) {
      try {
        headless = std::make_unique<Renderer>(RenderTarget::Offscreen(Screen::Width(), Screen::Height()));
      } catch (const std::exception& e) {
        Log::Error(std::string("screen capture: ") + e.what());
        // The pointer is still null here, so the next read tries again.
        return nullptr;
      }
    }
    r = headless.get();
    r->DrawFrame(false, false);  // headless: nothing else draws, so always the scene as it is now
    return r;
  }
  if (r->DrawnFrame() != frame) r->DrawFrame(false, false);
  return r;
}

}  // namespace

Image ScreenCapture::ReadScreen(const Rect& area) {
  Renderer* r = Drawn();
  if (!r) return {};
  return r->Target().ReadPixels(area);
}

std::shared_ptr<Texture2D> ScreenCapture::CaptureScreenshotAsTexture() {
  Image image = ReadScreen(Rect(0, 0, static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())));
  // Catches a missing renderer too, since ReadScreen() then returns an empty image.
  if (image.width <= 0 || image.height <= 0) {
    Log::Error("screen capture: the screen could not be read");
    return nullptr;
  }
  auto texture = std::make_shared<Texture2D>(image.width, image.height);
  // The image is moved only now because the constructor above still needed its size.
  texture->SetImage(std::move(image));
  texture->Apply();
  return texture;
}

void ScreenCapture::Release() { Headless().reset(); }

}  // namespace engine::render
