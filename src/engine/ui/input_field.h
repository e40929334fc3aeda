#pragma once
// Input fields: an editable line (or block) of text. A press or a selection focuses the field;
// while focused it takes the text typed each frame and the editing keys (backspace, delete, the
// arrows, return, escape) from the current input module, shows the text (or its mask) in its
// text element and the placeholder while empty.
//
// Every typed character goes through Append, which subclasses may override (a weight limit, say):
// the character validation of the field, then each validate hook in the order they were added
// (a hook returns the character to insert, or 0 to drop it), then the character limit. Return
// ends a single line (or a multi-line field that submits) with onSubmit and onEndEdit; in a
// multi-line field with newline it types a line feed. Escape restores the text the edit began
// with. Text set by code is not validated.
//
// On devices with an on-screen keyboard the field opens a TouchScreenKeyboard when focused and
// follows its text; the keyboard's Done ends the edit as Return does, Canceled as Escape does.
// Headless runs have none unless TouchScreenKeyboard::isSupported is set (tests do).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/events/callbacks.h"
#include "engine/events/handlers.h"
#include "engine/ui/selectable.h"

namespace engine::ui {

class Text;

class TouchScreenKeyboard {
 public:
  enum class Status { Visible = 0, Done = 1, Canceled = 2, LostFocus = 3 };

  static inline bool isSupported = false;

  std::string text;
  Status status = Status::Visible;
  bool active = true;
  bool multiLine = false;
  bool secure = false;

  [[nodiscard]] bool Done() const noexcept { return status == Status::Done; }
  [[nodiscard]] bool WasCanceled() const noexcept { return status == Status::Canceled; }
  // A keyboard showing `text`; null where there is no on-screen keyboard.
  static std::shared_ptr<TouchScreenKeyboard> Open(std::string text, bool multiLine, bool secure);
};

class InputField : public Selectable,
                   public events::IPointerClickHandler,
                   public events::IUpdateSelectedHandler,
                   public events::ISubmitHandler {
 public:
  enum class LineType { SingleLine = 0, MultiLineSubmit = 1, MultiLineNewline = 2 };
  enum class CharacterValidation { None = 0, Integer = 1, Decimal = 2, Alphanumeric = 3, Name = 4, EmailAddress = 5 };
  enum class InputType { Standard = 0, Password = 1 };
  using ValidateHook = std::function<char32_t(const std::string& text, int charIndex, char32_t addedChar)>;

  Handle<Text> textComponent;
  Handle<Graphic> placeholder;
  LineType lineType = LineType::SingleLine;
  CharacterValidation characterValidation = CharacterValidation::None;
  InputType inputType = InputType::Standard;
  char32_t asteriskChar = U'*';
  int characterLimit = 0;  // code points; 0 for none
  bool readOnly = false;
  bool shouldHideMobileInput = false;

  events::Callbacks<const std::string&> onValueChanged;
  events::Callbacks<const std::string&> onEndEdit;
  events::Callbacks<const std::string&> onSubmit;

  [[nodiscard]] std::string GetText() const;
  // Sets the text as it is (clipped to the character limit); onValueChanged when it changed.
  void SetText(const std::string& text) { SetTextInternal(text, true); }
  void SetTextWithoutNotify(const std::string& text) { SetTextInternal(text, false); }
  [[nodiscard]] int GetCaretPosition() const noexcept { return caret_; }
  void SetCaretPosition(int position);
  [[nodiscard]] bool IsFocused() const noexcept { return focused_; }
  [[nodiscard]] bool IsMultiLine() const noexcept { return lineType != LineType::SingleLine; }
  [[nodiscard]] const std::shared_ptr<TouchScreenKeyboard>& GetTouchScreenKeyboard() const noexcept {
    return keyboard_;
  }

  // Validate hooks, run in the order they were added; the id removes one again.
  uint64_t AddValidateInput(ValidateHook hook);
  bool RemoveValidateInput(uint64_t id);
  [[nodiscard]] size_t ValidateInputCount() const noexcept { return hooks_.size(); }

  void ActivateInputField();
  void DeactivateInputField();
  // Types one character at the caret (validation, hooks and limit first).
  virtual void Append(char32_t input);
  // Types a whole string, character by character.
  void Append(const std::string& input);
  // The built-in character validation of one character at `pos` of the text; 0 refuses it.
  [[nodiscard]] char32_t Validate(const std::u32string& text, int pos, char32_t ch) const;
  // What the text element shows: the text, or the mask of a password.
  [[nodiscard]] std::string DisplayText() const;

  void OnPointerClick(events::PointerEventData& eventData) override;
  void OnUpdateSelected(events::BaseEventData& eventData) override;
  void OnSubmit(events::BaseEventData& eventData) override;
  void OnSelect(events::BaseEventData& eventData) override;
  void OnDeselect(events::BaseEventData& eventData) override;
  void OnEnable() override;
  void OnDisable() override;

 protected:
  // Inserts at the caret without any check (the last step of Append).
  void Insert(char32_t ch);

 private:
  void SetTextInternal(const std::string& text, bool notify);
  void Changed();
  void UpdateLabel();
  void Backspace();
  void ForwardDelete();
  void EndEdit(bool submit);
  void FollowKeyboard();

  std::u32string text_;
  std::u32string original_;  // the text when the edit began (Escape restores it)
  int caret_ = 0;
  bool focused_ = false;
  std::shared_ptr<TouchScreenKeyboard> keyboard_;
  std::vector<std::pair<uint64_t, ValidateHook>> hooks_;
  uint64_t lastHook_ = 0;
};

// UTF-8 of code points (U+FFFD for values that are not scalar values).
[[nodiscard]] std::string EncodeUtf8(std::u32string_view text);

}  // namespace engine::ui
