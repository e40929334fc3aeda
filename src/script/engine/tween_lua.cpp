// Engine.Tween, Engine.Ease, Engine.LoopType, Engine.Input, Engine.KeyCode, Engine.Clipboard and Engine.Screen.
//
//   local t = Engine.Tween.To(function() return so.position end,
//                             function(v) so.position = v end, Engine.Vector3(0, 5, 0), 0.5)
//   t:SetEase("OutBack"):SetLoops(2, Engine.LoopType.Yoyo):OnComplete(function() ... end)
//
// To takes a number or a value type (vectors, colour, quaternion) as its end; the getter and the
// setter are Lua functions called on the main thread at the tweens' update, the start of a frame.
// SetTarget(obj) ties a tween to an engine object: Engine.Tween.Kill(obj) finds it, and it ends
// untouched once the object is destroyed.

#include <memory>
#include <optional>
#include <string>

#include "engine/scene/clipboard.h"
#include "engine/scene/input.h"
#include "engine/scene/screen.h"
#include "engine/tween/tween.h"
#include "script/bind.h"
#include "script/engine/value_types.h"

namespace script::engine_lua {

namespace {

using engine::Tween;
using engine::Tweens;
using TweenRef = std::shared_ptr<Tween>;

// Creates tweens for scripts and exposes input, clipboard and screen state next to them. Each
// instantiation of this template becomes one overload of Engine.Tween.To: it checks the two
// functions and hands them, with the end value and duration, to Tweens. The tween comes back as a
// shared pointer, and the configuring methods return that same tween so that calls can be chained.
// Engine.Input, Engine.Clipboard and Engine.Screen hold no objects and consist of static functions
// and properties.
template <class T>
TweenRef To(std::function<T()> getter, std::function<void(const T&)> setter, T end, double duration) {
  // Both functions run later, during the tweens' update. An empty std::function would throw there,
  // far from the script line that caused it, so it is refused while that line is still running.
  if (!getter || !setter) throw std::invalid_argument("a getter and a setter function are needed");
  return Tweens::To<T>(std::move(getter), std::move(setter), end, duration);
}

// The tween API comes first, with its enumerations ahead of it, followed by keys, input, touches,
// clipboard and screen.
const Registrar kTweenBindings([] {
  // Held in a variable because the values are added in a loop instead of one chained expression.
  auto ease = Enum<engine::Ease>("Engine.Ease");
  // Walks the numbers from 0 up to and including InOutBounce. This relies on the eases being
  // numbered without gaps and on InOutBounce being the last: an ease placed after it would get no
  // constant in Lua until this bound is changed.
  for (int i = 0; i <= static_cast<int>(engine::Ease::InOutBounce); ++i) {
    const auto e = static_cast<engine::Ease>(i);
    // The Lua name comes from EaseName, so renaming an ease there also renames its constant in
    // scripts.
    ease.Value(std::string(engine::EaseName(e)), e);
  }
  Enum<engine::LoopType>("Engine.LoopType")
      .Value("Restart", engine::LoopType::Restart)
      .Value("Yoyo", engine::LoopType::Yoyo)
      .Value("Incremental", engine::LoopType::Incremental);

  // The To overloads share one name and differ in the value type, so the end value decides which
  // applies: a number selects the double version and an Engine.Vector3 the Vector3 one. Another
  // tweenable type needs its own line here.
  Bind<Tween>("Engine.Tween")
      .Static("To", &To<double>)
      .Static("To", &To<engine::Vector2>)
      .Static("To", &To<engine::Vector3>)
      .Static("To", &To<engine::Vector4>)
      .Static("To", &To<engine::Color>)
      .Static("To", &To<engine::Quaternion>)
      .Static("ToText",
              [](std::function<void(const std::string&)> setter, const std::string& text, double duration,
                 std::optional<bool> richText) {
                // There is no getter to check because text is only written. Leaving out the last
                // argument means rich text is on.
                if (!setter) throw std::invalid_argument("a setter function is needed");
                return Tweens::ToText(std::move(setter), text, duration, richText.value_or(true));
              })
      .Static("Kill",
              [](engine::Handle<engine::Object> target, std::optional<bool> complete) {
                // The pointer from Lock is a temporary that lives until the end of this full
                // expression, so a live target stays alive for the whole Kill call. Without the
                // second argument, complete is false.
                return Tweens::Kill(target.Lock().get(), complete.value_or(false));
              })
      .Static("KillAll", [](std::optional<bool> complete) { return Tweens::KillAll(complete.value_or(false)); })
      .StaticProperty("ActiveCount", [] { return Tweens::ActiveCount(); })
      .Static("Ease", [](engine::Ease e, double t) { return engine::Evaluate(e, t); })
      .Method("SetEase",
              [](Tween& t, engine::Ease e) {
                // Returning shared_from_this gives Lua another owning reference to the same tween,
                // which is what makes t:SetEase(...):SetLoops(...) work. It requires the tween to
                // be owned by a shared pointer already, as those returned by To are. The
                // configuring methods below follow the same pattern.
                t.SetEase(e);
                return t.shared_from_this();
              })
      .Method("SetEase",
              [](Tween& t, const std::string& name) {
                // This overload takes the ease by name, as in SetEase("OutBack"). The lookup is
                // tested before the tween is touched, so an unknown name raises an error and
                // leaves the earlier ease in place.
                const auto e = engine::EaseFromName(name);
                if (!e) throw std::invalid_argument("unknown ease \"" + name + "\"");
                t.SetEase(*e);
                return t.shared_from_this();
              })
      .Method("SetDelay",
              [](Tween& t, double s) {
                t.SetDelay(s);
                return t.shared_from_this();
              })
      .Method("SetLoops",
              [](Tween& t, int loops, std::optional<engine::LoopType> type) {
                // A missing type means Restart, not the type set before. SetLoops(2, Yoyo)
                // followed by SetLoops(3) therefore ends up with three loops of Restart.
                t.SetLoops(loops, type.value_or(engine::LoopType::Restart));
                return t.shared_from_this();
              })
      .Method("SetUpdate",
              [](Tween& t, bool ignoreTimeScale) {
                t.SetUpdate(ignoreTimeScale);
                return t.shared_from_this();
              })
      .Method("SetTarget",
              [](Tween& t, engine::Handle<engine::Object> target) {
                // One Lock supplies both arguments, so the address a later Kill(obj) looks for and
                // the pointer that tells whether the object still exists belong to the same
                // object. The local also keeps a live object alive until SetTarget has returned.
                auto sp = target.Lock();
                t.SetTarget(sp.get(), sp);
                return t.shared_from_this();
              })
      .Method("OnUpdate",
              [](Tween& t, std::function<void()> fn) {
                // The function is taken by value and moved into the tween, so the wrapper around
                // the Lua callback is handed over rather than copied again. OnComplete and OnKill
                // do the same.
                t.OnUpdate(std::move(fn));
                return t.shared_from_this();
              })
      .Method("OnComplete",
              [](Tween& t, std::function<void()> fn) {
                t.OnComplete(std::move(fn));
                return t.shared_from_this();
              })
      .Method("OnKill",
              [](Tween& t, std::function<void()> fn) {
                t.OnKill(std::move(fn));
                return t.shared_from_this();
              })
      .Method("Kill", [](Tween& t, std::optional<bool> complete) { t.Kill(complete.value_or(false)); })
      .Method("Complete", [](Tween& t) { t.Complete(); })
      .Method("Pause", [](Tween& t) { t.Pause(); })
      .Method("Play", [](Tween& t) { t.Play(); })
      .Property("IsActive", [](Tween& t) { return t.IsActive(); })
      .Property("IsPlaying", [](Tween& t) { return t.IsPlaying(); })
      .Property("Duration", [](Tween& t) { return t.Duration(); })
      .Property("Elapsed", [](Tween& t) { return t.Elapsed(); })
      .Property("CompletedLoops", [](Tween& t) { return t.CompletedLoops(); });

  // Only the keys listed here have a name in Lua. Among letters those are A, C, V, X and Z, so a
  // script that needs another key by name needs a new line here.
  Enum<engine::KeyCode>("Engine.KeyCode")
      .Value("None", engine::KeyCode::None)
      .Value("Backspace", engine::KeyCode::Backspace)
      .Value("Tab", engine::KeyCode::Tab)
      .Value("Return", engine::KeyCode::Return)
      .Value("Escape", engine::KeyCode::Escape)
      .Value("Space", engine::KeyCode::Space)
      .Value("BackQuote", engine::KeyCode::BackQuote)
      .Value("A", engine::KeyCode::A)
      .Value("C", engine::KeyCode::C)
      .Value("V", engine::KeyCode::V)
      .Value("X", engine::KeyCode::X)
      .Value("Z", engine::KeyCode::Z)
      .Value("Delete", engine::KeyCode::Delete)
      .Value("UpArrow", engine::KeyCode::UpArrow)
      .Value("DownArrow", engine::KeyCode::DownArrow)
      .Value("RightArrow", engine::KeyCode::RightArrow)
      .Value("LeftArrow", engine::KeyCode::LeftArrow)
      .Value("Insert", engine::KeyCode::Insert)
      .Value("Home", engine::KeyCode::Home)
      .Value("End", engine::KeyCode::End)
      .Value("PageUp", engine::KeyCode::PageUp)
      .Value("PageDown", engine::KeyCode::PageDown)
      .Value("RightShift", engine::KeyCode::RightShift)
      .Value("LeftShift", engine::KeyCode::LeftShift)
      .Value("RightControl", engine::KeyCode::RightControl)
      .Value("LeftControl", engine::KeyCode::LeftControl)
      .Value("RightAlt", engine::KeyCode::RightAlt)
      .Value("LeftAlt", engine::KeyCode::LeftAlt)
      .Value("RightCommand", engine::KeyCode::RightCommand)
      .Value("LeftCommand", engine::KeyCode::LeftCommand);
  // An empty tag type that gives Bind something to be instantiated with, since the functions below
  // are all static. ClipboardApi and ScreenApi serve the same purpose, and separate types keep the
  // three bindings distinct.
  struct InputApi {};
  // A script walks the touches with i from 1 to touchCount. GetTouch subtracts one, so GetTouch(1)
  // asks the engine for touch 0. compositionCursorPos is the one property here with a setter; the
  // others can only be read.
  Bind<InputApi>("Engine.Input")
      .Static("GetKey", &engine::Input::GetKey)
      .Static("GetKeyDown", &engine::Input::GetKeyDown)
      .Static("GetKeyUp", &engine::Input::GetKeyUp)
      .Static("GetMouseButton", &engine::Input::GetMouseButton)
      .Static("GetMouseButtonDown", &engine::Input::GetMouseButtonDown)
      .Static("GetMouseButtonUp", &engine::Input::GetMouseButtonUp)
      .StaticProperty("mousePosition", &engine::Input::MousePosition)
      .StaticProperty("mouseScrollDelta", &engine::Input::MouseScrollDelta)
      .StaticProperty("inputString", [] { return engine::Input::InputString(); })
      .StaticProperty("compositionString", [] { return engine::Input::CompositionString(); })
      .StaticProperty("compositionCursorPos", &engine::Input::CompositionCursorPos, &engine::Input::SetCompositionCursorPos)
      .StaticProperty("touchCount", &engine::Input::TouchCount)
      .StaticProperty("touchSupported", &engine::Input::TouchDeviceSeen)
      // Touches count from 1 like every engine list.
      .Static("GetTouch", [](int index) { return engine::Input::GetTouch(index - 1); });
  // Engine.Touch returns its phase as a plain integer, so scripts compare it with these constants,
  // as in touch.phase == Engine.TouchPhase.Began.
  Enum<engine::TouchPhase>("Engine.TouchPhase")
      .Value("Began", engine::TouchPhase::Began)
      .Value("Moved", engine::TouchPhase::Moved)
      .Value("Stationary", engine::TouchPhase::Stationary)
      .Value("Ended", engine::TouchPhase::Ended)
      .Value("Canceled", engine::TouchPhase::Canceled);
  // Getters only: a script can inspect a touch but not alter it.
  Bind<engine::Touch>("Engine.Touch")
      .Property("fingerId", [](const engine::Touch& t) { return t.fingerId; })
      .Property("position", [](const engine::Touch& t) { return t.position; })
      .Property("deltaPosition", [](const engine::Touch& t) { return t.deltaPosition; })
      .Property("phase", [](const engine::Touch& t) { return static_cast<int>(t.phase); });
  struct ClipboardApi {};
  // Reading text calls GetText and assigning to it calls SetText, so a plain assignment in Lua is
  // enough to replace the clipboard's contents.
  Bind<ClipboardApi>("Engine.Clipboard")
      .StaticProperty("text", &engine::Clipboard::GetText, [](const std::string& t) { engine::Clipboard::SetText(t); });
  struct ScreenApi {};
  // Neither property has a setter, so scripts can read the screen's size but cannot change it
  // here.
  Bind<ScreenApi>("Engine.Screen")
      .StaticProperty("width", &engine::Screen::Width)
      .StaticProperty("height", &engine::Screen::Height);
});

}  // namespace

}  // namespace script::engine_lua
