#include "engine/ui/input_field.h"

#include <algorithm>

#include "engine/events/event_system.h"
#include "engine/events/input_module.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine/text/markup.h"
#include "engine/ui/text.h"

namespace engine::ui {
namespace {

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
            [](InputField& f, const Value& v) { f.SetTextWithoutNotify(v.AsString()); });

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool IsLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c >= 0x80; }
bool IsAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool Has(const std::u32string& s, char32_t c) { return s.find(c) != std::u32string::npos; }

}  // namespace

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::shared_ptr<TouchScreenKeyboard> TouchScreenKeyboard::Open(std::string text, bool multiLine, bool secure) {
  if (!isSupported) return nullptr;
  auto k = std::make_shared<TouchScreenKeyboard>();
  k->text = std::move(text);
  k->multiLine = multiLine;
  k->secure = secure;
  return k;
}

std::string InputField::GetText() const { return EncodeUtf8(text_); }

void InputField::SetTextInternal(const std::string& text, bool notify) {
  std::u32string t = text::DecodeUtf8(text);
  if (!IsMultiLine()) t.erase(std::remove(t.begin(), t.end(), U'\n'), t.end());
  if (characterLimit > 0 && t.size() > static_cast<size_t>(characterLimit)) t.resize(static_cast<size_t>(characterLimit));
  if (t == text_) return;
  text_ = std::move(t);
  caret_ = std::min(caret_, static_cast<int>(text_.size()));
  if (keyboard_ && focused_) keyboard_->text = GetText();
  UpdateLabel();
  if (notify) onValueChanged.Invoke(GetText());
}

void InputField::SetCaretPosition(int position) { caret_ = std::clamp(position, 0, static_cast<int>(text_.size())); }

uint64_t InputField::AddValidateInput(ValidateHook hook) {
  if (!hook) return 0;
  hooks_.emplace_back(++lastHook_, std::move(hook));
  return lastHook_;
}

bool InputField::RemoveValidateInput(uint64_t id) {
  auto it = std::find_if(hooks_.begin(), hooks_.end(), [id](const auto& h) { return h.first == id; });
  if (it == hooks_.end()) return false;
  hooks_.erase(it);
  return true;
}

char32_t InputField::Validate(const std::u32string& text, int pos, char32_t ch) const {
  if (ch == U'\n') return lineType == LineType::MultiLineNewline ? ch : 0;
  if (ch < 0x20 || ch == 0x7F) return 0;  // control characters are never typed into the text
  const char32_t prev = pos > 0 ? text[static_cast<size_t>(pos - 1)] : 0;
  switch (characterValidation) {
    case CharacterValidation::None:
      return ch;
    case CharacterValidation::Integer:
    case CharacterValidation::Decimal: {
      const bool minusAllowed = pos == 0 && !Has(text, U'-');
      if (IsDigit(ch)) return (pos == 0 && Has(text, U'-')) ? 0 : ch;
      if (ch == U'-' && minusAllowed) return ch;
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
        if (wordStart && ch >= U'a' && ch <= U'z') return ch - 32;
        if (!wordStart && ch >= U'A' && ch <= U'Z') return ch + 32;
        return ch;
      }
      if ((ch == U' ' || ch == U'\'') && pos > 0 && prev != U' ' && prev != U'\'') return ch == U'\'' && Has(text, U'\'') ? 0 : ch;
      return 0;
    case CharacterValidation::EmailAddress: {
      if (IsDigit(ch) || IsAsciiLetter(ch)) return ch;
      if (ch == U'@') return pos > 0 && !Has(text, U'@') ? ch : 0;
      if (ch == U'.') return pos > 0 && prev != U'.' && prev != U'@' ? ch : 0;
      static constexpr std::u32string_view kSymbols = U"!#$%&'*+-/=?^_`{|}~";
      return kSymbols.find(ch) != std::u32string_view::npos ? ch : 0;
    }
  }
  return 0;
}

void InputField::Append(char32_t input) {
  if (readOnly) return;
  if (characterLimit > 0 && text_.size() >= static_cast<size_t>(characterLimit)) return;
  char32_t c = Validate(text_, caret_, input);
  if (c == 0) return;
  for (size_t i = 0; i < hooks_.size() && c != 0; ++i) {
    // A hook may remove hooks: call a copy.
    const ValidateHook hook = hooks_[i].second;
    c = hook(GetText(), caret_, c);
  }
  if (c == 0) return;
  Insert(c);
}

void InputField::Append(const std::string& input) {
  for (char32_t c : text::DecodeUtf8(input)) Append(c);
}

void InputField::Insert(char32_t ch) {
  caret_ = std::clamp(caret_, 0, static_cast<int>(text_.size()));
  text_.insert(static_cast<size_t>(caret_), 1, ch);
  ++caret_;
  Changed();
}

void InputField::Changed() {
  if (keyboard_ && focused_) keyboard_->text = GetText();
  UpdateLabel();
  onValueChanged.Invoke(GetText());
}

void InputField::Backspace() {
  if (readOnly || caret_ <= 0) return;
  text_.erase(static_cast<size_t>(caret_ - 1), 1);
  --caret_;
  Changed();
}

void InputField::ForwardDelete() {
  if (readOnly || caret_ >= static_cast<int>(text_.size())) return;
  text_.erase(static_cast<size_t>(caret_), 1);
  Changed();
}

std::string InputField::DisplayText() const {
  if (inputType == InputType::Password) return EncodeUtf8(std::u32string(text_.size(), asteriskChar));
  return GetText();
}

void InputField::UpdateLabel() {
  if (Text* t = textComponent.Get()) t->SetText(DisplayText());
  if (Graphic* p = placeholder.Get()) p->SetEnabled(text_.empty());
}

void InputField::ActivateInputField() {
  if (focused_ || !IsActiveAndEnabled() || !IsInteractable()) return;
  focused_ = true;
  original_ = text_;
  caret_ = static_cast<int>(text_.size());
  keyboard_ = TouchScreenKeyboard::Open(GetText(), IsMultiLine(), inputType == InputType::Password);
  if (events::EventSystem* es = events::EventSystem::Current();
      es && !es->AlreadySelecting() && es->CurrentSelectedGameObject() != GetSceneObject()) {
    es->SetSelectedGameObject(GetSceneObject());
  }
}

void InputField::DeactivateInputField() {
  if (!focused_) return;
  focused_ = false;
  if (keyboard_) keyboard_->active = false;
  UpdateLabel();
  onEndEdit.Invoke(GetText());
}

void InputField::EndEdit(bool submit) {
  if (submit) onSubmit.Invoke(GetText());
  DeactivateInputField();
}

void InputField::FollowKeyboard() {
  TouchScreenKeyboard& k = *keyboard_;
  if (k.WasCanceled()) {
    SetTextInternal(EncodeUtf8(original_), true);
    EndEdit(false);
    return;
  }
  if (k.text != GetText()) {
    // The keyboard's text is typed in again, so validation and hooks see every character.
    const std::string typed = k.text;
    const std::u32string before = text_;
    text_.clear();
    caret_ = 0;
    for (char32_t c : text::DecodeUtf8(typed)) {
      Append(c);
      if (!focused_) return;  // a hook ended the edit
    }
    if (text_ == before) UpdateLabel();
    k.text = GetText();
  }
  if (k.Done() || k.status == TouchScreenKeyboard::Status::LostFocus) EndEdit(k.Done());
}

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
  for (char32_t c : text::DecodeUtf8(in.InputString())) {
    if (c >= 0x20 && c != 0x7F) Append(c);
  }
  if (in.GetKeyDown(KeyCode::Backspace)) Backspace();
  if (in.GetKeyDown(KeyCode::Delete)) ForwardDelete();
  if (in.GetKeyDown(KeyCode::LeftArrow)) SetCaretPosition(caret_ - 1);
  if (in.GetKeyDown(KeyCode::RightArrow)) SetCaretPosition(caret_ + 1);
  if (in.GetKeyDown(KeyCode::Return)) {
    if (lineType == LineType::MultiLineNewline) {
      Append(U'\n');
    } else {
      EndEdit(true);
      return;
    }
  }
  if (in.GetKeyDown(KeyCode::Escape)) {
    SetTextInternal(EncodeUtf8(original_), true);
    EndEdit(false);
  }
}

void InputField::OnPointerClick(events::PointerEventData& eventData) {
  if (eventData.button == events::PointerEventData::InputButton::Left) ActivateInputField();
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
  DeactivateInputField();
  Selectable::OnDisable();
}

}  // namespace engine::ui
