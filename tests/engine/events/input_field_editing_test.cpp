// Editing inside an input field: the selection from keys and pointers, the clipboard, held keys,
// an input method's composition, multi-line caret movement, and the caret and selection as they
// are drawn (blinking on the manual clock). Digits are used where widths matter: the default
// font gives every digit the same advance.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/scene/clipboard.h"
#include "engine/scene/scene_file.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/text.h"
#include "ui_fixture.h"

namespace {

using namespace ui_test;
using ui::InputField;
using K = KeyCode;

class InputFieldEditingTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Clipboard::SetText("");
  }

  // A 300 x 60 field at the canvas centre whose label fills it (label space = canvas space).
  InputField* MakeField(const std::string& text = "", InputField::LineType type = InputField::LineType::SingleLine) {
    SceneObject* so = Element("Field", nullptr, {0, 0}, {300, 60});
    auto* f = so->AddComponent<InputField>();
    SceneObject* label = SceneObject::Create("Label", so);
    auto* rt = label->AddComponent<RectTransform>();
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    rt->SetSizeDelta({0, 0});
    label_ = label->AddComponent<ui::Text>();
    label_->SetFontSize(20);
    label_->color = Color(0, 0, 1, 1);
    f->textComponent = Handle<ui::Text>(label_);
    f->lineType = type;
    f->onFocusSelectAll = false;
    f->SetText(text);
    f->onValueChanged.AddListener([this](const std::string& t) { changes_.push_back(t); });
    f->ActivateInputField();
    Frame();
    return f;
  }
  void Keys(std::vector<K> down, std::vector<K> held = {}, const std::string& text = "") {
    Step([&](events::SyntheticInput& in) {
      in.keysDown = down;
      in.keysHeld = held;
      in.text = text;
    });
  }
  void Select(InputField* f, int anchor, int focus) {
    f->SetSelectionAnchorPosition(anchor);
    f->SetSelectionFocusPosition(focus);
  }
  // The screen point in the middle of the caret place of text position `i` on its line.
  Vector2 ScreenOf(InputField* f, int i) {
    const int keep = f->GetCaretPosition();
    const int anchor = f->GetSelectionAnchorPosition();
    f->SetCaretPosition(i);
    const Rect r = *f->CaretRect();
    Select(f, anchor, keep);
    return {r.x + 200, r.y + r.height / 2 + 200};
  }
  // The caret place of text position `i`, as the text's own layout has it.
  float CharX(int i) { return label_->GetGenerator().characters()[static_cast<size_t>(i)].cursorPos.x; }
  const ui::Graphic* CaretGraphic() { return SceneObject::Find("Field")->GetComponent<ui::InputFieldCaret>(); }

  ui::Text* label_ = nullptr;
  std::vector<std::string> changes_;
};

TEST_F(InputFieldEditingTest, KeysMoveAndExtendTheSelection) {
  struct Case {
    int anchor, focus;
    std::vector<K> down, held;
    int wantAnchor, wantFocus;
  };
  //                 0123456789012
  const char* text = "one two three";
  const Case cases[] = {
      {13, 13, {K::LeftArrow}, {K::LeftShift}, 13, 12},
      {13, 12, {K::RightArrow}, {K::RightShift}, 13, 13},
      {13, 13, {K::LeftArrow}, {K::LeftControl}, 8, 8},
      {13, 13, {K::LeftArrow}, {K::LeftControl, K::LeftShift}, 13, 8},
      {0, 0, {K::RightArrow}, {K::RightCommand}, 3, 3},
      {9, 9, {K::RightArrow}, {K::LeftAlt}, 13, 13},
      {4, 7, {K::LeftArrow}, {}, 4, 4},  // a selection collapses to its side
      {7, 4, {K::RightArrow}, {}, 7, 7},
      {5, 5, {K::Home}, {K::LeftShift}, 5, 0},
      {5, 5, {K::End}, {}, 13, 13},
      {5, 5, {K::UpArrow}, {}, 0, 0},  // a single line: up and down go to its ends
      {5, 5, {K::DownArrow}, {K::LeftShift}, 5, 13},
      {2, 9, {K::A}, {K::LeftControl}, 0, 13},
      {0, 0, {K::LeftArrow}, {}, 0, 0},
  };
  InputField* f = MakeField(text);
  for (const Case& c : cases) {
    Select(f, c.anchor, c.focus);
    Keys(c.down, c.held);
    EXPECT_EQ(f->GetSelectionAnchorPosition(), c.wantAnchor) << c.anchor << "," << c.focus;
    EXPECT_EQ(f->GetSelectionFocusPosition(), c.wantFocus) << c.anchor << "," << c.focus;
  }
  EXPECT_EQ(f->GetText(), text);
  EXPECT_TRUE(changes_.empty());
}

TEST_F(InputFieldEditingTest, TypingAndDeletingReplaceTheSelection) {
  InputField* f = MakeField("one two three");
  Select(f, 4, 7);
  EXPECT_EQ(f->SelectedText(), "two");
  Keys({}, {}, "2");
  EXPECT_EQ(f->GetText(), "one 2 three");
  EXPECT_EQ(f->GetCaretPosition(), 5);
  EXPECT_FALSE(f->HasTextSelection());
  Select(f, 3, 0);
  Keys({K::Backspace});
  EXPECT_EQ(f->GetText(), " 2 three");
  f->SetCaretPosition(8);
  Keys({K::Backspace}, {K::LeftControl});  // a word back
  EXPECT_EQ(f->GetText(), " 2 ");
  Select(f, 0, 2);
  Keys({K::Delete});
  EXPECT_EQ(f->GetText(), " ");
  EXPECT_EQ(changes_.size(), 4u);

  // The limit counts the text without what the typing replaces.
  f->characterLimit = 5;
  f->SetText("abcde");
  Select(f, 1, 4);
  Keys({}, {}, "xyz0");
  EXPECT_EQ(f->GetText(), "axyze");
  // The validation too sees the text as it will be.
  f->characterValidation = InputField::CharacterValidation::Integer;
  f->SetText("-12");
  Select(f, 0, 1);
  Keys({}, {}, "5");
  EXPECT_EQ(f->GetText(), "512");

  // Hooks see the text as it stands before each character, wherever the typing goes.
  f->characterValidation = InputField::CharacterValidation::None;
  f->characterLimit = 0;
  f->SetText("");
  std::vector<std::string> seen;
  f->AddValidateInput([&](const std::string& text, int, char32_t c) -> char32_t {
    seen.push_back(text);
    return c;
  });
  Keys({}, {}, "é中");
  f->SetCaretPosition(1);
  Keys({}, {}, "x");
  Keys({K::Backspace}, {}, "");
  Keys({}, {}, "y");
  f->MoveTextEnd(false);
  Clipboard::SetText("zz");
  f->Paste();
  EXPECT_EQ(seen, (std::vector<std::string>{"", "é", "é中", "é中", "éy中", "éy中z"}));
  EXPECT_EQ(f->GetText(), "éy中zz");
}

TEST_F(InputFieldEditingTest, ClipboardCopiesCutsAndPastesThroughTheChecks) {
  InputField* f = MakeField("hello world");
  Select(f, 0, 5);
  Keys({K::C}, {K::LeftControl});
  EXPECT_EQ(Clipboard::GetText(), "hello");
  Select(f, 5, 11);
  Keys({K::X}, {K::RightControl});
  EXPECT_EQ(Clipboard::GetText(), " world");
  EXPECT_EQ(f->GetText(), "hello");
  Select(f, 0, 5);  // a paste replaces the selection
  Keys({K::V}, {K::LeftCommand});
  EXPECT_EQ(f->GetText(), " world");

  // Pasted text is typed: validation, then the limit; one change is told.
  changes_.clear();
  f->characterValidation = InputField::CharacterValidation::Integer;
  f->characterLimit = 4;
  f->SetTextWithoutNotify("");
  Clipboard::SetText("12a3\n4567");
  Keys({K::V}, {K::LeftControl});
  EXPECT_EQ(f->GetText(), "1234");
  EXPECT_EQ(changes_, (std::vector<std::string>{"1234"}));
  Keys({K::V}, {K::LeftControl});  // nothing fits: nothing changes
  EXPECT_EQ(changes_.size(), 1u);

  // A line feed stays in a multi-line field with newline and leaves a single line.
  f->characterValidation = InputField::CharacterValidation::None;
  f->characterLimit = 0;
  f->SetText("");
  Clipboard::SetText("a\nb\tc");
  EXPECT_TRUE(f->Paste());
  EXPECT_EQ(f->GetText(), "abc");
  f->lineType = InputField::LineType::MultiLineNewline;
  f->SetText("");
  EXPECT_TRUE(f->Paste());
  EXPECT_EQ(f->GetText(), "a\nbc");
}

TEST_F(InputFieldEditingTest, PasswordsNeverReachTheClipboardAndReadOnlyOnlyCopies) {
  InputField* f = MakeField("s3cret");
  f->inputType = InputField::InputType::Password;
  Clipboard::SetText("before");
  f->SelectAll();
  Keys({K::C}, {K::LeftControl});
  EXPECT_EQ(Clipboard::GetText(), "before");
  Keys({K::X}, {K::LeftControl});
  EXPECT_EQ(Clipboard::GetText(), "before");
  EXPECT_EQ(f->GetText(), "");  // a cut still removes it

  f->inputType = InputField::InputType::Standard;
  f->readOnly = true;
  f->SetText("fixed");
  f->SelectAll();
  Keys({K::X}, {K::LeftControl});
  EXPECT_EQ(Clipboard::GetText(), "fixed");
  EXPECT_EQ(f->GetText(), "fixed");
  Keys({K::V}, {K::LeftControl});
  Keys({K::Backspace}, {}, "x");
  EXPECT_EQ(f->GetText(), "fixed");
}

TEST_F(InputFieldEditingTest, HeldEditingKeysRepeatOnEngineTime) {
  InputField* f = MakeField("123456789");
  f->MoveTextEnd(false);
  Keys({K::Backspace}, {K::Backspace});
  EXPECT_EQ(f->GetText(), "12345678");
  auto hold = [&](double seconds) {
    input_->keysHeld = {K::Backspace};
    Frame(seconds);
    input_->NextFrame();
  };
  hold(0.3);  // under the delay
  EXPECT_EQ(f->GetText(), "12345678");
  hold(0.25);  // past it: repeats
  EXPECT_EQ(f->GetText(), "1234567");
  hold(0.02);  // then every thirtieth of a second
  EXPECT_EQ(f->GetText(), "1234567");
  hold(0.02);
  EXPECT_EQ(f->GetText(), "123456");
  input_->keysHeld.clear();
  Frame(1);
  Frame(1);
  EXPECT_EQ(f->GetText(), "123456");
}

TEST_F(InputFieldEditingTest, TheCaretBlinksOnEngineTimeAndIsDrawnWithItsWidthAndColour) {
  InputField* f = MakeField("12");
  f->caretBlinkRate = 1;  // on for half a second, off for half
  f->SetCaretWidth(3);
  f->SetCaretPosition(1);
  Frame();
  EXPECT_TRUE(f->CaretVisible());
  const auto& mesh = CaretGraphic()->Mesh();
  ASSERT_EQ(mesh.vertices.size(), 4u);
  EXPECT_FLOAT_EQ(mesh.vertices[0].position.x, CharX(1));
  EXPECT_FLOAT_EQ(mesh.vertices[2].position.x, CharX(1) + 3);
  EXPECT_EQ(mesh.vertices[0].color, Color(0, 0, 1, 1));  // the text's colour
  const text::LineInfo& line = label_->GetGenerator().lines()[0];
  EXPECT_FLOAT_EQ(mesh.vertices[1].position.y, line.topY);
  EXPECT_FLOAT_EQ(mesh.vertices[0].position.y, line.topY - line.height);

  Frame(0.3);
  EXPECT_TRUE(f->CaretVisible());
  Frame(0.3);  // 0.6 s after the move
  EXPECT_FALSE(f->CaretVisible());
  EXPECT_TRUE(CaretGraphic()->Mesh().vertices.empty());
  Frame(0.5);
  EXPECT_TRUE(f->CaretVisible());
  Frame(0.4);
  ASSERT_FALSE(f->CaretVisible());
  Keys({K::RightArrow});  // a move shows it at once
  EXPECT_TRUE(f->CaretVisible());

  f->customCaretColor = true;
  f->caretColor = Color(1, 0, 0, 1);
  f->caretBlinkRate = 0;  // steady
  f->SetCaretPosition(0);
  for (int i = 0; i < 5; ++i) {
    Frame(0.3);
    EXPECT_TRUE(f->CaretVisible());
  }
  ASSERT_EQ(CaretGraphic()->Mesh().vertices.size(), 4u);
  EXPECT_EQ(CaretGraphic()->Mesh().vertices[0].color, Color(1, 0, 0, 1));

  f->DeactivateInputField();
  Frame();
  EXPECT_FALSE(f->CaretVisible());
  EXPECT_TRUE(CaretGraphic()->Mesh().vertices.empty());
}

TEST_F(InputFieldEditingTest, TheSelectionIsDrawnUnderTheTextAndHidesTheCaret) {
  InputField* f = MakeField("12345");
  Select(f, 1, 4);
  Frame();
  const ui::Graphic* caret = CaretGraphic();
  // On the field's own object, so the canvas draws it before the label (a child).
  EXPECT_EQ(caret->GetSceneObject(), label_->GetSceneObject()->GetParent());
  EXPECT_FALSE(caret->raycastTarget);
  const auto& v = caret->Mesh().vertices;
  ASSERT_EQ(v.size(), 4u);
  const auto& chars = label_->GetGenerator().characters();
  EXPECT_FLOAT_EQ(v[0].position.x, chars[1].cursorPos.x);
  EXPECT_FLOAT_EQ(v[2].position.x, chars[3].cursorPos.x + chars[3].advance);
  EXPECT_EQ(v[0].color, f->selectionColor);
  // Made in the label's space, drawn in the field's.
  label_->GetRectTransform()->SetAnchoredPosition({10, 5});
  Frame();
  ASSERT_EQ(CaretGraphic()->Mesh().vertices.size(), 4u);
  EXPECT_FLOAT_EQ(CaretGraphic()->Mesh().vertices[0].position.x, chars[1].cursorPos.x + 10);
  EXPECT_FLOAT_EQ(CaretGraphic()->Mesh().vertices[1].position.y, label_->GetGenerator().lines()[0].topY + 5);
  label_->SetFontSize(30);  // laid out anew
  Frame();
  EXPECT_FLOAT_EQ(CaretGraphic()->Mesh().vertices[2].position.x, chars[3].cursorPos.x + chars[3].advance + 10);

  // Across lines: a rectangle a line, each as wide as its selected characters.
  f->lineType = InputField::LineType::MultiLineNewline;
  f->SetText("12\n345");
  Select(f, 1, 5);
  Frame();
  EXPECT_EQ(f->SelectionRects().size(), 2u);
  EXPECT_EQ(CaretGraphic()->Mesh().vertices.size(), 8u);
}

TEST_F(InputFieldEditingTest, UpAndDownMoveBetweenLinesNearTheCaretsX) {
  //                           0123 4 56 7 8901234
  InputField* f = MakeField("1234\n12\n123456", InputField::LineType::MultiLineNewline);
  ASSERT_EQ(label_->GetGenerator().lineCount(), 3);
  struct Case {
    int from;
    K key;
    int to;
  };
  const Case cases[] = {
      {3, K::DownArrow, 7},  // x of three digits: the end of "12"
      {7, K::DownArrow, 10},
      {10, K::UpArrow, 7},
      {6, K::UpArrow, 1},
      {2, K::UpArrow, 0},  // above the first line: the start
      {9, K::DownArrow, 14},
      {10, K::Home, 8},
      {10, K::End, 14},
      {1, K::End, 4},
  };
  for (const Case& c : cases) {
    f->SetCaretPosition(c.from);
    Keys({c.key});
    EXPECT_EQ(f->GetCaretPosition(), c.to) << c.from;
  }
  f->SetCaretPosition(3);
  Keys({K::DownArrow}, {K::LeftShift});
  EXPECT_EQ(f->GetSelectionAnchorPosition(), 3);
  EXPECT_EQ(f->GetSelectionFocusPosition(), 7);
  Keys({K::End}, {K::LeftControl});
  EXPECT_EQ(f->GetCaretPosition(), 14);

  // After a final line feed the caret stands at the start of the line it opens.
  f->SetText("12\n");
  f->MoveTextEnd(false);
  const auto& lines = label_->GetGenerator().lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FLOAT_EQ(f->CaretRect()->y + f->CaretRect()->height, lines[1].topY);
  EXPECT_FLOAT_EQ(f->CaretRect()->x, CharX(0));
}

TEST_F(InputFieldEditingTest, PointersPlaceTheCaretSelectWordsAndDragSelections) {
  //                          012345678
  InputField* f = MakeField("1234 5678");
  f->DeactivateInputField();
  f->onFocusSelectAll = true;
  const Vector2 at2 = ScreenOf(f, 2), at6 = ScreenOf(f, 6);
  Click(at2);  // the press that focuses selects everything
  EXPECT_TRUE(f->IsFocused());
  EXPECT_EQ(f->SelectedText(), "1234 5678");
  Frame(1);
  Click(at2 + Vector2(3, 0));  // later presses place the caret at the nearest place
  EXPECT_EQ(f->GetCaretPosition(), 2);
  EXPECT_FALSE(f->HasTextSelection());

  Click(at6);  // a second press soon after: a double click selects the word
  EXPECT_EQ(f->SelectedText(), "5678");
  Frame(1);

  Press(0, ScreenOf(f, 1));
  Move(0, ScreenOf(f, 4));
  Move(0, ScreenOf(f, 7));
  Release(0);
  EXPECT_EQ(f->GetSelectionAnchorPosition(), 1);
  EXPECT_EQ(f->GetSelectionFocusPosition(), 7);
  Frame(1);

  input_->keysHeld = {K::LeftShift};  // shift extends from the anchor
  Click(ScreenOf(f, 3));
  EXPECT_EQ(f->GetSelectionAnchorPosition(), 1);
  EXPECT_EQ(f->GetSelectionFocusPosition(), 3);
  input_->keysHeld.clear();

  // Below the line, or right of the text: the nearest place on the line.
  Frame(1);
  Click({at2.x, 175});
  EXPECT_EQ(f->GetCaretPosition(), 2);
  Frame(1);
  Click({340, at2.y});
  EXPECT_EQ(f->GetCaretPosition(), 9);
}

TEST_F(InputFieldEditingTest, WithAnOnScreenKeyboardADragOnTheFieldScrollsItsList) {
  ui::TouchScreenKeyboard::isSupported = true;
  SceneObject* view = Element("View", nullptr, {0, 0}, {300, 300});
  auto* scroll = view->AddComponent<ui::ScrollRect>();
  scroll->horizontal = false;
  scroll->movementType = ui::ScrollRect::MovementType::Unrestricted;
  scroll->inertia = false;
  SceneObject* content = SceneObject::Create("Content", view);
  auto* crt = content->AddComponent<RectTransform>();
  crt->SetSizeDelta({300, 1000});
  scroll->content = Handle<RectTransform>(crt);
  SceneObject* so = Element("Field", content, {0, 0}, {300, 60});
  auto* f = so->AddComponent<InputField>();
  f->SetText("1234");
  Frame();
  const float y0 = crt->GetAnchoredPosition().y;
  Press(0, {200, 200});
  for (int i = 1; i <= 4; ++i) Move(0, {200, 200.0f + 15 * i});
  Release(0);
  ui::TouchScreenKeyboard::isSupported = false;
  EXPECT_NEAR(crt->GetAnchoredPosition().y - y0, 45, 1);  // from where the drag began (15 px up)
  EXPECT_EQ(f->SelectedText(), "1234");                   // the focusing press's select-all, untouched
}

TEST_F(InputFieldEditingTest, ACompositionShowsAtTheCaretUntilTypedTextCommitsIt) {
  InputField* f = MakeField("ab");
  f->SetCaretPosition(1);
  Step([](events::SyntheticInput& in) { in.compositionString = "zh"; });
  EXPECT_EQ(f->CompositionString(), "zh");
  EXPECT_EQ(label_->GetText(), "azhb");
  EXPECT_EQ(f->GetText(), "ab");
  EXPECT_TRUE(changes_.empty());
  // The caret stands after the composed text; the keys are the input method's.
  EXPECT_FLOAT_EQ(f->CaretRect()->x, CharX(3));
  // A window shows the method's candidates there (label space is canvas space, centred on the screen).
  EXPECT_EQ(Input::CompositionCursorPos(), Vector2(CharX(3) + 200, f->CaretRect()->y + 200));
  Keys({K::Backspace, K::LeftArrow});
  EXPECT_EQ(f->GetText(), "ab");
  EXPECT_EQ(f->GetCaretPosition(), 1);
  input_->compositionCursor = 1;  // the method's own cursor inside what it composes
  Frame();
  EXPECT_FLOAT_EQ(f->CaretRect()->x, CharX(2));
  input_->compositionCursor = -1;

  Step([](events::SyntheticInput& in) {
    in.text = "中";
    in.compositionString = "";
  });
  EXPECT_EQ(f->GetText(), "a中b");
  EXPECT_EQ(label_->GetText(), "a中b");
  EXPECT_EQ(f->GetCaretPosition(), 2);
  EXPECT_EQ(changes_, (std::vector<std::string>{"a中b"}));

  // A composition replaces the selection; ending the edit drops what was not committed.
  f->SelectAll();
  Step([](events::SyntheticInput& in) { in.compositionString = "x"; });
  EXPECT_EQ(f->GetText(), "");
  EXPECT_EQ(label_->GetText(), "x");
  f->DeactivateInputField();
  EXPECT_EQ(label_->GetText(), "");
  EXPECT_EQ(f->CompositionString(), "");
}

// Where text position `i` sits in the label's layout (after the last character: behind it).
float LayoutX(ui::Text* label, int i) {
  const auto& chars = label->GetGenerator().characters();
  if (static_cast<size_t>(i) < chars.size()) return chars[static_cast<size_t>(i)].cursorPos.x;
  return chars.back().cursorPos.x + chars.back().advance;
}

TEST_F(InputFieldEditingTest, ALongLineScrollsSidewaysToKeepTheCaretInView) {
  InputField* f = MakeField();  // the label spans x -150..150
  const std::string digits = "0123456789012345678901234567890123456789";
  Keys({}, {}, digits);
  Frame();
  ASSERT_EQ(label_->GetGenerator().lines().size(), 1u);  // one line, not wrapped
  // Typed at the end: the window follows, the caret's right edge on the label's.
  Rect caret = *f->CaretRect();
  EXPECT_FLOAT_EQ(caret.x + caret.width, 150);
  const float end = f->ScrollOffset().x;
  EXPECT_FLOAT_EQ(end, 150 - 1 - LayoutX(label_, 40));
  ASSERT_FALSE(label_->Mesh().vertices.empty());
  float lastGlyph = -1e9f;
  for (const auto& v : label_->Mesh().vertices) {
    EXPECT_GE(v.position.x, -150 - 1e-3f);
    EXPECT_LE(v.position.x, 150 + 1e-3f);
    lastGlyph = std::max(lastGlyph, v.position.x);
  }
  EXPECT_LE(lastGlyph, 149 + 1e-3f);  // the last digit is drawn, left of the caret
  EXPECT_GT(lastGlyph, 140);

  // Moving left inside the window keeps it; past its left edge the window moves back with the
  // caret, which stays on the edge.
  float before = end;
  for (int i = 39; i >= 5; --i) {
    Keys({K::LeftArrow});
    ASSERT_EQ(f->GetCaretPosition(), i);
    caret = *f->CaretRect();
    EXPECT_GE(caret.x, -150 - 1e-3f) << i;
    EXPECT_LE(caret.x + caret.width, 150 + 1e-3f) << i;
    EXPECT_GE(f->ScrollOffset().x, before) << i;
    if (i == 35) EXPECT_FLOAT_EQ(f->ScrollOffset().x, end);
    before = f->ScrollOffset().x;
  }
  EXPECT_FLOAT_EQ(f->CaretRect()->x, -150);
  EXPECT_FLOAT_EQ(f->ScrollOffset().x, -150 - LayoutX(label_, 5));

  // A press maps through the window: the place drawn nearest the point.
  const float shown = f->ScrollOffset().x;
  int nearest = 0;
  for (int i = 0; i <= 40; ++i) {
    if (std::abs(LayoutX(label_, i) + shown) < std::abs(LayoutX(label_, nearest) + shown)) nearest = i;
  }
  Frame(1);
  Click({200, 200});  // the label's centre
  EXPECT_EQ(f->GetCaretPosition(), nearest);
  EXPECT_FLOAT_EQ(f->ScrollOffset().x, shown);

  // Selecting to the end scrolls there; the drawn selection is cut at the left edge.
  Keys({K::End}, {K::LeftShift});
  EXPECT_EQ(f->GetSelectionAnchorPosition(), nearest);
  EXPECT_FLOAT_EQ(f->ScrollOffset().x, end);
  ASSERT_EQ(f->SelectionRects().size(), 1u);
  EXPECT_FLOAT_EQ(f->SelectionRects()[0].x, LayoutX(label_, nearest) + end);
  const auto& quad = CaretGraphic()->Mesh().vertices;
  ASSERT_EQ(quad.size(), 4u);
  EXPECT_FLOAT_EQ(quad[0].position.x, std::max(-150.0f, LayoutX(label_, nearest) + end));
  EXPECT_FLOAT_EQ(quad[2].position.x, LayoutX(label_, 40) + end);

  // Deleting it leaves a text that fits: drawn where it is laid out again.
  Keys({K::Backspace});
  EXPECT_EQ(f->GetText(), digits.substr(0, static_cast<size_t>(nearest)));
  EXPECT_FLOAT_EQ(f->ScrollOffset().x, 0);
  EXPECT_FLOAT_EQ(f->CaretRect()->x, LayoutX(label_, nearest));

  // Not focused, a long text shows its start.
  f->SetText(digits);
  f->MoveTextEnd(false);
  Frame();
  EXPECT_LT(f->ScrollOffset().x, 0);
  f->DeactivateInputField();
  Frame();
  EXPECT_FLOAT_EQ(f->ScrollOffset().x, 0);
  float firstGlyph = 1e9f;
  for (const auto& v : label_->Mesh().vertices) firstGlyph = std::min(firstGlyph, v.position.x);
  EXPECT_GE(firstGlyph, -150);
  EXPECT_LT(firstGlyph, -140);
}

TEST_F(InputFieldEditingTest, EveryAlignmentScrollsBetweenTheSameEdges) {
  using A = ui::Text::TextAnchor;
  for (A alignment : {A::UpperLeft, A::MiddleCenter, A::LowerRight}) {
    SCOPED_TRACE(static_cast<int>(alignment));
    InputField* f = MakeField();
    label_->SetAlignment(alignment);
    f->SetText("0123456789012345678901234567890123456789");
    f->MoveTextEnd(false);
    Frame();
    const Rect end = *f->CaretRect();
    EXPECT_FLOAT_EQ(end.x + end.width, 150);
    f->MoveTextStart(false);
    Frame();
    EXPECT_FLOAT_EQ(f->CaretRect()->x, -150);
    for (const auto& v : label_->Mesh().vertices) {
      EXPECT_GE(v.position.x, -150 - 1e-3f);
      EXPECT_LE(v.position.x, 150 + 1e-3f);
    }
    // Short again: back where the alignment lays it out.
    f->SetText("12");
    Frame();
    EXPECT_FLOAT_EQ(f->ScrollOffset().x, 0);
    DestroyImmediate(SceneObject::Find("Field"));
    Frame();
  }
}

TEST_F(InputFieldEditingTest, ABlockOfLinesScrollsUpAndDownToKeepTheCaretsLine) {
  InputField* f = MakeField("1\n2\n3\n4\n5", InputField::LineType::MultiLineNewline);  // y -30..30
  f->MoveTextEnd(false);
  Frame();
  const auto& lines = label_->GetGenerator().lines();
  ASSERT_EQ(lines.size(), 5u);  // all laid out, though only about two show
  // The caret's line (the last) sits on the bottom edge.
  EXPECT_FLOAT_EQ(f->CaretRect()->y, -30);
  const float down = f->ScrollOffset().y;
  EXPECT_FLOAT_EQ(down, -30 - (lines[4].topY - lines[4].height));
  for (const auto& v : label_->Mesh().vertices) {
    EXPECT_GE(v.position.y, -30 - 1e-3f);
    EXPECT_LE(v.position.y, 30 + 1e-3f);
  }
  // A press on the line drawn above it maps to that line.
  Frame(1);
  Click({51, 200 + lines[3].topY - lines[3].height / 2 + down});
  EXPECT_EQ(f->GetCaretPosition(), 6);  // the start of "4"
  EXPECT_FLOAT_EQ(f->ScrollOffset().y, down);

  for (int i = 0; i < 3; ++i) Keys({K::UpArrow});
  EXPECT_EQ(f->GetCaretPosition(), 0);
  EXPECT_FLOAT_EQ(f->ScrollOffset().y, 30 - lines[0].topY);  // the first line on the top edge
  EXPECT_FLOAT_EQ(f->CaretRect()->y + f->CaretRect()->height, 30);
}

TEST_F(InputFieldEditingTest, MeshEffectsOnTheFieldLeaveTheCaretAlone) {
  struct Nudge : ui::BaseMeshEffect {
    void ModifyMesh(ui::VertexHelper& vh) override {
      for (auto& v : vh.vertices) v.position.x += 7;
    }
  };
  InputField* f = MakeField("12");
  SceneObject* field = SceneObject::Find("Field");
  auto* frame = field->AddComponent<ui::Image>();
  field->AddComponent<Nudge>();
  f->caretBlinkRate = 0;
  f->SetCaretPosition(1);
  Frame();
  ASSERT_EQ(frame->Mesh().vertices.size(), 4u);
  EXPECT_FLOAT_EQ(frame->Mesh().vertices[0].position.x, -150 + 7);  // the frame is nudged
  ASSERT_EQ(CaretGraphic()->Mesh().vertices.size(), 4u);
  EXPECT_FLOAT_EQ(CaretGraphic()->Mesh().vertices[0].position.x, CharX(1));  // the caret is not
}

TEST_F(InputFieldEditingTest, ACopiedFieldKeepsOneCaretGraphic) {
  MakeField("copy me");
  SceneObject* copy = Instantiate(SceneObject::Find("Field"), canvas_);
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(HasLog("no class description"));
  auto* field = copy->GetComponent<InputField>();
  field->ActivateInputField();
  Frame();
  EXPECT_EQ(copy->GetComponents<ui::InputFieldCaret>().size(), 1u);
}

TEST_F(InputFieldEditingTest, SceneFileFieldsAreChecked) {
  auto scene = [](const std::string& fields) {
    return R"({"objects": [{"name": "F", "components": [{"type": "Engine.RectTransform"},
      {"type": "Engine.InputField", "fields": {)" +
           fields + "}}]}]}";
  };
  auto roots = LoadSceneText(scene(R"("caretBlinkRate": 2, "caretWidth": 9, "caretColor": [1, 0, 0, 1],
      "customCaretColor": true, "selectionColor": [0, 1, 0, 0.5], "onFocusSelectAll": false)"),
                             "field.json");
  ASSERT_EQ(roots.size(), 1u);
  auto* f = roots[0]->GetComponent<InputField>();
  EXPECT_FLOAT_EQ(f->caretBlinkRate, 2);
  EXPECT_EQ(f->GetCaretWidth(), 5);  // clamped to 1..5
  EXPECT_EQ(f->caretColor, Color(1, 0, 0, 1));
  EXPECT_TRUE(f->customCaretColor);
  EXPECT_EQ(f->selectionColor, Color(0, 1, 0, 0.5f));
  EXPECT_FALSE(f->onFocusSelectAll);

  for (const char* bad : {R"("caretBlinkRate": "fast")", R"("caretWidth": "wide")",
                          R"("caretColor": [1, "red", 0, 1])", R"("selectionColor": 5)",
                          R"("customCaretColor": "yes")"}) {
    try {
      LoadSceneText(scene(bad), "bad.json");
      ADD_FAILURE() << "no error for " << bad;
    } catch (const SceneFileError& e) {
      const std::string b = bad;
      const std::string field = b.substr(1, b.find('"', 1) - 1);
      EXPECT_THAT(e.Field(), ::testing::HasSubstr("Engine.InputField." + field)) << bad;
    }
  }
}

}  // namespace
