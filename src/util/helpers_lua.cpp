// Script faces of TransformUtility, SpriteFuncs and TextUtil. Out parameters come back as extra
// results: `local hit, world = TransformUtility.ScreenPointToWorldPointInRectangle(rt, p)`.
// A nil camera stands for an overlay canvas.

#include <string_view>

#include "engine/camera/camera.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/value_types.h"
#include "util/text_util.h"
#include "util/transform_utility.h"

namespace {

using engine::Camera;
using engine::Handle;
using engine::RectTransform;
using engine::Vector2;
using engine::Vector3;

// Each of the three classes follows the same steps: a Bind object is created under the script
// name, its members are chained on, and Prepare is called with the finished Info(). A new member
// belongs in the chain, ahead of that class's Prepare.
const script::Registrar kHelperBindings([] {
  script::Bind<TransformUtility> t("TransformUtility");
  t.StaticField("ScenceCamera", &TransformUtility::ScenceCamera)
      .StaticField("CanvasCamera", &TransformUtility::CanvasCamera)
      .Static("WorldToScreenPoint", [](Vector3 p) { return TransformUtility::WorldToScreenPoint(p); })
      .Static("WorldToScreenPoint",
              [](Handle<Camera> cam, Vector3 p) { return TransformUtility::WorldToScreenPoint(cam.Get(), p); })
      .Static("ScreenPointToWorldPointInRectangle",
              [](const RectTransform& rect, Vector2 screenPoint, Vector3& worldPoint) {
                // The script passes two arguments here, rect and screenPoint. The non-const
                // worldPoint reference is the out parameter.
                return TransformUtility::ScreenPointToWorldPointInRectangle(rect, screenPoint, worldPoint);
              })
      .Static("ScreenPointToWorldPointInRectangle",
              [](const RectTransform& rect, Vector2 screenPoint, Handle<Camera> cam, Vector3& worldPoint) {
                // The camera stands before the out parameter, so this form takes three script
                // arguments. Passing nil as the third is not the same as leaving it out: nil comes
                // here with a null camera, while two arguments reach the overload that has no
                // camera parameter.
                return TransformUtility::ScreenPointToWorldPointInRectangle(rect, screenPoint, cam.Get(), worldPoint);
              })
      .Static("ScreenPointToLocalPointInRectangle",
              [](const RectTransform& rect, Vector2 screenPoint, Vector2& localPoint) {
                // Same pairing as the world point versions, but the extra result is a Vector2.
                return TransformUtility::ScreenPointToLocalPointInRectangle(rect, screenPoint, localPoint);
              })
      .Static("ScreenPointToLocalPointInRectangle",
              [](const RectTransform& rect, Vector2 screenPoint, Handle<Camera> cam, Vector2& localPoint) {
                return TransformUtility::ScreenPointToLocalPointInRectangle(rect, screenPoint, cam.Get(), localPoint);
              });
  script::engine_lua::Prepare(t.Info());

  script::Bind<SpriteFuncs> s("SpriteFuncs");
  // The two fit arguments are integers and are handed on unchanged, so scripts give numbers rather
  // than booleans.
  s.Static("ResizeSpriteToScreen", [](Handle<engine::SceneObject> theSprite, Handle<Camera> theCamera,
                                      int fitToScreenWidth, int fitToScreenHeight) {
    SpriteFuncs::ResizeSpriteToScreen(theSprite.Get(), theCamera.Get(), fitToScreenWidth, fitToScreenHeight);
  });
  script::engine_lua::Prepare(s.Info());

  script::Bind<TextUtil> x("TextUtil");
  x.Static("GetStrPosition",
           [](Handle<engine::ui::Text> text, std::string_view content, std::string_view findStr) {
             // Both strings are views that own no memory, so GetStrPosition has to be done with
             // them by the time it returns.
             return TextUtil::GetStrPosition(text.Get(), content, findStr);
           });
  script::engine_lua::Prepare(x.Info());
});

}  // namespace
