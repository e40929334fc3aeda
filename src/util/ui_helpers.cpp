// The UI and tween operations of Utility and Extendsion: text measuring, point tests and value
// tweens shown in text elements.

#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "engine/data/format.h"
#include "engine/math/rect.h"
#include "engine/scene/scene_object.h"
#include "engine/text/text_generator.h"
#include "engine/ui/layout.h"
#include "engine/ui/text_mesh.h"
#include "util/extendsion.h"
#include "util/raw_image_clamp.h"
#include "util/utility.h"

namespace Vesperin {

namespace {

// Ties a tween to the element it writes: Kill(element) finds it, and it ends untouched once the
// element is destroyed.
template <class Element>
std::shared_ptr<engine::Tween> Targeted(std::shared_ptr<engine::Tween> t, Element* text) {
  const engine::Object* target = text;
  // The weak pointer lets the tween notice the end of the element without keeping it alive.
  // shared_from_this requires that a shared_ptr owns the element already.
  t->SetTarget(target, std::weak_ptr<engine::Object>(text->shared_from_this()));
  return t;
}

template <class T>
std::string Composed(const std::string& format, T v) {
  // FormatArgs takes a sequence of arguments, so the single value is wrapped in an array of one;
  // it is what "{0}" refers to.
  const engine::FormatArg args[] = {engine::FormatArg(v)};
  return engine::FormatArgs(format, args);
}

// Any element with SetText: the UI text and the 3D text mesh.
template <class T, class Element>
std::shared_ptr<engine::Tween> ShowValue(Element* text, T value, T delta, double duration, std::string format) {
  if (!engine::IsAlive(text)) return nullptr;
  if (format.empty()) format = "{0}";
  // Also shows the starting value at once, before the tween has made a step. An error in the
  // format surfaces here in the caller, while no tween exists yet.
  text->SetText(Composed(format, value));  // a bad format raises here
  engine::Handle<Element> h(text);
  // delta goes where ToValue passes its `to`, so it is the value to reach and not an amount to
  // add: value 10 and delta 50 run from 10 to 50.
  auto t = engine::Tweens::To<T>([value] { return value; },
                                 [h, format](const T& v) {
                                   if (auto* x = h.Get()) x->SetText(Composed(format, v));
                                 },
                                 delta, duration);
  return Targeted(std::move(t), text);
}

}  // namespace

float Utility::CalculateLengthOfText(std::string_view message, engine::ui::Text* tex) {
  if (!engine::IsAlive(tex) || message.empty()) return 0;
  // The rectangle has no size, so the settings below must switch off whatever would fit the text
  // into it: best fit would change the font size, and wrapping would break the lines. The
  // element's other settings are kept, and its own text is not touched.
  engine::text::TextSettings settings = tex->GenerationSettings(engine::Rect(0, 0, 0, 0));
  // With rich text off, tags are measured as ordinary characters.
  settings.richText = false;
  settings.resizeTextForBestFit = false;
  settings.horizontalOverflow = engine::text::HorizontalWrapMode::Overflow;
  settings.verticalOverflow = engine::text::VerticalWrapMode::Overflow;
  engine::text::TextGenerator generator;
  generator.Populate(message, settings);
  float width = 0;
  // Advances are added across the whole message, so line breaks do not start a new sum.
  for (const auto& c : generator.characters()) width += c.advance;
  return width;
}

bool Utility::ContainsPoint(const engine::RectTransform* rt, engine::Vector2 point) {
  if (!engine::IsAlive(rt)) return false;
  // The anchored position is taken as the centre of the rectangle, and the point must be in the
  // same space. At (100, 50) with a size of 40 x 20, x from 80 to 120 and y from 40 to 60 are
  // inside, edges included.
  const engine::Vector2 at = rt->GetAnchoredPosition();
  const engine::Rect r = rt->GetRect();
  return point.x >= at.x - r.width / 2 && point.x <= at.x + r.width / 2 && point.y >= at.y - r.height / 2 &&
         point.y <= at.y + r.height / 2;
}

// Unlike the text tweens here, this one gets no target, so it is not tied to the life of an
// object. Whatever the setter captures has to stay valid while the tween runs.
std::shared_ptr<engine::Tween> Utility::ToValue(float start, float to, double duration,
                                                std::function<void(float)> setter) {
  return engine::Tweens::To<float>([start] { return start; },
                                   [setter = std::move(setter)](const float& v) {
                                     // Calling an empty std::function throws, so a missing setter
                                     // makes the tween run without effect.
                                     if (setter) setter(v);
                                   },
                                   to, duration);
}

void Utility::ContentSizeFitterRefresh(engine::SceneObject* trans) {
  // Goes from the object itself up to the root, so an inner fitter has its new size before an
  // outer one that depends on it is rebuilt. A null or destroyed start ends the loop at once.
  for (engine::SceneObject* so = engine::IsAlive(trans) ? trans : nullptr; so; so = so->GetParent()) {
    // An ancestor without a fitter is passed over, but the climb goes on, as one further up may
    // have it.
    if (!so->GetComponent<engine::ui::ContentSizeFitter>()) continue;
    if (auto* rt = so->GetComponent<engine::RectTransform>()) engine::ui::LayoutRebuilder::ForceRebuildLayoutImmediate(*rt);
  }
}

void Utility::ClampAnimation(engine::ui::RawImage* rawImage, float speed, int direction) {
  if (!engine::IsAlive(rawImage) || !rawImage->IsActiveAndEnabled()) return;
  engine::SceneObject* so = rawImage->GetSceneObject();
  auto* clamp = so->GetComponent<RawImageClamp>();
  // An existing component is reused, so a second call changes speed and direction instead of
  // adding a second scroller to the same image.
  if (!clamp) clamp = so->AddComponent<RawImageClamp>();
  if (!clamp) return;
  clamp->Speed = speed;
  // Values such as -1 or 7 become Right. Cast unchecked, they would match no case in
  // RawImageClamp's switch and the image would stand still.
  clamp->direction = direction >= 0 && direction <= 3 ? static_cast<RawImageClamp::Direction>(direction)
                                                      : RawImageClamp::Direction::Right;
}

engine::ui::Button* Utility::UIButtonOnClicked(engine::SceneObject* root, std::string_view path,
                                               std::function<void()> cb) {
  // A null root means a search by path from the scene, while a root that was passed but destroyed
  // finds nothing; it does not fall back to that search.
  engine::SceneObject* at = root ? (engine::IsAlive(root) ? root->FindChild(path) : nullptr) : FindSceneObject(path);
  auto* button = at ? at->GetComponent<engine::ui::Button>() : nullptr;
  // An empty callback is not added, but the button is still returned, so the call also works as a
  // plain lookup. Listeners added earlier are not removed here.
  if (button && cb) button->onClick.AddListener(std::move(cb));
  return button;
}

std::shared_ptr<engine::Tween> Extendsion::UITextDOToValue(engine::ui::Text* text, float value, float delta,
                                                           double duration, std::string format) {
  return ShowValue<float>(text, value, delta, duration, std::move(format));
}

std::shared_ptr<engine::Tween> Extendsion::UITextDOToValuei(engine::ui::Text* text, int32_t value, int32_t delta,
                                                            double duration, std::string format) {
  return ShowValue<int32_t>(text, value, delta, duration, std::move(format));
}

// Whole numbers stay exact in the 64-bit type, whereas a float holds them all only up to
// 16,777,216.
std::shared_ptr<engine::Tween> Extendsion::UITextDOToValuei64(engine::ui::Text* text, int64_t value, int64_t delta,
                                                              double duration, std::string format) {
  return ShowValue<int64_t>(text, value, delta, duration, std::move(format));
}

// Shares ShowValue with the UI text, which works because the template asks the element only for
// SetText and shared ownership.
std::shared_ptr<engine::Tween> Extendsion::TextMeshDOToValue(engine::ui::TextMesh* text, float value, float delta,
                                                             double duration, std::string format) {
  return ShowValue<float>(text, value, delta, duration, std::move(format));
}

std::shared_ptr<engine::Tween> Extendsion::TextMeshDOToValuei(engine::ui::TextMesh* text, int32_t value,
                                                              int32_t delta, double duration, std::string format) {
  return ShowValue<int32_t>(text, value, delta, duration, std::move(format));
}

// Writes nothing by itself: the element keeps its present text until the tween first calls the
// setter. There is no format either; the tweened string is shown as it comes.
std::shared_ptr<engine::Tween> Extendsion::DOText(engine::ui::Text* text, std::string val, double duration) {
  if (!engine::IsAlive(text)) return nullptr;
  // The setter holds a handle and not the raw pointer, so a call after the element's destruction
  // finds null and writes nothing.
  engine::Handle<engine::ui::Text> h(text);
  auto t = engine::Tweens::ToText(
      [h](const std::string& s) {
        if (auto* x = h.Get()) x->SetText(s);
      },
      std::move(val), duration, true);
  return Targeted(std::move(t), text);
}

}  // namespace Vesperin
