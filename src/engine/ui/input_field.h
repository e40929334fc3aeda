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
//
// Editing: the caret is the focus end of a selection (anchor, focus; equal when nothing is
// selected). Shift with the arrows, Home and End extends the selection; Ctrl (or Command) with
// the arrows moves by words, with Home and End to the ends of the text, with A selects all, with
// C, X and V copies, cuts and pastes through the engine clipboard (a paste types its text, so
// validation, hooks and the character limit apply, and one value change is sent). Up and down
// move between the laid-out lines of a multi-line field (to the ends of a single line). Held
// editing keys repeat on engine time. A press places the caret (the first press that focuses
// selects everything when onFocusSelectAll is set), shift extends, a double press selects the
// word, a drag selects. A password field copies nothing.
//
// While an input method composes, its text shows at the caret (not yet part of the text) and
// the keys are its own; the typed text that follows commits it.
//
// The caret (caretWidth wide, blinking caretBlinkRate times a second on engine time) and the
// selection (selectionColor) are drawn by an InputFieldCaret graphic the field adds to its own
// object: after the field's own graphic, under the text element's glyphs.
//
// The caret stays in view: a single line wider than its text element scrolls sideways, a block
// of lines up and down, the text drawn as a window cut at the element's edges (when not
// focused, the window shows the text's start). Caret, selection and pointer positions are those
// of the window.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/events/base_input.h"
#include "engine/events/callbacks.h"
#include "engine/events/handlers.h"
#include "engine/math/matrix4x4.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"

namespace engine::ui {

class Text;
class InputField;

// UTF-8 of code points (U+FFFD for values that are not scalar values).
[[nodiscard]] std::string EncodeUtf8(std::u32string_view text);

// The caret and selection rectangles of the input field on the same object, clipped to its text
// element's rectangle. Untextured and never a ray-cast target.
class InputFieldCaret : public Graphic {
 public:
  InputFieldCaret() {
    raycastTarget = false;
    SetTakesMeshEffects(false);  // a shadow of the field's frame is not the caret's
  }

 protected:
  void PopulateMesh(VertexHelper& vh) override;
};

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
                   public events::IBeginDragHandler,
                   public events::IDragHandler,
                   public events::IEndDragHandler,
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
  bool onFocusSelectAll = true;  // focusing selects the whole text
  float caretBlinkRate = 0.85f;  // blinks a second; 0 keeps the caret on
  Color caretColor{50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1};
  bool customCaretColor = false;  // off: the caret takes the text element's colour
  Color selectionColor{168 / 255.0f, 206 / 255.0f, 1, 192 / 255.0f};

  events::Callbacks<const std::string&> onValueChanged;
  events::Callbacks<const std::string&> onEndEdit;
  events::Callbacks<const std::string&> onSubmit;

  [[nodiscard]] std::string GetText() const;
  // Sets the text as it is (clipped to the character limit); onValueChanged when it changed.
  void SetText(const std::string& text) { SetTextInternal(text, true); }
  void SetTextWithoutNotify(const std::string& text) { SetTextInternal(text, false); }
  // The caret is the selection's focus; setting it leaves nothing selected.
  [[nodiscard]] int GetCaretPosition() const noexcept { return focus_; }
  void SetCaretPosition(int position);
  [[nodiscard]] int GetSelectionAnchorPosition() const noexcept { return anchor_; }
  void SetSelectionAnchorPosition(int position);
  [[nodiscard]] int GetSelectionFocusPosition() const noexcept { return focus_; }
  void SetSelectionFocusPosition(int position);
  [[nodiscard]] bool HasTextSelection() const noexcept { return anchor_ != focus_; }
  [[nodiscard]] std::string SelectedText() const;
  void SelectAll();
  // Moves the caret to a boundary; `shift` extends the selection.
  void MoveTextStart(bool shift);
  void MoveTextEnd(bool shift);
  void MoveLeft(bool shift, bool word);
  void MoveRight(bool shift, bool word);
  // A line up or down in a multi-line field (kept near the caret's x); the text's ends otherwise.
  void MoveUp(bool shift);
  void MoveDown(bool shift);
  // The clipboard steps of Ctrl+C, Ctrl+X and Ctrl+V (false when nothing was done).
  bool Copy();
  bool Cut();
  bool Paste();
  // 1..5 pixels.
  [[nodiscard]] int GetCaretWidth() const noexcept { return caretWidth_; }
  void SetCaretWidth(int width);
  // Whether the caret is showing in this frame's blink (false while not focused or selecting).
  [[nodiscard]] bool CaretVisible() const noexcept { return caretOn_; }
  // The input method's text being composed, shown at the caret (empty when none).
  [[nodiscard]] std::string CompositionString() const { return EncodeUtf8(composition_); }
  // The text position nearest a screen point (through the text element's rectangle).
  [[nodiscard]] int PositionAtScreenPoint(Vector2 screenPoint);
  // How far the text element's text is drawn moved to keep the caret in view (its local space).
  [[nodiscard]] Vector2 ScrollOffset();
  // The caret's rectangle in the text element's local space (none while it is not laid out).
  [[nodiscard]] std::optional<Rect> CaretRect();
  // The selection's rectangles in the text element's local space, a line each.
  [[nodiscard]] std::vector<Rect> SelectionRects();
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

  void OnPointerDown(events::PointerEventData& eventData) override;
  void OnPointerClick(events::PointerEventData& eventData) override;
  void OnBeginDrag(events::PointerEventData& eventData) override;
  void OnDrag(events::PointerEventData& eventData) override;
  void OnEndDrag(events::PointerEventData& eventData) override;
  void OnUpdateSelected(events::BaseEventData& eventData) override;
  void OnSubmit(events::BaseEventData& eventData) override;
  void OnSelect(events::BaseEventData& eventData) override;
  void OnDeselect(events::BaseEventData& eventData) override;
  void OnEnable() override;
  void OnDisable() override;
  void OnLateUpdate() override;

 protected:
  // Replaces the selection (or inserts at the caret) without any check (the last step of Append).
  void Insert(char32_t ch);

 private:
  friend class InputFieldCaret;
  struct CaretPlace {
    float x = 0;
    int line = -1;  // -1: not laid out (cut off, or no text element)
  };

  void SetTextInternal(const std::string& text, bool notify);
  void Changed();
  void UpdateLabel();
  void Backspace(bool word);
  void ForwardDelete(bool word);
  bool DeleteSelection();
  void EndEdit(bool submit);
  void FollowKeyboard();
  void HandleKeys(const events::BaseInput& in);
  bool KeyPressed(const events::BaseInput& in, KeyCode key);
  void MoveTo(int position, bool shift);
  [[nodiscard]] int WordStart(int from) const;
  [[nodiscard]] int WordEnd(int from) const;
  void SelectionChanged();
  void UpdateCaret();
  void PlaceCompositionWindow();
  // Scrolls the text element so that the caret (the start while not focused) shows.
  Vector2 KeepCaretInView();
  InputFieldCaret* CaretGraphic();
  void BuildCaretMesh(VertexHelper& vh);
  // Layout lookups on the text element's last build, in text positions.
  [[nodiscard]] CaretPlace PlaceOf(int position);
  [[nodiscard]] int PositionOnLine(int line, float x);
  [[nodiscard]] int DisplayIndex(int position) const;

  // The text as UTF-8, made again only after edits other than typing at the end.
  [[nodiscard]] const std::string& Utf8() const;

  std::u32string text_;
  mutable std::string utf8_;
  mutable bool utf8Valid_ = true;
  std::u32string original_;  // the text when the edit began (Escape restores it)
  std::u32string composition_;
  int compositionCursor_ = -1;
  int anchor_ = 0, focus_ = 0;
  int caretWidth_ = 1;
  bool focused_ = false;
  bool caretOn_ = false;
  bool dragSelecting_ = false;
  bool caretMoved_ = false;  // the input method's window follows at the end of the frame
  bool batch_ = false, batchChanged_ = false;  // a paste: one value change at its end
  double blinkStart_ = 0;
  KeyCode repeatKey_ = KeyCode::None;
  double repeatAt_ = 0;
  Handle<InputFieldCaret> caret_;
  Matrix4x4 builtToField_;  // where the caret graphic's last build put the text element
  Rect builtArea_;
  std::shared_ptr<TouchScreenKeyboard> keyboard_;
  std::vector<std::pair<uint64_t, ValidateHook>> hooks_;
  uint64_t lastHook_ = 0;
};

}  // namespace engine::ui
