/*
 * Edits a string held as UTF-32 with two indices into it: the anchor and the focus are equal for a
 * bare caret and span the selection otherwise. Typed and pasted characters go through Append,
 * Validate, the hooks and Insert, while keys and the pointer turn into caret moves and deletions;
 * insertions and deletions end in Changed, which refreshes the label and tells the listeners.
 * Caret and selection geometry is read back from the text element's layout, which also holds any
 * uncommitted composition, so text positions and display positions are converted into each other.
 * A separate caret graphic on the same object asks the field for its mesh. OnLateUpdate scrolls
 * the caret into view, blinks it and rebuilds that mesh when the text element has moved.
 */
#include "engine/ui/input_field.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/events/event_system.h"
#include "engine/events/execute_events.h"
#include "engine/events/input_module.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/clipboard.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "engine/text/markup.h"
#include "engine/camera/rect_transform_utility.h"
#include "engine/ui/field_checks.h"
#include "engine/ui/raycast.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

namespace engine::ui {
namespace {

// Fields with a setter of their own pass through its limits on the way in: the blink rate is held
// to 0..4, where 0 gives a steady caret, and the width goes through SetCaretWidth, which holds it
// to 1..5.
const ClassRegistration kInputFieldClass =
    Describe<InputField>("Engine.InputField")
        .Base("Engine.Selectable")
        .Field("lineType", &InputField::lineType)
        .Field("characterValidation", &InputField::characterValidation)
        .Field("inputType", &InputField::inputType)
        .Field("characterLimit", &InputField::characterLimit)
        .Field("readOnly", &InputField::readOnly)
        .Field("textComponent", &InputField::textComponent)
        .Field("placeholder", &InputField::placeholder)
        .Field(
            "text", FieldKind::String, [](const InputField& f) { return Value(f.GetText()); },
            [](InputField& f, const Value& v) { f.SetTextWithoutNotify(v.AsString()); })
        .Field("onFocusSelectAll", &InputField::onFocusSelectAll)
        .Field(
            "caretBlinkRate", FieldKind::Number, [](const InputField& f) { return Value(double{f.caretBlinkRate}); },
            [](InputField& f, const Value& v) { f.caretBlinkRate = std::clamp(fields::Number(v), 0.0f, 4.0f); })
        .Field(
            "caretWidth", FieldKind::Integer, [](const InputField& f) { return Value(int64_t{f.GetCaretWidth()}); },
            [](InputField& f, const Value& v) { f.SetCaretWidth(fields::Integer(v)); })
        .Field(
            "caretColor", FieldKind::Color, [](const InputField& f) { return Value(f.caretColor.ToVector4()); },
            [](InputField& f, const Value& v) { f.caretColor = Color(fields::FiniteVector(v)); })
        .Field("customCaretColor", &InputField::customCaretColor)
        .Field(
            "selectionColor", FieldKind::Color,
            [](const InputField& f) { return Value(f.selectionColor.ToVector4()); },
            [](InputField& f, const Value& v) { f.selectionColor = Color(fields::FiniteVector(v)); });
// Registered so that copies of a field's object copy its caret graphic without a warning.
const ClassRegistration kInputFieldCaretClass = Describe<InputFieldCaret>("Engine.InputFieldCaret").Base("Engine.Graphic");

constexpr double kRepeatDelay = 0.5;         // a held editing key starts repeating after this
constexpr double kRepeatInterval = 1.0 / 30;  // then repeats this often

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
// Everything from 0x80 up passes, punctuation included, so no Unicode table is needed. The Name
// validation and the word moves use this; Alphanumeric and EmailAddress use the ASCII test below.
bool IsLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c >= 0x80; }
bool IsAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool Has(const std::u32string& s, char32_t c) { return s.find(c) != std::u32string::npos; }
// Letters, digits and the underscore make words (every non-ASCII character counts as a letter).
bool IsWordChar(char32_t c) { return IsDigit(c) || IsLetter(c) || c == U'_'; }
bool Held(const events::BaseInput& in, KeyCode a, KeyCode b) { return in.GetKey(a) || in.GetKey(b); }
// The input the event came through (null without an input module).
const events::BaseInput* InputOf(const events::BaseEventData& data) {
  // Both steps may be missing: the event may have no event system, and the system may have no
  // current module. Callers then treat shift as not held.
  events::EventSystem* es = data.GetEventSystem();
  events::BaseInputModule* module = es ? es->CurrentInputModule() : nullptr;
  return module ? &module->GetInput() : nullptr;
}

}  // namespace

// Encodes each code point in one to four bytes. The reserve covers pure ASCII exactly; other text
// makes the string grow.
std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    // Surrogates and values past the Unicode range have no UTF-8 form and come out as U+FFFD, so
    // the result is valid whatever the input.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // The lead byte carries the high bits and each following byte six more: U+00E9 gives C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // U+20AC gives E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // U+1F600 gives F0 9F 98 80.
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Returns null where on-screen keyboards are not supported. The field keeps that null in keyboard_
// and takes it as the sign to read keys and the pointer itself.
std::shared_ptr<TouchScreenKeyboard> TouchScreenKeyboard::Open(std::string text, bool multiLine, bool secure) {
  if (!isSupported) return nullptr;
  auto k = std::make_shared<TouchScreenKeyboard>();
  k->text = std::move(text);
  k->multiLine = multiLine;
  k->secure = secure;
  return k;
}

std::string InputField::GetText() const { return Utf8(); }

// Makes the UTF-8 form only when it is asked for. Any code that writes text_ must also clear
// utf8Valid_ or extend utf8_ to match, or readers get the old text. The reference shows later
// edits, so copy it to keep a value.
const std::string& InputField::Utf8() const {
  if (!utf8Valid_) {
    utf8_ = EncodeUtf8(text_);
    utf8Valid_ = true;
  }
  return utf8_;
}

// Replaces the whole text from code rather than from typing: line feeds and the limit are dealt
// with here, but neither Validate nor the hooks run.
void InputField::SetTextInternal(const std::string& text, bool notify) {
  std::u32string t = text::DecodeUtf8(text);
  if (!IsMultiLine()) t.erase(std::remove(t.begin(), t.end(), U'\n'), t.end());
  // The limit counts code points, not bytes, and zero or less means no limit.
  if (characterLimit > 0 && t.size() > static_cast<size_t>(characterLimit)) t.resize(static_cast<size_t>(characterLimit));
  // Compared after the clean-up: with a limit of 3, setting "abcd" over "abc" changes nothing and
  // tells nobody.
  if (t == text_) return;
  text_ = std::move(t);
  utf8Valid_ = false;
  const int n = static_cast<int>(text_.size());
  // Both indices must stay within 0..size, since the erasing and substring code uses them without
  // checking again.
  anchor_ = std::min(anchor_, n);
  focus_ = std::min(focus_, n);
  // Without this FollowKeyboard would find the keyboard's text different and type the old text
  // back in.
  if (keyboard_ && focused_) keyboard_->text = GetText();
  UpdateLabel();
  // Comes last, so a listener sees the text, indices and label already in step.
  if (notify) onValueChanged.Invoke(GetText());
}

// Moves both ends together, which drops any selection.
void InputField::SetCaretPosition(int position) {
  anchor_ = focus_ = std::clamp(position, 0, static_cast<int>(text_.size()));
  SelectionChanged();
}

// Moves one end only, so the selection now runs from here to the unchanged focus.
void InputField::SetSelectionAnchorPosition(int position) {
  anchor_ = std::clamp(position, 0, static_cast<int>(text_.size()));
  SelectionChanged();
}

void InputField::SetSelectionFocusPosition(int position) {
  focus_ = std::clamp(position, 0, static_cast<int>(text_.size()));
  SelectionChanged();
}

// The range is half open, from the lower index up to but not including the higher, whichever way
// the selection was made.
std::string InputField::SelectedText() const {
  const auto a = static_cast<size_t>(std::min(anchor_, focus_));
  const auto b = static_cast<size_t>(std::max(anchor_, focus_));
  return EncodeUtf8(std::u32string_view(text_).substr(a, b - a));
}

void InputField::SelectAll() {
  anchor_ = 0;
  focus_ = static_cast<int>(text_.size());
  SelectionChanged();
}

// The width is part of the caret's rectangle and of the horizontal scroll room, so a change has to
// rebuild the caret.
void InputField::SetCaretWidth(int width) {
  const int w = std::clamp(width, 1, 5);
  if (w == caretWidth_) return;
  caretWidth_ = w;
  SelectionChanged();
}

// The common end of the caret moves. With shift the anchor stays: anchor 2 and focus 5 moved to 6
// select 2..6. Callers may pass a position just outside the text, as it is clamped here.
void InputField::MoveTo(int position, bool shift) {
  focus_ = std::clamp(position, 0, static_cast<int>(text_.size()));
  if (!shift) anchor_ = focus_;
  SelectionChanged();
}

void InputField::MoveTextStart(bool shift) { MoveTo(0, shift); }
void InputField::MoveTextEnd(bool shift) { MoveTo(static_cast<int>(text_.size()), shift); }

void InputField::MoveLeft(bool shift, bool word) {
  // Without shift a selection collapses to its start.
  if (HasTextSelection() && !shift && !word) return MoveTo(std::min(anchor_, focus_), false);
  // At the text's start this asks for -1, which MoveTo turns into 0. A word move starts from the
  // focus even when there is a selection.
  MoveTo(word ? WordStart(focus_) : focus_ - 1, shift);
}

void InputField::MoveRight(bool shift, bool word) {
  if (HasTextSelection() && !shift && !word) return MoveTo(std::max(anchor_, focus_), false);
  MoveTo(word ? WordEnd(focus_) : focus_ + 1, shift);
}

// Goes to the nearest place on the line above, or to the text's start from the first line and in
// single-line fields. The x is taken afresh on each press, so after a short line the caret carries
// on from that line's x.
void InputField::MoveUp(bool shift) {
  const CaretPlace at = IsMultiLine() ? PlaceOf(focus_) : CaretPlace{};
  MoveTo(at.line > 0 ? PositionOnLine(at.line - 1, at.x) : 0, shift);
}

void InputField::MoveDown(bool shift) {
  const CaretPlace at = IsMultiLine() ? PlaceOf(focus_) : CaretPlace{};
  Text* t = textComponent.Get();
  // A negative line means the caret's place is not known; that case and the last line both go to
  // the text's end.
  const bool below = at.line >= 0 && t && at.line + 1 < t->GetGenerator().lineCount();
  MoveTo(below ? PositionOnLine(at.line + 1, at.x) : static_cast<int>(text_.size()), shift);
}

// The start of the word before `from` (blanks and punctuation before it skipped).
int InputField::WordStart(int from) const {
  // In "ab, cd" from 4, the first loop skips the blank and the comma down to 2 and the second
  // takes the word down to 0.
  int i = std::clamp(from, 0, static_cast<int>(text_.size()));
  while (i > 0 && !IsWordChar(text_[static_cast<size_t>(i - 1)])) --i;
  while (i > 0 && IsWordChar(text_[static_cast<size_t>(i - 1)])) --i;
  return i;
}

// The end of the word after `from`.
int InputField::WordEnd(int from) const {
  const int n = static_cast<int>(text_.size());
  // In "ab, cd" from 2, the first loop skips to 4 and the second runs to the end of "cd" at 6.
  int i = std::clamp(from, 0, n);
  while (i < n && !IsWordChar(text_[static_cast<size_t>(i)])) ++i;
  while (i < n && IsWordChar(text_[static_cast<size_t>(i)])) ++i;
  return i;
}

// Hooks run in the order they were added. The returned id is what RemoveValidateInput takes, and
// ids are not used again after a removal; 0 reports that an empty hook was not added.
uint64_t InputField::AddValidateInput(ValidateHook hook) {
  if (!hook) return 0;
  hooks_.emplace_back(++lastHook_, std::move(hook));
  return lastHook_;
}

// Erasing keeps the order of the remaining hooks. An unknown id is not an error and gives false.
bool InputField::RemoveValidateInput(uint64_t id) {
  auto it = std::find_if(hooks_.begin(), hooks_.end(), [id](const auto& h) { return h.first == id; });
  if (it == hooks_.end()) return false;
  hooks_.erase(it);
  return true;
}

// Decides what a character typed at `pos` becomes: itself, a replacement, or 0 to refuse it.
// `text` must already be without the selection, and `pos` must lie within 0..size because the
// character before it is read.
char32_t InputField::Validate(const std::u32string& text, int pos, char32_t ch) const {
  // Has to come before the control character test, which would refuse it. It also skips the rules
  // below, so a line feed passes whatever characterValidation says.
  if (ch == U'\n') return lineType == LineType::MultiLineNewline ? ch : 0;
  if (ch < 0x20 || ch == 0x7F) return 0;  // control characters are never typed into the text
  const char32_t prev = pos > 0 ? text[static_cast<size_t>(pos - 1)] : 0;
  switch (characterValidation) {
    case CharacterValidation::None:
      return ch;
    case CharacterValidation::Integer:
    case CharacterValidation::Decimal: {
      // A minus is taken only at the front and only once.
      const bool minusAllowed = pos == 0 && !Has(text, U'-');
      // A digit may not go in front of an existing minus: typing 1 at the start of "-5" is
      // refused, as it would give "1-5".
      if (IsDigit(ch)) return (pos == 0 && Has(text, U'-')) ? 0 : ch;
      if (ch == U'-' && minusAllowed) return ch;
      // Either separator is taken, once, and stored as a point: typing "1,5" gives "1.5".
      if (characterValidation == CharacterValidation::Decimal && (ch == U'.' || ch == U',') && !Has(text, U'.') &&
          !Has(text, U','))
        return U'.';
      return 0;
    }
    case CharacterValidation::Alphanumeric:
      return IsDigit(ch) || IsAsciiLetter(ch) ? ch : 0;
    case CharacterValidation::Name:
      if (IsLetter(ch)) {
        // Words start with a capital.
        const bool wordStart = pos == 0 || prev == U' ';
        // ASCII capitals and small letters lie 32 apart, so "ann LEE" typed in becomes "Ann Lee".
        // Letters outside ASCII keep their case.
        if (wordStart && ch >= U'a' && ch <= U'z') return ch - 32;
        if (!wordStart && ch >= U'A' && ch <= U'Z') return ch + 32;
        return ch;
      }
      // A blank or an apostrophe may not come first or follow another of the two, and the whole
      // text takes one apostrophe at most.
      if ((ch == U' ' || ch == U'\'') && pos > 0 && prev != U' ' && prev != U'\'') return ch == U'\'' && Has(text, U'\'') ? 0 : ch;
      return 0;
    case CharacterValidation::EmailAddress: {
      if (IsDigit(ch) || IsAsciiLetter(ch)) return ch;
      // One at sign, and not as the first character.
      if (ch == U'@') return pos > 0 && !Has(text, U'@') ? ch : 0;
      // A point may not come first, nor follow another point or the at sign.
      if (ch == U'.') return pos > 0 && prev != U'.' && prev != U'@' ? ch : 0;
      static constexpr std::u32string_view kSymbols = U"!#$%&'*+-/=?^_`{|}~";
      return kSymbols.find(ch) != std::u32string_view::npos ? ch : 0;
    }
  }
  return 0;
}

// The way in for one typed character: it may be refused by the read-only flag, the limit, Validate
// or a hook, and otherwise replaces the selection.
void InputField::Append(char32_t input) {
  if (readOnly) return;
  // What is selected is replaced: the limit and the validation see the text without it.
  const int a = std::min(anchor_, focus_), b = std::max(anchor_, focus_);
  // With a limit of 5 and "ell" selected in "hello", 5 - 3 = 2 characters count, so a full field
  // can still be typed over.
  if (characterLimit > 0 && text_.size() - static_cast<size_t>(b - a) >= static_cast<size_t>(characterLimit)) return;
  char32_t c;
  // Without a selection the text can be passed as it is; only a selection costs a copy.
  if (a == b) {
    c = Validate(text_, a, input);
  } else {
    std::u32string rest = text_;
    rest.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
    c = Validate(rest, a, input);
  }
  if (c == 0) return;
  // Goes by index and reads the size anew each round, because a hook may change the list. A 0 from
  // one hook keeps the later ones from running.
  for (size_t i = 0; i < hooks_.size() && c != 0; ++i) {
    // A hook may remove hooks: call a copy.
    const ValidateHook hook = hooks_[i].second;
    // Each hook gets what the one before it returned. Unlike Validate it sees the text with the
    // selection still in it, and `a` counts code points, not bytes of the UTF-8 string.
    c = hook(Utf8(), a, c);
  }
  if (c == 0) return;
  Insert(c);
}

// Each character is judged on its own, so refused ones drop out and the rest go in. Outside a
// paste, each accepted one is also told to the listeners separately.
void InputField::Append(const std::string& input) {
  for (char32_t c : text::DecodeUtf8(input)) Append(c);
}

void InputField::Insert(char32_t ch) {
  const int n = static_cast<int>(text_.size());
  // Clamped again because hooks have run since Append read the indices, and one of them may have
  // set a shorter text.
  const int a = std::clamp(std::min(anchor_, focus_), 0, n), b = std::clamp(std::max(anchor_, focus_), 0, n);
  // Typing at the end (a paste, mostly) extends the UTF-8 text instead of making it again.
  if (utf8Valid_ && a == n && b == n) {
    utf8_ += EncodeUtf8(std::u32string_view(&ch, 1));
  } else {
    utf8Valid_ = false;
  }
  // With nothing selected the replaced length is 0, which makes this a plain insertion.
  text_.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), 1, ch);
  anchor_ = focus_ = a + 1;
  Changed();
}

// Follows every insertion and deletion, once text_ and both indices are set. During a paste it
// only notes that something changed, and Paste calls it again at the end.
void InputField::Changed() {
  if (batch_) {
    batchChanged_ = true;
    return;
  }
  if (keyboard_ && focused_) keyboard_->text = GetText();
  UpdateLabel();
  SelectionChanged();
  // Listeners run last and may end the edit or set the text, which is why callers look at focused_
  // again afterwards.
  onValueChanged.Invoke(GetText());
}

// Returns whether it removed anything, so the other deleting methods try it first and stop there
// when it did.
bool InputField::DeleteSelection() {
  if (readOnly || !HasTextSelection()) return false;
  const int a = std::min(anchor_, focus_), b = std::max(anchor_, focus_);
  text_.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
  utf8Valid_ = false;
  anchor_ = focus_ = a;
  Changed();
  return true;
}

// A selection is removed alone, even for a word delete. Without one, a word delete at the end of
// "foo bar" leaves "foo ".
void InputField::Backspace(bool word) {
  if (readOnly || DeleteSelection() || focus_ <= 0) return;
  const int from = word ? WordStart(focus_) : focus_ - 1;
  // A step is one code point, so an accent stored as a code point of its own goes before its
  // letter does.
  text_.erase(static_cast<size_t>(from), static_cast<size_t>(focus_ - from));
  utf8Valid_ = false;
  anchor_ = focus_ = from;
  Changed();
}

// The caret stays and the text after it closes up: a word delete at 3 in "foo bar" reaches 7 and
// leaves "foo".
void InputField::ForwardDelete(bool word) {
  if (readOnly || DeleteSelection() || focus_ >= static_cast<int>(text_.size())) return;
  const int to = word ? WordEnd(focus_) : focus_ + 1;
  text_.erase(static_cast<size_t>(focus_), static_cast<size_t>(to - focus_));
  utf8Valid_ = false;
  anchor_ = focus_;
  Changed();
}

bool InputField::Copy() {
  // A password never leaves its field.
  if (inputType == InputType::Password || !HasTextSelection()) return false;
  Clipboard::SetText(SelectedText());
  return true;
}

// What Copy returns is not looked at: a password is deleted without reaching the clipboard, and a
// read-only field is copied from but keeps its text, giving false.
bool InputField::Cut() {
  if (!HasTextSelection()) return false;
  Copy();
  return DeleteSelection();
}

// Returns true only when at least one character went in.
bool InputField::Paste() {
  if (readOnly) return false;
  const std::u32string pasted = text::DecodeUtf8(Clipboard::GetText());
  if (pasted.empty()) return false;
  // Typed in character by character (validation, hooks, the limit), told once.
  const bool wasFocused = focused_;
  batch_ = true;
  batchChanged_ = false;
  for (char32_t c : pasted) {
    // Control characters are not typed; a line feed is, where the field takes it.
    if ((c >= 0x20 && c != 0x7F) || c == U'\n') Append(c);
    if (wasFocused && !focused_) break;  // a hook ended the edit
    if (characterLimit > 0 && text_.size() >= static_cast<size_t>(characterLimit)) break;  // full
  }
  // Must be cleared before the call to Changed below, which would otherwise only set the flag
  // again.
  batch_ = false;
  if (!batchChanged_) return false;
  Changed();
  return true;
}

// Builds what the label shows: the composition stands at the focus without being part of text_.
std::string InputField::DisplayText() const {
  std::u32string shown = text_;
  if (!composition_.empty()) shown.insert(static_cast<size_t>(std::clamp(focus_, 0, static_cast<int>(shown.size()))), composition_);
  // One mask character for each code point, the composition's included, so display indices are the
  // same with and without the mask.
  if (inputType == InputType::Password) return EncodeUtf8(std::u32string(shown.size(), asteriskChar));
  return EncodeUtf8(shown);
}

// Each of the three elements may be missing. The placeholder shows only while there is neither
// text nor a composition.
void InputField::UpdateLabel() {
  if (Text* t = textComponent.Get()) t->SetText(DisplayText());
  if (Graphic* p = placeholder.Get()) p->SetEnabled(text_.empty() && composition_.empty());
  if (InputFieldCaret* c = caret_.Get()) c->SetVerticesDirty();
}

// Finds or makes the caret on the field's own object, where InputFieldCaret looks for its field
// when it builds its mesh.
InputFieldCaret* InputField::CaretGraphic() {
  if (InputFieldCaret* c = caret_.Get()) return c;
  SceneObject* so = GetSceneObject();
  if (!so) return nullptr;
  // A copy of the object brings its own.
  InputFieldCaret* c = so->GetComponent<InputFieldCaret>();
  if (!c) c = so->AddComponent<InputFieldCaret>();
  caret_ = Handle<InputFieldCaret>(c);
  return c;
}

void InputField::SelectionChanged() {
  // The caret shows at once wherever it moves, then blinks.
  blinkStart_ = Time::UnscaledTime();
  // Makes UpdateCaret work the state out anew: the blink has just restarted, so the phase is 0 and
  // a focused field without a selection gets its caret at once.
  caretOn_ = false;
  caretMoved_ = true;
  UpdateCaret();
  // Needed as well as UpdateCaret, which marks the mesh only when the caret turns on or off; a
  // selection can change shape while the caret stays off.
  if (InputFieldCaret* c = caret_.Get()) c->SetVerticesDirty();
}

void InputField::UpdateCaret() {
  // The caret gives way to a selection, but shows during a composition in any case.
  bool on = focused_ && (!HasTextSelection() || !composition_.empty());
  // A rate that is zero, negative or not finite leaves the caret steady and keeps the division
  // below sound.
  const double rate = std::isfinite(caretBlinkRate) && caretBlinkRate > 0 ? caretBlinkRate : 0.0;
  if (on && rate > 0) {
    const double period = 1.0 / rate;
    // On for the first half of each period: a rate of 2 gives a period of 0.5 s, so 0.25 s on and
    // 0.25 s off.
    on = std::fmod(std::max(0.0, Time::UnscaledTime() - blinkStart_), period) < period / 2;
  }
  // Most frames change nothing, and the mesh is rebuilt only when the caret turns on or off.
  if (on == caretOn_) return;
  caretOn_ = on;
  if (InputFieldCaret* c = caret_.Get()) c->SetVerticesDirty();
}

// Input methods show their candidates under the caret: told once a frame, after the edits.
void InputField::PlaceCompositionWindow() {
  // Cleared before the checks, so a field without a label does not try again until the caret next
  // moves.
  caretMoved_ = false;
  Text* t = textComponent.Get();
  SceneObject* label = t ? t->GetSceneObject() : nullptr;
  if (!label) return;
  if (auto r = CaretRect()) {
    // The rectangle's x and y are the caret's left edge and the bottom of its line, in the label's
    // space.
    const Vector3 world = label->TransformPoint({r->x, r->y, 0});
    Input::SetCompositionCursorPos(RectTransformUtility::WorldToScreenPoint(EventCameraFor(*label), world));
  }
}

// Positions after the focus move along by the composition's length: with focus 3 and two composed
// characters, 3 stays 3 and 5 becomes 7. PositionOnLine holds the reverse.
int InputField::DisplayIndex(int position) const {
  return composition_.empty() || position <= focus_ ? position : position + static_cast<int>(composition_.size());
}

namespace {

// The x where a laid-out line starts, by the element's alignment.
float LineStartX(const Text& t, const text::LineInfo& line) {
  const RectTransform* rt = t.GetRectTransform();
  const Rect r = rt ? rt->GetRect() : Rect(0, 0, 0, 0);
  // The remainder gives the column: 0 left, 1 centre, 2 right. This depends on the alignment
  // values going left, centre, right within each row.
  const int col = static_cast<int>(t.GetAlignment()) % 3;
  return r.x + (col == 0 ? 0 : col == 1 ? (r.width - line.width) / 2 : r.width - line.width);
}

}  // namespace

// Gives the x and line of a text position in the unscrolled layout; callers add the scroll
// themselves. Without a label, a line or a laid-out character it returns the default place, and
// they test for a negative line.
InputField::CaretPlace InputField::PlaceOf(int position) {
  Text* t = textComponent.Get();
  if (!t) return {};
  const text::TextGenerator& gen = t->GetGenerator();
  const auto& chars = gen.characters();
  const auto& lines = gen.lines();
  if (lines.empty()) return {};
  // While composing, the focus stands where the input method has its own cursor, inside the
  // composition; a negative cursor means behind it.
  const int d = position == focus_ && !composition_.empty()
                    ? focus_ + std::clamp(compositionCursor_ < 0 ? static_cast<int>(composition_.size()) : compositionCursor_,
                                          0, static_cast<int>(composition_.size()))
                    : DisplayIndex(position);
  const int n = static_cast<int>(chars.size());
  if (d < 0 || d > n) return {};
  if (d < n) {
    const text::CharInfo& c = chars[static_cast<size_t>(d)];
    return c.line >= 0 ? CaretPlace{c.cursorPos.x, c.line} : CaretPlace{};
  }
  // Empty text has no character to measure from, so the caret goes where the alignment would start
  // the line.
  if (n == 0) return {LineStartX(*t, lines[0]), 0};
  // After the last character: behind it, or at the start of the line a final line feed opens.
  const text::CharInfo& last = chars[static_cast<size_t>(n - 1)];
  if (last.line < 0) return {};
  // For "ab" and a line feed, n is 3 and the second line starts at character 3, so the caret
  // stands at the start of that line.
  if (const auto next = static_cast<size_t>(last.line + 1); next < lines.size() && lines[next].startChar == static_cast<uint32_t>(n)) {
    return {LineStartX(*t, lines[next]), static_cast<int>(next)};
  }
  return {last.cursorPos.x + last.advance, last.line};
}

// The text position on a laid-out line nearest to x.
int InputField::PositionOnLine(int line, float x) {
  // When there is no such line the focus comes back, and a move made with it leaves the focus
  // where it was.
  Text* t = textComponent.Get();
  if (!t || line < 0) return focus_;
  const text::TextGenerator& gen = t->GetGenerator();
  const auto& lines = gen.lines();
  if (static_cast<size_t>(line) >= lines.size()) return focus_;
  const int n = static_cast<int>(gen.characters().size());
  const int first = static_cast<int>(lines[static_cast<size_t>(line)].startChar);
  // Where the next line starts, or the text's end. The loop includes it so that the end of the
  // last line can be chosen.
  const int last = static_cast<size_t>(line) + 1 < lines.size() ? static_cast<int>(lines[static_cast<size_t>(line) + 1].startChar) : n;
  // Display positions back to text positions (a composition counts as one place).
  const int len = static_cast<int>(composition_.size());
  // With focus 3 and two composed characters, display 3, 4 and 5 all give 3, and 6 gives 4.
  auto textPos = [&](int d) { return len == 0 || d <= focus_ ? d : d < focus_ + len ? focus_ : d - len; };
  int best = textPos(first);
  // Starts infinite so the first candidate wins, even with a negative value: for an infinite x the
  // distance is just a signed coordinate, since subtracting from infinity would make all places
  // equal.
  float bestDistance = std::numeric_limits<float>::infinity();
  for (int d = first; d <= last && d <= n; ++d) {
    const int p = textPos(d);
    const CaretPlace at = PlaceOf(p);
    // Drops the start of the next line, so End on any line but the last stops before the character
    // that ends it.
    if (at.line != line) continue;
    // Home and End ask for the far ends (an infinite x).
    const float distance = std::isinf(x) ? (x > 0 ? -at.x : at.x) : std::abs(at.x - x);
    // Of two equally near places the earlier one stays.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = p;
    }
  }
  return std::clamp(best, 0, static_cast<int>(text_.size()));
}

int InputField::PositionAtScreenPoint(Vector2 screenPoint) {
  Text* t = textComponent.Get();
  RectTransform* rt = t ? t->GetRectTransform() : nullptr;
  if (!rt) return focus_;
  auto local = ScreenPointToLocalPoint(*rt, screenPoint);
  // A point that cannot be brought into the element's plane leaves the caret where it is.
  if (!local) return focus_;
  // The point on the drawn window back to the layout (the window as drawn, not as it will be).
  *local -= t->ScrollVector();
  const auto& lines = t->GetGenerator().lines();
  if (lines.empty()) return 0;
  // The first line whose bottom lies below the point; the last line below them all.
  int line = static_cast<int>(lines.size()) - 1;
  for (size_t l = 0; l < lines.size(); ++l) {
    // Y points up, so a line's bottom is its top less its height. With tops 0 and -20 and a height
    // of 20, y = -25 lies below the first bottom at -20 but above the second at -40. Points above
    // the text take the first line.
    if (local->y > lines[l].topY - lines[l].height) {
      line = static_cast<int>(l);
      break;
    }
  }
  return PositionOnLine(line, local->x);
}

namespace {

// The offset along one axis that keeps the caret's span [a, b] inside the rectangle's [lo, hi]
// and leaves no gap the content [min, max] could fill, starting from the offset `o`. Content
// that fits stays where it is laid out (the caret may stand its width past the end); scrolled
// content keeps `room` for the caret behind its end.
float ScrollToKeep(float o, float lo, float hi, float a, float b, float min, float max, float room) {
  // The test also puts the bounds in the order std::clamp requires. The offset is 0 unless the
  // content sticks out of the rectangle.
  if (max - min <= hi - lo) return std::clamp(0.0f, lo - min, hi - max);
  min = std::min(min, a);
  // The caret counts as content, so bringing it into view cannot conflict with the final clamp for
  // lying past the text.
  max = std::max(max + room, b);
  // With a rectangle 0..100, content 0..150, the caret at 148..150 and room 2, an offset of 0
  // becomes 100 - 150 = -50. If a caret span is longer than the rectangle, the second test wins
  // and its high end shows.
  if (a + o < lo) o = lo - a;
  if (b + o > hi) o = hi - b;
  // Closes gaps after deletions: content cut to 0..110 with room 2 raises an offset of -50 to 100
  // - 112 = -12.
  return std::clamp(o, hi - max, lo - min);
}

}  // namespace

// Scrolls the text element as little as the caret needs and returns the resulting offset. The
// methods that give rectangles call it first, so what they return fits the scroll then in force.
Vector2 InputField::KeepCaretInView() {
  Text* t = textComponent.Get();
  RectTransform* rt = t ? t->GetRectTransform() : nullptr;
  if (!rt) return {0, 0};
  const Text::ScrollAxis axis = IsMultiLine() ? Text::ScrollAxis::Vertical : Text::ScrollAxis::Horizontal;
  // An offset along the other axis means nothing here, so changing between single-line and
  // multi-line starts again from 0.
  if (t->GetScrollAxis() != axis) t->SetScroll(axis, 0);
  const auto& lines = t->GetGenerator().lines();  // laid out now when stale
  // An unfocused field aims for position 0, which brings the start of the text back into view.
  const CaretPlace at = PlaceOf(focused_ ? focus_ : 0);
  const float before = t->GetScrollOffset();
  if (lines.empty() || at.line < 0) return t->ScrollVector();
  const Rect r = rt->GetRect();
  float o = 0;
  if (axis == Text::ScrollAxis::Horizontal) {
    const float width = static_cast<float>(caretWidth_);
    // Alignment gives each line its own start, so the extent is the union over the lines.
    float min = std::numeric_limits<float>::infinity(), max = -min;
    for (const text::LineInfo& l : lines) {
      const float x = LineStartX(*t, l);
      min = std::min(min, x);
      max = std::max(max, x + l.width);
    }
    o = ScrollToKeep(before, r.x, r.x + r.width, at.x, at.x + width, min, max, width);
  } else {
    // Vertically the whole line is kept in view, not just a point on it.
    const text::LineInfo& l = lines[static_cast<size_t>(at.line)];
    const float bottom = lines.back().topY - lines.back().height;
    o = ScrollToKeep(before, r.y, r.y + r.height, l.topY - l.height, l.topY, std::min(bottom, l.topY - l.height),
                     std::max(lines.front().topY, l.topY), 0);
  }
  // The caret's mesh has the offset built into its positions, so a scroll makes it stale.
  if (o != before) {
    t->SetScroll(axis, o);
    if (InputFieldCaret* c = caret_.Get()) c->SetVerticesDirty();
  }
  return t->ScrollVector();
}

Vector2 InputField::ScrollOffset() { return KeepCaretInView(); }

// In the label's space with the scroll added. Empty when there is no label or the caret has no
// place in the layout.
std::optional<Rect> InputField::CaretRect() {
  Text* t = textComponent.Get();
  const Vector2 shift = KeepCaretInView();
  const CaretPlace at = PlaceOf(focus_);
  if (!t || at.line < 0) return std::nullopt;
  const text::LineInfo& line = t->GetGenerator().lines()[static_cast<size_t>(at.line)];
  return Rect(at.x + shift.x, line.topY - line.height + shift.y, static_cast<float>(caretWidth_), line.height);
}

// Gives one rectangle for each line the selection touches, by widening a span while characters
// stay on the same line and closing it when the line changes.
std::vector<Rect> InputField::SelectionRects() {
  std::vector<Rect> out;
  Text* t = textComponent.Get();
  if (!t || !HasTextSelection()) return out;
  const Vector2 shift = KeepCaretInView();
  const text::TextGenerator& gen = t->GetGenerator();
  const auto& chars = gen.characters();
  const auto& lines = gen.lines();
  const int a = DisplayIndex(std::min(anchor_, focus_));
  // The layout may hold fewer characters than the text, so the end is cut to what was laid out.
  const int b = std::min(DisplayIndex(std::max(anchor_, focus_)), static_cast<int>(chars.size()));
  int line = -1;
  float x0 = 0, x1 = 0;
  // The starting line of -1 is caught here, as are lines whose selected characters have no width.
  auto flush = [&] {
    if (line < 0 || x1 <= x0) return;
    const text::LineInfo& l = lines[static_cast<size_t>(line)];
    out.emplace_back(x0 + shift.x, l.topY - l.height + shift.y, x1 - x0, l.height);
  };
  for (int d = std::max(a, 0); d < b; ++d) {
    const text::CharInfo& c = chars[static_cast<size_t>(d)];
    if (c.line < 0) continue;
    // Ordered with min and max so a negative advance still gives a span from left to right.
    const float lo = std::min(c.cursorPos.x, c.cursorPos.x + c.advance);
    const float hi = std::max(c.cursorPos.x, c.cursorPos.x + c.advance);
    if (c.line != line) {
      flush();
      line = c.line;
      x0 = lo;
      x1 = hi;
    } else {
      x0 = std::min(x0, lo);
      x1 = std::max(x1, hi);
    }
  }
  // The loop closes a line only on meeting the next, so the last one is closed here.
  flush();
  return out;
}

void InputField::BuildCaretMesh(VertexHelper& vh) {
  Text* t = textComponent.Get();
  SceneObject* own = GetSceneObject();
  SceneObject* label = t ? t->GetSceneObject() : nullptr;
  RectTransform* rt = t ? t->GetRectTransform() : nullptr;
  if (!focused_ || !own || !label || !rt || !IsActiveAndEnabled()) return;
  // Rectangles are made in the text element's space, drawn in the field's.
  const Matrix4x4 toField = own->WorldToLocalMatrix() * label->LocalToWorldMatrix();
  const Rect area = rt->GetRect();
  // Kept so OnLateUpdate can tell that the label or the field has moved since this mesh was built.
  builtToField_ = toField;
  builtArea_ = area;
  // Cuts a rectangle to the label's area. The slack widens it sideways only, so a caret just past
  // the edge is still drawn.
  auto emit = [&](const Rect& r, Color color, float slack) {
    const float x0 = std::max(r.x, area.x - slack), x1 = std::min(r.x + r.width, area.x + area.width + slack);
    const float y0 = std::max(r.y, area.y), y1 = std::min(r.y + r.height, area.y + area.height);
    // Written as a negation so that NaN coordinates are dropped along with empty rectangles.
    if (!(x1 > x0) || !(y1 > y0)) return;
    const Vector2 corners[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    UIVertex q[4];
    for (int i = 0; i < 4; ++i) {
      // A label on the field's own object needs no conversion, which also avoids the rounding of a
      // matrix times its inverse.
      q[i].position = label == own ? Vector3(corners[i].x, corners[i].y, 0)
                                   : toField.MultiplyPoint3x4({corners[i].x, corners[i].y, 0});
      q[i].color = color;
    }
    vh.AddQuad(q);
  };
  // During a composition the caret is drawn in place of a selection.
  if (HasTextSelection() && composition_.empty()) {
    for (const Rect& r : SelectionRects()) emit(r, selectionColor, 0);
  } else if (caretOn_) {
    if (auto r = CaretRect()) emit(*r, customCaretColor ? caretColor : t->color, static_cast<float>(caretWidth_));
  }
}

// Looks the field up on each build rather than keeping a pointer, and draws nothing without one.
void InputFieldCaret::PopulateMesh(VertexHelper& vh) {
  SceneObject* so = GetSceneObject();
  if (InputField* f = so ? so->GetComponent<InputField>() : nullptr) f->BuildCaretMesh(vh);
}

void InputField::ActivateInputField() {
  if (focused_ || !IsActiveAndEnabled() || !IsInteractable()) return;
  // Set before anything is called: selecting the object below can lead through OnSelect back here,
  // and that second call has to return at once.
  focused_ = true;
  // Escape and a cancelled keyboard put this text back.
  original_ = text_;
  if (onFocusSelectAll) {
    anchor_ = 0;
    focus_ = static_cast<int>(text_.size());
  } else {
    anchor_ = focus_ = static_cast<int>(text_.size());
  }
  // Has to exist before SelectionChanged, which marks it for building.
  CaretGraphic();
  SelectionChanged();
  keyboard_ = TouchScreenKeyboard::Open(GetText(), IsMultiLine(), inputType == InputType::Password);
  // When focus comes from OnSelect the event system is already in the middle of selecting, so it
  // is not asked to select again.
  if (events::EventSystem* es = events::EventSystem::Current();
      es && !es->AlreadySelecting() && es->CurrentSelectedGameObject() != GetSceneObject()) {
    es->SetSelectedGameObject(GetSceneObject());
  }
}

void InputField::DeactivateInputField() {
  if (!focused_) return;
  // Cleared first, so a listener that ends the edit again finds nothing to do and onEndEdit is
  // told once.
  focused_ = false;
  dragSelecting_ = false;
  repeatKey_ = KeyCode::None;
  // A composition not committed is dropped.
  composition_.clear();
  if (keyboard_) keyboard_->active = false;
  UpdateLabel();
  UpdateCaret();
  // Told last, with the composition gone and the label showing the committed text.
  onEndEdit.Invoke(GetText());
}

void InputField::EndEdit(bool submit) {
  // Submit is told before the end of the edit. If its listener already ended the edit, the call
  // below does nothing.
  if (submit) onSubmit.Invoke(GetText());
  DeactivateInputField();
}

// Takes over what the on-screen keyboard did since the last update. Needs keyboard_ to be set,
// which OnUpdateSelected checks.
void InputField::FollowKeyboard() {
  TouchScreenKeyboard& k = *keyboard_;
  if (k.WasCanceled()) {
    // Restored before the edit ends, so onEndEdit reports the original text.
    SetTextInternal(EncodeUtf8(original_), true);
    EndEdit(false);
    return;
  }
  if (k.text != GetText()) {
    // The keyboard's text is typed in again, so validation and hooks see every character.
    const std::string typed = k.text;
    const std::u32string before = text_;
    text_.clear();
    utf8Valid_ = false;
    anchor_ = focus_ = 0;
    for (char32_t c : text::DecodeUtf8(typed)) {
      Append(c);
      if (!focused_) return;  // a hook ended the edit
    }
    if (text_ == before) UpdateLabel();
    // Shows the keyboard what validation and hooks made of the text, and keeps the next update
    // from seeing a difference again.
    k.text = GetText();
  }
  // Looked at after the text is taken over, so the last characters count. Done submits; lost focus
  // only ends the edit.
  if (k.Done() || k.status == TouchScreenKeyboard::Status::LostFocus) EndEdit(k.Done());
}

// True on the press and then on each repeat. Only the key pressed last repeats, so pressing
// another takes the repeat away from the first.
bool InputField::KeyPressed(const events::BaseInput& in, KeyCode key) {
  const double now = Time::UnscaledTime();
  if (in.GetKeyDown(key)) {
    repeatKey_ = key;
    repeatAt_ = now + kRepeatDelay;
    return true;
  }
  if (repeatKey_ != key || now < repeatAt_) return false;
  // Counted from now rather than from the time that was due, so a slow frame gives one repeat and
  // not a burst to catch up.
  repeatAt_ = now + kRepeatInterval;
  return true;
}

void InputField::HandleKeys(const events::BaseInput& in) {
  // Must come before the KeyPressed calls, or a key already let go could repeat once more.
  if (repeatKey_ != KeyCode::None && !in.GetKey(repeatKey_)) repeatKey_ = KeyCode::None;
  const bool shift = Held(in, KeyCode::LeftShift, KeyCode::RightShift);
  const bool command = Held(in, KeyCode::LeftControl, KeyCode::RightControl) ||
                       Held(in, KeyCode::LeftCommand, KeyCode::RightCommand);
  const bool word = command || Held(in, KeyCode::LeftAlt, KeyCode::RightAlt);
  if (command) {
    if (in.GetKeyDown(KeyCode::A)) SelectAll();
    if (in.GetKeyDown(KeyCode::C)) Copy();
    if (in.GetKeyDown(KeyCode::X)) Cut();
    if (in.GetKeyDown(KeyCode::V)) Paste();
    // Cutting or pasting runs hooks and listeners, which may have ended the edit.
    if (!focused_) return;
  }
  if (KeyPressed(in, KeyCode::Backspace)) Backspace(word);
  if (KeyPressed(in, KeyCode::Delete)) ForwardDelete(word);
  if (KeyPressed(in, KeyCode::LeftArrow)) MoveLeft(shift, word);
  if (KeyPressed(in, KeyCode::RightArrow)) MoveRight(shift, word);
  if (KeyPressed(in, KeyCode::UpArrow)) MoveUp(shift);
  if (KeyPressed(in, KeyCode::DownArrow)) MoveDown(shift);
  // Home and End keep to the caret's line in a multi-line field; with Ctrl, the whole text.
  const CaretPlace at = IsMultiLine() && !command ? PlaceOf(focus_) : CaretPlace{};
  if (in.GetKeyDown(KeyCode::Home)) {
    if (at.line >= 0)
      MoveTo(PositionOnLine(at.line, -std::numeric_limits<float>::infinity()), shift);
    else
      MoveTextStart(shift);
  }
  if (in.GetKeyDown(KeyCode::End)) {
    if (at.line >= 0)
      MoveTo(PositionOnLine(at.line, std::numeric_limits<float>::infinity()), shift);
    else
      MoveTextEnd(shift);
  }
}

// One update of a focused field, in a fixed order: the on-screen keyboard alone if there is one,
// otherwise typed characters, then the composition, then editing keys, and last Return and Escape.
void InputField::OnUpdateSelected(events::BaseEventData& eventData) {
  if (!focused_) return;
  eventData.Use();  // the arrows and return edit the text instead of navigating
  if (keyboard_) {
    FollowKeyboard();
    return;
  }
  events::EventSystem* es = eventData.GetEventSystem();
  events::BaseInputModule* module = es ? es->CurrentInputModule() : nullptr;
  if (!module) return;
  const events::BaseInput& in = module->GetInput();
  // Typed text first: it commits what an input method composed.
  for (char32_t c : text::DecodeUtf8(in.InputString())) {
    // Return's control character is dropped here because the key itself is dealt with below.
    if (c >= 0x20 && c != 0x7F) Append(c);
    if (!focused_) return;
  }
  const std::u32string composing = readOnly ? std::u32string() : text::DecodeUtf8(in.CompositionString());
  const int cursor = composing.empty() ? -1 : in.CompositionCursor();
  if (composing != composition_ || cursor != compositionCursor_) {
    // Done only as a composition begins; later changes to it replace nothing in the text.
    if (composition_.empty()) DeleteSelection();  // a composition replaces the selection
    composition_ = composing;
    compositionCursor_ = cursor;
    UpdateLabel();
    // The composition moves the caret, so the blink starts again and the candidate window follows.
    SelectionChanged();
  }
  if (!composition_.empty()) return;  // the input method owns the keys while it composes
  HandleKeys(in);
  if (!focused_) return;
  if (in.GetKeyDown(KeyCode::Return)) {
    // The other line types submit on Return, multi-line or not.
    if (lineType == LineType::MultiLineNewline) {
      Append(U'\n');
    } else {
      EndEdit(true);
      return;
    }
  }
  if (in.GetKeyDown(KeyCode::Escape)) {
    // Told as a change, and done first so onEndEdit gets the restored text.
    SetTextInternal(EncodeUtf8(original_), true);
    EndEdit(false);
  }
}

void InputField::OnPointerDown(events::PointerEventData& eventData) {
  // Read before the base call, which can already focus the field.
  const bool wasFocused = focused_;
  Selectable::OnPointerDown(eventData);  // selecting the field focuses it
  if (eventData.button != events::PointerEventData::InputButton::Left || !IsActiveAndEnabled() || !IsInteractable())
    return;
  ActivateInputField();
  if (!focused_ || keyboard_) return;
  // The press that focuses keeps the select-all of focusing; later presses place the caret.
  if (!wasFocused && onFocusSelectAll) return;
  const events::BaseInput* in = InputOf(eventData);
  // With shift held the anchor stays, so a click extends the selection to the point.
  MoveTo(PositionAtScreenPoint(eventData.position), in && Held(*in, KeyCode::LeftShift, KeyCode::RightShift));
}

void InputField::OnPointerClick(events::PointerEventData& eventData) {
  if (eventData.button != events::PointerEventData::InputButton::Left) return;
  ActivateInputField();
  if (!focused_ || keyboard_ || eventData.clickCount < 2) return;
  // A double click selects the word (or the run of blanks) under it.
  const int at = PositionAtScreenPoint(eventData.position);
  const int n = static_cast<int>(text_.size());
  // At the text's end there is no character under the point, so the one before it decides. In "foo
  // bar" a double click at 4 lies on a blank and selects 3..5.
  const bool inWord = at < n ? IsWordChar(text_[static_cast<size_t>(at)]) : at > 0 && IsWordChar(text_[static_cast<size_t>(at - 1)]);
  int a = at, b = at;
  while (a > 0 && IsWordChar(text_[static_cast<size_t>(a - 1)]) == inWord) --a;
  while (b < n && IsWordChar(text_[static_cast<size_t>(b)]) == inWord) ++b;
  anchor_ = a;
  focus_ = b;
  SelectionChanged();
}

void InputField::OnBeginDrag(events::PointerEventData& eventData) {
  dragSelecting_ = focused_ && !keyboard_ && eventData.button == events::PointerEventData::InputButton::Left;
  if (!dragSelecting_) {
    // Not editing here (or an on-screen keyboard edits): the drag belongs to whatever is
    // dragged above the field, a scroll list holding it, say.
    using events::EventTriggerType;
    SceneObject* so = GetSceneObject();
    // The search starts at the parent, so the field does not find itself.
    SceneObject* up = so ? events::ExecuteEvents::GetEventHandler(so->GetParent(), EventTriggerType::Drag) : nullptr;
    // Redirects the rest of this drag; with no handler above, the drag has no target.
    eventData.pointerDrag = Handle<SceneObject>(up);
    if (up) {
      // The new target did not get these two events for this drag, so it gets them here, in their
      // usual order.
      events::ExecuteEvents::Execute(up, eventData, EventTriggerType::InitializePotentialDrag);
      events::ExecuteEvents::Execute(up, eventData, EventTriggerType::BeginDrag);
    }
    return;
  }
  // The selection runs from where the press was.
  const events::BaseInput* in = InputOf(eventData);
  // The pointer has moved since the press, so the anchor comes from the press position. Shift
  // keeps the existing anchor.
  if (!in || !Held(*in, KeyCode::LeftShift, KeyCode::RightShift)) {
    anchor_ = PositionAtScreenPoint(eventData.pressPosition);
  }
  OnDrag(eventData);
}

void InputField::OnDrag(events::PointerEventData& eventData) {
  if (dragSelecting_ && focused_) MoveTo(PositionAtScreenPoint(eventData.position), true);
}

void InputField::OnEndDrag(events::PointerEventData& eventData) {
  // Takes in the last movement before the drag ends.
  OnDrag(eventData);
  dragSelecting_ = false;
}

void InputField::OnSubmit(events::BaseEventData&) {
  if (!focused_) ActivateInputField();
}

void InputField::OnSelect(events::BaseEventData& eventData) {
  Selectable::OnSelect(eventData);
  ActivateInputField();
}

void InputField::OnDeselect(events::BaseEventData& eventData) {
  DeactivateInputField();
  Selectable::OnDeselect(eventData);
}

void InputField::OnEnable() {
  Selectable::OnEnable();
  UpdateLabel();
}

void InputField::OnDisable() {
  // Runs first, because KeepCaretInView goes back to the start only when the field is unfocused.
  DeactivateInputField();
  KeepCaretInView();  // left showing the text's start
  Selectable::OnDisable();
}

void InputField::OnLateUpdate() {
  // Has to be read before the next call, which lays the text out and so would hide that it had
  // changed.
  const bool relaid = textComponent.Get() && textComponent.Get()->IsDirty();
  KeepCaretInView();  // lays the text out now when it changed
  if (!focused_ && !caretOn_) return;
  UpdateCaret();
  if (!focused_) return;
  if (caretMoved_) PlaceCompositionWindow();
  // The text element moved, resized or laid out anew (a script set its font size, say): the
  // caret follows.
  Text* t = textComponent.Get();
  SceneObject* own = GetSceneObject();
  SceneObject* label = t ? t->GetSceneObject() : nullptr;
  RectTransform* rt = t ? t->GetRectTransform() : nullptr;
  InputFieldCaret* c = caret_.Get();
  // Nothing to do when the caret is already marked or when neither caret nor selection is showing.
  if (!c || !own || !label || !rt || c->IsDirty() || (!caretOn_ && !HasTextSelection())) return;
  if (relaid || t->IsDirty() || !(own->WorldToLocalMatrix() * label->LocalToWorldMatrix() == builtToField_) ||
      !(rt->GetRect() == builtArea_)) {
    c->SetVerticesDirty();
  }
}

}  // namespace engine::ui
