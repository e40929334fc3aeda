// Engine.Selectable, Engine.Button, Engine.Toggle, Engine.ToggleGroup, Engine.Slider,
// Engine.Scrollbar, Engine.ScrollRect, Engine.InputField, Engine.TouchScreenKeyboard and Engine.Dropdown, with their
// notifications as Engine.UIEvent* members:
//
//   local button = so:AddComponent("Engine.Button")
//   button.onClick:AddListener(function() print("clicked") end)
//   scroll.onValueChanged:AddListener(function(pos) print(pos.y) end)   -- an Engine.Vector2
//
// A listener that raises an error is logged; the other listeners still run.

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/assets/sprite.h"
#include "engine/events/callbacks.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/scrollbar.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "engine/ui/widgets.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/field_checks.h"
#include "script/engine/value_types.h"

namespace script::engine_lua {
namespace {

using engine::Handle;
using engine::RectTransform;
using engine::events::Callbacks;
using engine::events::ListenerKey;
using namespace engine::ui;

// Carries the Lua function next to the native callback. The callback is a C++ closure, which
// cannot be compared, so RemoveListener finds a listener through this key instead.
class FunctionKey final : public ListenerKey {
 public:
  explicit FunctionKey(Function f) : fn(std::move(f)) {}
  Function fn;
};

// A widget's listener list as scripts see it; it reads as empty once the widget is destroyed.
template <class... A>
struct UIEventRef {
  Handle<engine::Object> owner;
  // Points at a member inside the owner, so it may be followed only after owner.Get() has returned
  // non-null. The reference itself does not keep the widget alive, and a script may hold it longer
  // than the widget exists.
  Callbacks<A...>* list = nullptr;

  Callbacks<A...>& Get() const {
    // Has to be tested before the dereference below, because list still holds its old address
    // after the widget is gone.
    if (!owner.Get()) throw std::runtime_error("the widget of this event is destroyed");
    return *list;
  }
};

// Runs on each read of an event property and makes a new reference object each time. Two reads of
// button.onClick share one underlying list, so a listener added through the first can be removed
// through the second. The argument types are deduced from the list, which selects the matching
// bound class.
template <class... A>
std::shared_ptr<UIEventRef<A...>> RefOf(engine::Object& owner, Callbacks<A...>& list) {
  auto r = std::make_shared<UIEventRef<A...>>();
  r->owner = Handle<engine::Object>(&owner);
  r->list = &list;
  return r;
}

template <class... A>
void BindUIEvent(const std::string& name) {
  using Ref = UIEventRef<A...>;
  // AddListener, RemoveListener, RemoveAllListeners and Invoke go through Get and so raise an
  // error on a destroyed widget. Only listenerCount tests the owner itself and answers 0.
  Bind<Ref>(name)
      .Method("AddListener",
              [](const Ref& r, Function fn) {
                // Refuses an empty function at registration, where the calling script gets the
                // error, instead of at some later notification.
                if (!fn) throw std::invalid_argument("a listener function is needed");
                // The function is copied twice, into the callback and into the key, and both
                // copies stand for the same Lua function. For the string event A is already a
                // const reference, so const A& collapses to const std::string& and the text
                // reaches the callback uncopied.
                r.Get().AddListener([fn](const A&... args) { fn.Invoke<void>(args...); },
                                    std::make_shared<FunctionKey>(fn));
              })
      .Method("RemoveListener",
              [](const Ref& r, const Function& fn) {
                return r.Get().RemoveListenerByKey([&](const auto& key) {
                  // The cast gives null for a listener with no key or with a key of another type,
                  // such as one added from C++. Those never match and stay in the list.
                  auto* k = dynamic_cast<const FunctionKey*>(key.get());
                  return k && k->fn == fn;
                });
              })
      .Method("RemoveAllListeners", [](const Ref& r) { r.Get().RemoveAllListeners(); })
      .Method("Invoke", [](const Ref& r, A... args) { r.Get().Invoke(args...); })
      .Property("listenerCount", [](const Ref& r) { return r.owner.Get() ? r.list->ListenerCount() : size_t(0); });
}

// The colour block, sprite state and triggers, flat on Engine.Selectable; a changed colour or
// sprite shows at once.
void ColorProperty(Bind<Selectable>& b, const char* name, engine::Color ColorBlock::*member) {
  // The member pointer is captured by value, so one helper serves the five colours and the lambdas
  // depend on nothing that ends with this call. A write changes one colour inside the block and
  // leaves the others alone.
  b.Property(
      name, [member](const Selectable& x) { return x.colors.*member; },
      [member](Selectable& x, engine::Color c) {
        x.colors.*member = c;
        x.RefreshTransition();
      });
}

void SpriteProperty(Bind<Selectable>& b, const char* name, std::shared_ptr<engine::Sprite> SpriteState::*member) {
  b.Property(
      name, [member](const Selectable& x) { return x.spriteState.*member; },
      [member](Selectable& x, std::shared_ptr<engine::Sprite> sprite) {
        x.spriteState.*member = std::move(sprite);
        // Comes after the store so that the refresh works with the new sprite. Without it the old
        // sprite would stay on screen until something else refreshed the widget.
        x.RefreshTransition();
      });
}

void TriggerProperty(Bind<Selectable>& b, const char* name, std::string AnimationTriggers::*member) {
  // Only stores the trigger name. Unlike the colour and sprite setters it does not call
  // RefreshTransition, so renaming a trigger does not by itself replay the current state.
  b.Property(
      name, [member](const Selectable& x) { return x.animationTriggers.*member; },
      [member](Selectable& x, const std::string& t) { x.animationTriggers.*member = t; });
}

void BindSelectables() {
  // One class for each argument list the widgets' events use: none for Button, bool for Toggle,
  // int for Dropdown, float for Slider and Scrollbar, Vector2 for ScrollRect and a string for
  // InputField. An event with another argument list needs its own line here, since RefOf takes its
  // type from the list.
  BindUIEvent<>("Engine.UIEvent");
  BindUIEvent<bool>("Engine.UIEventBool");
  BindUIEvent<int>("Engine.UIEventInt");
  BindUIEvent<float>("Engine.UIEventFloat");
  BindUIEvent<engine::Vector2>("Engine.UIEventVector2");
  BindUIEvent<const std::string&>("Engine.UIEventString");

  // Kept in a named variable because the colour, sprite and trigger helpers take the binding by
  // reference and add to it between the two chained blocks.
  Bind<Selectable> s("Engine.Selectable");
  // Enumerations cross to Lua as plain integers. A write passes through InRange before the cast
  // back, so the number given there has to be kept in step with the enumeration.
  s.Extends<engine::Behaviour>()
      .Property("interactable", &Selectable::GetInteractable, &Selectable::SetInteractable)
      .Method("IsInteractable", &Selectable::IsInteractable)
      .Property("currentSelectionState", [](const Selectable& x) { return static_cast<int>(x.CurrentSelectionState()); })
      .Property(
          "transition", [](const Selectable& x) { return static_cast<int>(x.GetTransition()); },
          [](Selectable& x, int t) { x.SetTransition(static_cast<Selectable::Transition>(InRange(t, 3))); })
      .Field("targetGraphic", &Selectable::targetGraphic)
      .Property("image", &Selectable::GetImage)
      .Property("animator", &Selectable::GetAnimator);
  ColorProperty(s, "normalColor", &ColorBlock::normalColor);
  ColorProperty(s, "highlightedColor", &ColorBlock::highlightedColor);
  ColorProperty(s, "pressedColor", &ColorBlock::pressedColor);
  ColorProperty(s, "selectedColor", &ColorBlock::selectedColor);
  ColorProperty(s, "disabledColor", &ColorBlock::disabledColor);
  SpriteProperty(s, "highlightedSprite", &SpriteState::highlightedSprite);
  SpriteProperty(s, "pressedSprite", &SpriteState::pressedSprite);
  SpriteProperty(s, "selectedSprite", &SpriteState::selectedSprite);
  SpriteProperty(s, "disabledSprite", &SpriteState::disabledSprite);
  TriggerProperty(s, "normalTrigger", &AnimationTriggers::normalTrigger);
  TriggerProperty(s, "highlightedTrigger", &AnimationTriggers::highlightedTrigger);
  TriggerProperty(s, "pressedTrigger", &AnimationTriggers::pressedTrigger);
  TriggerProperty(s, "selectedTrigger", &AnimationTriggers::selectedTrigger);
  TriggerProperty(s, "disabledTrigger", &AnimationTriggers::disabledTrigger);
  s.Property(
       "colorMultiplier", [](const Selectable& x) { return x.colors.colorMultiplier; },
       [](Selectable& x, float m) {
         // NaN, infinities and negative numbers are ignored without an error, while 0 is accepted.
         // The finite test cannot be dropped: NaN < 0 is false, so NaN would pass the second
         // condition and be stored.
         if (!std::isfinite(m) || m < 0) return;  // keeps the old one
         x.colors.colorMultiplier = m;
         x.RefreshTransition();
       })
      .Property(
          "fadeDuration", [](const Selectable& x) { return x.colors.fadeDuration; },
          [](Selectable& x, float d) {
            // Treats a negative number differently from colorMultiplier: -0.5 is stored as 0
            // instead of being ignored. NaN and infinities leave the old duration in place.
            // Nothing is refreshed, as the setter only stores the value.
            if (std::isfinite(d)) x.colors.fadeDuration = std::max(0.0f, d);
          })
      .Property(
          "navigationMode", [](const Selectable& x) { return static_cast<int>(x.navigation.mode); },
          [](Selectable& x, int m) { x.navigation.mode = static_cast<Navigation::Mode>(InRange(m, 4)); })
      .Method("Select", &Selectable::Select)
      .Method("FindSelectableOnLeft", &Selectable::FindSelectableOnLeft)
      .Method("FindSelectableOnRight", &Selectable::FindSelectableOnRight)
      .Method("FindSelectableOnUp", &Selectable::FindSelectableOnUp)
      .Method("FindSelectableOnDown", &Selectable::FindSelectableOnDown)
      .StaticProperty("allSelectables", [] { return Selectable::AllSelectables(); });
  Prepare(s.Info());

  Bind<Button> b("Engine.Button");
  // The onClick getter takes a non-const Button because the reference it returns can change the
  // list. There is no setter, so scripts add and remove listeners but cannot replace the event
  // object.
  b.Extends<Selectable>()
      .Property("onClick", [](Button& x) { return RefOf(x, x.onClick); })
      .Method("Press", &Button::Press);
  Prepare(b.Info());

  // EnumField yields a getter and a setter for one enumeration member. It suits members that need
  // nothing done after a write; where the widget must react, as with the Scrollbar direction, the
  // setter is written out by hand.
  auto [getToggleTransition, setToggleTransition] = EnumField<Toggle>(&Toggle::toggleTransition, 1);
  Bind<Toggle> t("Engine.Toggle");
  t.Extends<Selectable>()
      .Property("isOn", &Toggle::GetIsOn, &Toggle::SetIsOn)
      .Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify)
      .Property("group", &Toggle::GetGroup, &Toggle::SetGroup)
      .Field("graphic", &Toggle::graphic)
      .Property("toggleTransition", getToggleTransition, setToggleTransition)
      .Property("onValueChanged", [](Toggle& x) { return RefOf(x, x.onValueChanged); });
  Prepare(t.Info());

  Bind<ToggleGroup> g("Engine.ToggleGroup");
  // The notify argument may be left out and then counts as true, so group:SetAllTogglesOff() and
  // group:SetAllTogglesOff(true) do the same. Silence has to be asked for with an explicit false.
  g.Extends<engine::Behaviour>()
      .Field("allowSwitchOff", &ToggleGroup::allowSwitchOff)
      .Method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn)
      .Method("ActiveToggles", &ToggleGroup::ActiveToggles)
      .Method("GetFirstActiveToggle", &ToggleGroup::GetFirstActiveToggle)
      .Method("SetAllTogglesOff", [](ToggleGroup& x, std::optional<bool> notify) { x.SetAllTogglesOff(notify.value_or(true)); })
      .Method("EnsureValidState", &ToggleGroup::EnsureValidState);
  Prepare(g.Info());

  // The two limits and the direction get accessor pairs from the field_checks helpers, because
  // they are numbers a script could set to something unusable. The flag and the two rectangles
  // below are bound directly with Field.
  auto [getMin, setMin] = FiniteField<Slider>(&Slider::minValue);
  auto [getMax, setMax] = FiniteField<Slider>(&Slider::maxValue);
  auto [getDirection, setDirection] = EnumField<Slider>(&Slider::direction, 3);
  Bind<Slider> sl("Engine.Slider");
  sl.Extends<Selectable>()
      .Property("minValue", getMin, setMin)
      .Property("maxValue", getMax, setMax)
      .Field("wholeNumbers", &Slider::wholeNumbers)
      .Property("direction", getDirection, setDirection)
      .Field("fillRect", &Slider::fillRect)
      .Field("handleRect", &Slider::handleRect)
      .Property("value", &Slider::GetValue, &Slider::SetValue)
      .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify)
      .Property("normalizedValue", &Slider::GetNormalizedValue, &Slider::SetNormalizedValue)
      .Property("onValueChanged", [](Slider& x) { return RefOf(x, x.onValueChanged); });
  Prepare(sl.Info());

  Bind<Scrollbar> bar("Engine.Scrollbar");
  bar.Extends<Selectable>()
      .Field("handleRect", &Scrollbar::handleRect)
      .Property(
          "direction", [](const Scrollbar& x) { return static_cast<int>(x.direction); },
          [](Scrollbar& x, int d) {
            x.direction = static_cast<Scrollbar::Direction>(InRange(d, 3));
            // Redraws after the store, so the handle is laid out for the new direction. A
            // direction written straight into the member would leave the old layout in place until
            // the next update.
            x.UpdateVisuals();
          })
      .Property("value", &Scrollbar::GetValue, &Scrollbar::SetValue)
      .Method("SetValueWithoutNotify", &Scrollbar::SetValueWithoutNotify)
      .Property("size", &Scrollbar::GetSize, &Scrollbar::SetSize)
      .Property("numberOfSteps", &Scrollbar::GetNumberOfSteps, &Scrollbar::SetNumberOfSteps)
      .Property("onValueChanged", [](Scrollbar& x) { return RefOf(x, x.onValueChanged); });
  Prepare(bar.Info());
}

void BindScrollRect() {
  auto [getMovement, setMovement] = EnumField<ScrollRect>(&ScrollRect::movementType, 2);
  // Both visibility members use the same bound. If their enumeration grows, the two lines have to
  // change together, or the two scrollbars would accept different values.
  auto [getHVisibility, setHVisibility] = EnumField<ScrollRect>(&ScrollRect::horizontalScrollbarVisibility, 2);
  auto [getVVisibility, setVVisibility] = EnumField<ScrollRect>(&ScrollRect::verticalScrollbarVisibility, 2);
  auto [getHSpacing, setHSpacing] = FiniteField<ScrollRect>(&ScrollRect::horizontalScrollbarSpacing);
  auto [getVSpacing, setVSpacing] = FiniteField<ScrollRect>(&ScrollRect::verticalScrollbarSpacing);
  Bind<ScrollRect> s("Engine.ScrollRect");
  // Position, velocity and the attached scrollbars go through the widget's own accessors.
  // isDragging, viewBounds and contentBounds have a getter only and cannot be assigned.
  s.Extends<engine::Behaviour>()
      .Field("content", &ScrollRect::content)
      .Field("viewport", &ScrollRect::viewport)
      .Field("horizontal", &ScrollRect::horizontal)
      .Field("vertical", &ScrollRect::vertical)
      .Property("movementType", getMovement, setMovement)
      .Field("elasticity", &ScrollRect::elasticity)
      .Field("inertia", &ScrollRect::inertia)
      .Field("decelerationRate", &ScrollRect::decelerationRate)
      .Field("scrollSensitivity", &ScrollRect::scrollSensitivity)
      .Property("horizontalScrollbar", &ScrollRect::GetHorizontalScrollbar, &ScrollRect::SetHorizontalScrollbar)
      .Property("verticalScrollbar", &ScrollRect::GetVerticalScrollbar, &ScrollRect::SetVerticalScrollbar)
      .Property("horizontalScrollbarVisibility", getHVisibility, setHVisibility)
      .Property("verticalScrollbarVisibility", getVVisibility, setVVisibility)
      .Property("horizontalScrollbarSpacing", getHSpacing, setHSpacing)
      .Property("verticalScrollbarSpacing", getVSpacing, setVSpacing)
      .Property("velocity", &ScrollRect::GetVelocity, &ScrollRect::SetVelocity)
      .Property("normalizedPosition", &ScrollRect::GetNormalizedPosition, &ScrollRect::SetNormalizedPosition)
      .Property("horizontalNormalizedPosition", &ScrollRect::GetHorizontalNormalizedPosition,
                &ScrollRect::SetHorizontalNormalizedPosition)
      .Property("verticalNormalizedPosition", &ScrollRect::GetVerticalNormalizedPosition,
                &ScrollRect::SetVerticalNormalizedPosition)
      .Property("isDragging", &ScrollRect::IsDragging)
      .Property("viewBounds", &ScrollRect::ViewBounds)
      .Property("contentBounds", &ScrollRect::ContentBounds)
      .Method("StopMovement", &ScrollRect::StopMovement)
      .Method("OnInitializePotentialDrag",
              [](ScrollRect& x, const std::shared_ptr<engine::events::PointerEventData>& d) {
                // The handler takes the event by reference, so an empty pointer has to be stopped
                // before the dereference. Such a call does nothing and raises no error. The four
                // handlers below keep the same rule, which lets a script pass on an event without
                // testing it first.
                if (d) x.OnInitializePotentialDrag(*d);
              })
      .Method("OnBeginDrag",
              [](ScrollRect& x, const std::shared_ptr<engine::events::PointerEventData>& d) {
                if (d) x.OnBeginDrag(*d);
              })
      .Method("OnDrag",
              [](ScrollRect& x, const std::shared_ptr<engine::events::PointerEventData>& d) {
                if (d) x.OnDrag(*d);
              })
      .Method("OnEndDrag",
              [](ScrollRect& x, const std::shared_ptr<engine::events::PointerEventData>& d) {
                if (d) x.OnEndDrag(*d);
              })
      .Method("OnScroll",
              [](ScrollRect& x, const std::shared_ptr<engine::events::PointerEventData>& d) {
                if (d) x.OnScroll(*d);
              })
      .Static("RubberDelta", &ScrollRect::RubberDelta)
      .Property("onValueChanged", [](ScrollRect& x) { return RefOf(x, x.onValueChanged); });
  Prepare(s.Info());
}

void BindInputs() {
  auto [getStatus, setStatus] = EnumField<TouchScreenKeyboard>(&TouchScreenKeyboard::status, 3);
  // isSupported is a static member, so a write from one script changes the answer for the whole
  // program and not just for one keyboard. Unlike the widgets, this class extends nothing and is
  // not passed to Prepare.
  Bind<TouchScreenKeyboard>("Engine.TouchScreenKeyboard")
      .StaticProperty("isSupported", [] { return TouchScreenKeyboard::isSupported; },
                      [](bool on) { TouchScreenKeyboard::isSupported = on; })
      .Static("Open",
              [](const std::string& text, std::optional<bool> multiLine, std::optional<bool> secure) {
                // Both flags default to false when left out: Open("abc") is the same as
                // Open("abc", false, false).
                return TouchScreenKeyboard::Open(text, multiLine.value_or(false), secure.value_or(false));
              })
      .Field("text", &TouchScreenKeyboard::text)
      .Field("active", &TouchScreenKeyboard::active)
      .Property("status", getStatus, setStatus)
      .Property("done", &TouchScreenKeyboard::Done)
      .Property("wasCanceled", &TouchScreenKeyboard::WasCanceled);

  // Each of these three members has its own enumeration and therefore its own bound, 2, 5 and 1.
  // The bounds are not interchangeable.
  auto [getLineType, setLineType] = EnumField<InputField>(&InputField::lineType, 2);
  auto [getValidation, setValidation] = EnumField<InputField>(&InputField::characterValidation, 5);
  auto [getInputType, setInputType] = EnumField<InputField>(&InputField::inputType, 1);
  Bind<InputField> f("Engine.InputField");
  // The text, caret and selection positions go through the field's accessors instead of raw
  // members. MoveTextStart and MoveTextEnd take an optional shift that counts as false when left
  // out, so field:MoveTextEnd() equals field:MoveTextEnd(false).
  f.Extends<Selectable>()
      .Property("text", &InputField::GetText, &InputField::SetText)
      .Method("SetTextWithoutNotify", &InputField::SetTextWithoutNotify)
      .Field("textComponent", &InputField::textComponent)
      .Field("placeholder", &InputField::placeholder)
      .Property("lineType", getLineType, setLineType)
      .Property("characterValidation", getValidation, setValidation)
      .Property("inputType", getInputType, setInputType)
      .Field("characterLimit", &InputField::characterLimit)
      .Field("readOnly", &InputField::readOnly)
      .Field("shouldHideMobileInput", &InputField::shouldHideMobileInput)
      .Property("caretPosition", &InputField::GetCaretPosition, &InputField::SetCaretPosition)
      .Property("selectionAnchorPosition", &InputField::GetSelectionAnchorPosition,
                &InputField::SetSelectionAnchorPosition)
      .Property("selectionFocusPosition", &InputField::GetSelectionFocusPosition,
                &InputField::SetSelectionFocusPosition)
      .Property("selectedText", &InputField::SelectedText)
      .Method("SelectAll", &InputField::SelectAll)
      .Method("MoveTextStart", [](InputField& x, std::optional<bool> shift) { x.MoveTextStart(shift.value_or(false)); })
      .Method("MoveTextEnd", [](InputField& x, std::optional<bool> shift) { x.MoveTextEnd(shift.value_or(false)); })
      .Method("Copy", &InputField::Copy)
      .Method("Cut", &InputField::Cut)
      .Method("Paste", &InputField::Paste)
      .Field("onFocusSelectAll", &InputField::onFocusSelectAll)
      .Property(
          "caretBlinkRate", [](const InputField& x) { return x.caretBlinkRate; },
          [](InputField& x, float rate) {
            // Limits the rate to 0 through 4: 10 becomes 4 and -1 becomes 0. The finite test is
            // needed because std::clamp hands NaN back unchanged; it also means an infinity is
            // ignored and not stored as 4.
            if (std::isfinite(rate)) x.caretBlinkRate = std::clamp(rate, 0.0f, 4.0f);
          })
      .Property("caretWidth", &InputField::GetCaretWidth, &InputField::SetCaretWidth)
      .Field("caretColor", &InputField::caretColor)
      .Field("customCaretColor", &InputField::customCaretColor)
      .Field("selectionColor", &InputField::selectionColor)
      .Property("caretVisible", &InputField::CaretVisible)
      .Property("compositionString", &InputField::CompositionString)
      .Property("isFocused", &InputField::IsFocused)
      .Property("multiLine", &InputField::IsMultiLine)
      .Property("touchScreenKeyboard", [](const InputField& x) { return x.GetTouchScreenKeyboard(); })
      .Method("ActivateInputField", &InputField::ActivateInputField)
      .Method("DeactivateInputField", &InputField::DeactivateInputField)
      .Method("Append", [](InputField& x, const std::string& s) { x.Append(s); })
      // Hooks get (text, charIndex, addedChar as a one-character string) and return the
      // character to insert, or "" / nil to drop it; the id they get removes them again.
      .Method("AddValidateInput",
              [](InputField& x, Function fn) {
                if (!fn) throw std::invalid_argument("a validate function is needed");
                // The hook holds its own copy of the function, so the script need not keep one.
                // The id returned here is the only thing RemoveValidateInput can work with, so a
                // script that wants to remove the hook has to store it.
                return x.AddValidateInput([fn](const std::string& text, int index, char32_t c) -> char32_t {
                  // Lua strings are bytes, so the code point travels as UTF-8: U+00E9 arrives as
                  // the two bytes C3 A9 and its length in Lua is 2. The index is passed on exactly
                  // as the field counts it, with no shift to Lua's counting from 1.
                  auto r = fn.Invoke<std::optional<std::string>>(text, index, EncodeUtf8(std::u32string(1, c)));
                  // nil and an empty string both come back as 0, which stands for no character.
                  // The test has to precede the decoding, which dereferences the optional.
                  if (!r || r->empty()) return 0;
                  auto decoded = engine::text::DecodeUtf8(*r);
                  // Only the first code point counts, so a hook that returns "ab" inserts just
                  // "a". The empty check guards the indexing in case decoding yields nothing.
                  return decoded.empty() ? 0 : decoded[0];
                });
              })
      .Method("RemoveValidateInput", &InputField::RemoveValidateInput)
      .Property("onValueChanged", [](InputField& x) { return RefOf(x, x.onValueChanged); })
      .Property("onEndEdit", [](InputField& x) { return RefOf(x, x.onEndEdit); })
      .Property("onSubmit", [](InputField& x) { return RefOf(x, x.onSubmit); });
  Prepare(f.Info());

  Bind<Dropdown::OptionData>("Engine.Dropdown.OptionData")
      .Factory([](std::optional<std::string> text, std::optional<std::shared_ptr<engine::Sprite>> image) {
        // Both arguments may be left out: OptionData() gives an empty text and no image, and
        // OptionData("Low") gives a text alone.
        return std::make_shared<Dropdown::OptionData>(Dropdown::OptionData{text.value_or(""), image.value_or(nullptr)});
      })
      .Field("text", &Dropdown::OptionData::text)
      .Field("image", &Dropdown::OptionData::image);
  Bind<Dropdown> d("Engine.Dropdown");
  // The member is called templateRect because template is a reserved word in C++; scripts see the
  // shorter name.
  d.Extends<Selectable>()
      .Field("template", &Dropdown::templateRect)
      .Field("captionText", &Dropdown::captionText)
      .Field("captionImage", &Dropdown::captionImage)
      .Field("itemText", &Dropdown::itemText)
      .Field("itemImage", &Dropdown::itemImage)
      .Property("value", &Dropdown::GetValue, &Dropdown::SetValue)
      .Method("SetValueWithoutNotify", &Dropdown::SetValueWithoutNotify)
      .Property(
          "options",
          [](const Dropdown& x) {
            // Scripts receive copies, not the dropdown's own entries. Changing options[1].text in
            // Lua therefore alters nothing on screen; the script has to take the list, edit it and
            // assign it back to options.
            std::vector<std::shared_ptr<Dropdown::OptionData>> out;
            for (const auto& o : x.options) out.push_back(std::make_shared<Dropdown::OptionData>(o));
            return out;
          },
          [](Dropdown& x, const std::vector<std::shared_ptr<Dropdown::OptionData>>& list) {
            // Clearing first cannot destroy the entries about to be copied, because the getter
            // hands out separate objects and never pointers into x.options.
            x.options.clear();
            for (const auto& o : list) {
              // Empty entries are skipped, not kept as gaps, so later ones move up: from A, empty,
              // B the dropdown gets A at index 0 and B at index 1.
              if (o) x.options.push_back(*o);
            }
            // Sets the current index again because the options behind it have changed. It has to
            // follow the loop, so that the new list is the one in place, and it uses the setter
            // without notification since the script did not choose a new value.
            x.SetValueWithoutNotify(x.GetValue());
          })
      .Method("AddOptions", [](Dropdown& x, const std::vector<std::string>& texts) { x.AddOptions(texts); })
      .Method("ClearOptions", &Dropdown::ClearOptions)
      .Method("RefreshShownValue", &Dropdown::RefreshShownValue)
      .Method("Show", &Dropdown::Show)
      .Method("Hide", &Dropdown::Hide)
      .Property("isExpanded", &Dropdown::IsExpanded)
      .Property("alphaFadeSpeed", [](const Dropdown& x) { return x.alphaFadeSpeed; },
                [](Dropdown& x, float v) {
                  // Follows the same rule as fadeDuration: -2 is stored as 0, while NaN and
                  // infinities leave the old speed unchanged.
                  if (std::isfinite(v)) x.alphaFadeSpeed = std::max(0.0f, v);
                })
      .Property("items", &Dropdown::Items)
      .Property("onValueChanged", [](Dropdown& x) { return RefOf(x, x.onValueChanged); });
  Prepare(d.Info());
}

// BindSelectables goes first because it describes the event classes that the other two return from
// their properties, and Engine.Selectable, which InputField and Dropdown extend. A new group of
// widgets built on these belongs after it.
const Registrar kWidgetBindings([] {
  BindSelectables();
  BindScrollRect();
  BindInputs();
});

}  // namespace
}  // namespace script::engine_lua
