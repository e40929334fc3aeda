// Script faces of the UI and tween operations of Vesperin.Utility and Vesperin.Extendsion
// (ui_helpers.cpp): they return Engine.Tween values, which Engine.Tween.Kill(text) also stops.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/text_mesh.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/value_types.h"
#include "util/extendsion.h"
#include "util/raw_image_clamp.h"
#include "util/utility.h"

namespace Vesperin {
namespace {

using engine::Handle;
using engine::ui::Text;

// The helpers called below take a plain string, so an absent format is passed on as an empty one.
// Each binding with a format goes through here, which keeps that rule in one place.
std::string Fmt(std::optional<std::string> format) { return format.value_or(std::string()); }

// Nothing else refers to this constant: its constructor receives the lambda during static
// initialisation, and that alone enters the bindings. The quoted names are what scripts look up,
// so renaming a C++ method leaves scripts working as long as its string stays the same.
const script::Registrar kUiHelperBindings([] {
  script::Enum<RawImageClamp::Direction>("Vesperin.RawImageClamp.Direction")
      .Value("Left", RawImageClamp::Direction::Left)
      .Value("Right", RawImageClamp::Direction::Right)
      .Value("Up", RawImageClamp::Direction::Up)
      .Value("Down", RawImageClamp::Direction::Down);
  script::Bind<RawImageClamp> clamp("Vesperin.RawImageClamp");
  clamp.Extends<engine::Behaviour>().Field("direction", &RawImageClamp::direction).Field("Speed", &RawImageClamp::Speed);
  // Prepare comes after the fields have been added, so the class info it receives is already
  // filled in. The two groups below keep the same order.
  script::engine_lua::Prepare(clamp.Info());

  script::Bind<Utility> u("Vesperin.Utility");
  // Each lambda turns a Handle into a raw pointer with Get() at the moment of the call and keeps
  // neither afterwards. Callbacks arrive by value and are moved on, so the helper becomes their
  // owner.
  u.Static("CalculateLengthOfText",
           [](std::string_view message, Handle<Text> tex) { return Utility::CalculateLengthOfText(message, tex.Get()); })
      .Static("ContainsPoint", [](Handle<engine::RectTransform> rt,
                                  engine::Vector2 point) { return Utility::ContainsPoint(rt.Get(), point); })
      .Static("ContentSizeFitterRefresh",
              [](Handle<engine::SceneObject> trans) { Utility::ContentSizeFitterRefresh(trans.Get()); })
      .Static("ClampAnimation",
              [](Handle<engine::ui::RawImage> rawImage, float speed, int direction) {
                Utility::ClampAnimation(rawImage.Get(), speed, direction);
              })
      .Static("UIButtonOnClicked",
              [](Handle<engine::SceneObject> root, std::string_view path, std::function<void()> cb) {
                return Utility::UIButtonOnClicked(root.Get(), path, std::move(cb));
              })
      .Static("ToValue", [](float start, float to, double duration, std::function<void(float)> setter) {
        return Utility::ToValue(start, to, duration, std::move(setter));
      });
  script::engine_lua::Prepare(u.Info());

  script::Bind<Extendsion> e("Vesperin.Extendsion");
  // The script picks the number type by name, since the three variants differ only in float,
  // int32_t and int64_t. The choice matters for large counters: a float holds whole numbers
  // exactly only up to 2^24, so 16777217 would become 16777216 in the plain variant, while the "i"
  // variant carries it unchanged.
  e.Static("UITextDOToValue",
           [](Handle<Text> text, float value, float delta, double duration, std::optional<std::string> format) {
             return Extendsion::UITextDOToValue(text.Get(), value, delta, duration, Fmt(std::move(format)));
           })
      .Static("UITextDOToValuei",
              [](Handle<Text> text, int32_t value, int32_t delta, double duration, std::optional<std::string> format) {
                return Extendsion::UITextDOToValuei(text.Get(), value, delta, duration, Fmt(std::move(format)));
              })
      .Static("UITextDOToValuei64",
              [](Handle<Text> text, int64_t value, int64_t delta, double duration, std::optional<std::string> format) {
                return Extendsion::UITextDOToValuei64(text.Get(), value, delta, duration, Fmt(std::move(format)));
              })
      .Static("TextMeshDOToValue",
              [](Handle<engine::ui::TextMesh> text, float value, float delta, double duration,
                 std::optional<std::string> format) {
                // TextMesh has its own names because the handle type differs from Text; here the
                // choice is between float and int32_t.
                return Extendsion::TextMeshDOToValue(text.Get(), value, delta, duration, Fmt(std::move(format)));
              })
      .Static("TextMeshDOToValuei",
              [](Handle<engine::ui::TextMesh> text, int32_t value, int32_t delta, double duration,
                 std::optional<std::string> format) {
                return Extendsion::TextMeshDOToValuei(text.Get(), value, delta, duration, Fmt(std::move(format)));
              })
      .Static("DOText", [](Handle<Text> text, std::string val, double duration) {
        return Extendsion::DOText(text.Get(), std::move(val), duration);
      });
  script::engine_lua::Prepare(e.Info());
});

}  // namespace
}  // namespace Vesperin
