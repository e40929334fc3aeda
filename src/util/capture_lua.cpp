// Script faces of Vesperin.Capture, Vesperin.OneShotCameraCapture and
// Vesperin.Utility.CaptureScreenshotAsTexture. The texture a callback receives belongs to the
// script, like one made with Engine.Texture2D(...); nil when nothing could be read.

#include <memory>
#include <utility>

#include "engine/assets/texture.h"
#include "engine/camera/camera.h"
#include "engine/ui/rect_transform.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/function.h"
#include "util/capture.h"
#include "util/utility.h"

namespace Vesperin {
namespace {

using engine::Handle;

// Hands the texture to the callback's script before calling it, so it outlives the call.
TextureCallback Adopting(script::Function fn) {
  return [fn = std::move(fn)](std::shared_ptr<engine::Texture2D> texture) {
    if (lua_State* L = fn.Ref().MainState(); L && texture) script::engine_lua::Adopt(L, texture);
    fn.Invoke(texture);
  };
}

const script::Registrar kCaptureBindings([] {
  script::Bind<Capture> c("Vesperin.Capture");
  c.Static("UI", [](Handle<engine::RectTransform> UIRect,
                    script::Function cb) { return Capture::UI(UIRect.Get(), Adopting(std::move(cb))); })
      .Static("FullScreen", [](script::Function cb) { return Capture::FullScreen(Adopting(std::move(cb))); });
  script::engine_lua::Prepare(c.Info());

  script::Bind<OneShotCameraCapture> o("Vesperin.OneShotCameraCapture");
  o.Extends<engine::Behaviour>().Static("Do", [](Handle<engine::Camera> cam, script::Function cb) {
    return OneShotCameraCapture::Do(cam.Get(), Adopting(std::move(cb)));
  });
  script::engine_lua::Prepare(o.Info());

  script::Bind<Utility> u("Vesperin.Utility");
  u.Static("CaptureScreenshotAsTexture",
           [](script::Function cb) { return Utility::CaptureScreenshotAsTexture(Adopting(std::move(cb))); });
  script::engine_lua::Prepare(u.Info());
});

}  // namespace
}  // namespace Vesperin
