// Input fields (typing, editing keys, line types, validation, hooks, the append step, the
// on-screen keyboard) and dropdowns (the list built from the template, item names, choosing and
// closing).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/scene/engine.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "ui_fixture.h"

namespace {

using namespace ui_test;
using ui::Dropdown;
using ui::InputField;
using ui::TouchScreenKeyboard;

// A subclass limiting by weight, as games do: CJK ideographs weigh 2.
class WeightedField : public InputField {
 public:
  int maxWeight = 5;
  // The check weighs the text already in the field, not the text with c added, so the last
  // character accepted may carry the total past maxWeight: at weight 4 an ideograph still goes in
  // and makes 6. The text is decoded first because it is UTF-8, where one ideograph takes several
  // bytes.
  void Append(char32_t c) override {
    int weight = 0;
    for (char32_t t : engine::text::DecodeUtf8(GetText())) weight += (t >= 0x4E00 && t <= 0x9FA5) ? 2 : 1;
    if (weight < maxWeight) InputField::Append(c);
  }
};

class InputFieldTest : public UiTest {
 protected:
  // Builds a field over screen x 100..300 and y 175..225, so a click at (200, 200) lands on its
  // centre. The label is wired up by hand, since a field draws through textComponent. Fields made
  // in the same test share the three recorders below. F lets a test put a subclass in the same
  // setup.
  template <class F = InputField>
  F* MakeField() {
    SceneObject* so = Element("Field", nullptr, {0, 0}, {200, 50});
    auto* f = so->AddComponent<F>();
    SceneObject* label = SceneObject::Create("Label", so);
    label->AddComponent<RectTransform>();
    f->textComponent = Handle<ui::Text>(label->AddComponent<ui::Text>());
    f->onValueChanged.AddListener([this](const std::string& t) { changes_.push_back(t); });
    f->onEndEdit.AddListener([this](const std::string& t) { ended_.push_back(t); });
    f->onSubmit.AddListener([this](const std::string& t) { submitted_.push_back(t); });
    return f;
  }
  // Sends text and key presses in the same Step. The field takes the text before the keys, so
  // Type("a", {Return}) gives "a" and then the line break.
  void Type(const std::string& text, std::vector<KeyCode> keys = {}) {
    Step([&](events::SyntheticInput& in) {
      in.text = text;
      in.keysDown = keys;
    });
  }
  // What the listeners were told, in order of arrival: onValueChanged, onEndEdit and onSubmit.
  std::vector<std::string> changes_, ended_, submitted_;
};

TEST_F(InputFieldTest, ClickFocusesAndKeysEdit) {
  InputField* f = MakeField();
  Type("ignored");  // not focused yet
  EXPECT_EQ(f->GetText(), "");
  Click({200, 200});
  EXPECT_TRUE(f->IsFocused());
  Type("héllo");
  EXPECT_EQ(f->GetText(), "héllo");
  EXPECT_EQ(f->textComponent.Get()->GetText(), "héllo");
  // The caret goes from 5 to 3. Backspace then removes the first l, giving "hélo" with the caret
  // at 2, and Delete removes the second, giving "héo". The X goes in at 2 and leaves the caret at
  // 3.
  Type("", {KeyCode::LeftArrow});
  Type("", {KeyCode::LeftArrow});
  Type("", {KeyCode::Backspace});
  Type("", {KeyCode::Delete});
  Type("X");
  EXPECT_EQ(f->GetText(), "héXo");
  // The caret counts characters, not bytes: é takes two bytes in UTF-8, so a byte offset would be
  // 4 here.
  EXPECT_EQ(f->GetCaretPosition(), 3);
  Type("", {KeyCode::Return});
  EXPECT_FALSE(f->IsFocused());
  EXPECT_EQ(submitted_, (std::vector<std::string>{"héXo"}));
  EXPECT_EQ(ended_, (std::vector<std::string>{"héXo"}));
  // One notice is raised per character, even though "héllo" arrived in a single Step.
  EXPECT_EQ(changes_.size(), 8u);  // five letters, two deletions, one more letter
}

TEST_F(InputFieldTest, EscapeRestoresTheTextTheEditBeganWith) {
  InputField* f = MakeField();
  // Set before activation, because the text present when the edit begins is what Escape brings
  // back.
  f->SetText("keep");
  f->ActivateInputField();
  Type("abc");
  Type("", {KeyCode::Escape});
  EXPECT_EQ(f->GetText(), "keep");
  EXPECT_FALSE(f->IsFocused());
  EXPECT_TRUE(submitted_.empty());
  // Cancelling still ends the edit: onEndEdit fires once, with the restored text rather than the
  // "keepabc" that was typed, and onSubmit stays silent.
  EXPECT_EQ(ended_, (std::vector<std::string>{"keep"}));
}

TEST_F(InputFieldTest, LineTypesDecideWhatReturnDoes) {
  InputField* f = MakeField();
  f->lineType = InputField::LineType::MultiLineNewline;
  f->ActivateInputField();
  Type("a", {KeyCode::Return});
  Type("b");
  EXPECT_EQ(f->GetText(), "a\nb");
  EXPECT_TRUE(f->IsFocused());
  // Changed while the field is still focused, so the next Return submits instead of adding a third
  // line. The line break already in the text is kept and submitted with it.
  f->lineType = InputField::LineType::MultiLineSubmit;
  Type("", {KeyCode::Return});
  EXPECT_FALSE(f->IsFocused());
  EXPECT_EQ(submitted_, (std::vector<std::string>{"a\nb"}));
  // A single line drops line feeds from text set by code too.
  f->lineType = InputField::LineType::SingleLine;
  f->SetText("x\ny");
  EXPECT_EQ(f->GetText(), "xy");
}

TEST_F(InputFieldTest, ValidationAndLimitFilterTypedCharacters) {
  struct Case {
    InputField::CharacterValidation validation;
    const char* typed;
    const char* result;
  };
  // Integer takes a minus only at the start. Decimal keeps the first point and drops the comma and
  // the second point. Name capitalises the start of a word, lowers the rest and folds two spaces
  // into one; the letter after the apostrophe stays as typed. EmailAddress refuses an @ at the
  // start and the second of two adjacent dots. Even None drops a tab.
  const Case cases[] = {
      {InputField::CharacterValidation::Integer, "-12-3a4", "-1234"},
      {InputField::CharacterValidation::Decimal, "-1.5,2.", "-1.52"},
      {InputField::CharacterValidation::Alphanumeric, "ab_c 9!", "abc9"},
      {InputField::CharacterValidation::Name, "jOHN  o'neil", "John O'neil"},
      {InputField::CharacterValidation::EmailAddress, "@a@b..c.d", "a@b.c.d"},
      {InputField::CharacterValidation::None, "tab\there", "tabhere"},
  };
  InputField* f = MakeField();
  for (const Case& c : cases) {
    // Emptied before the edit starts, so the characters of the previous case can't affect rules
    // that depend on position or on what is already there.
    f->SetText("");
    f->characterValidation = c.validation;
    f->ActivateInputField();
    Type(c.typed);
    EXPECT_EQ(f->GetText(), c.result) << c.typed;
    f->DeactivateInputField();
  }
  f->characterValidation = InputField::CharacterValidation::None;
  // With no validation in force, the count alone decides: a, b and c fill the field and d, e and f
  // are dropped.
  f->characterLimit = 3;
  f->SetText("");
  f->ActivateInputField();
  Type("abcdef");
  EXPECT_EQ(f->GetText(), "abc");
  f->SetText("wxyz");  // code is clipped to the limit as well
  EXPECT_EQ(f->GetText(), "wxy");
}

TEST_F(InputFieldTest, ValidateHooksRunInOrderAndCanBeRemoved) {
  InputField* f = MakeField();
  std::vector<std::string> seen;
  // A hook gets the text before the insertion, the index where the character would go, and the
  // character itself. What it returns is passed to the next hook, and 0 refuses the character.
  // Here 'a' (97) becomes 'A' (65).
  const uint64_t upper = f->AddValidateInput([&](const std::string& text, int index, char32_t c) -> char32_t {
    seen.push_back(text + "@" + std::to_string(index));
    return c >= U'a' && c <= U'z' ? c - 32 : c;
  });
  f->AddValidateInput([](const std::string&, int, char32_t c) -> char32_t { return c == U'X' ? 0 : c; });
  f->ActivateInputField();
  Type("axb");
  EXPECT_EQ(f->GetText(), "AB");  // x became X, which the second hook dropped
  // The index is 1 for both x and b, because the refused X neither entered the text nor moved the
  // caret.
  EXPECT_EQ(seen, (std::vector<std::string>{"@0", "A@1", "A@1"}));
  // The id from AddValidateInput names the hook to remove. A second removal finds nothing and
  // returns false.
  EXPECT_TRUE(f->RemoveValidateInput(upper));
  EXPECT_FALSE(f->RemoveValidateInput(upper));
  Type("c");
  EXPECT_EQ(f->GetText(), "ABc");

  // A hook that takes Enter: a multi-line field with newline submits through it instead.
  InputField* g = MakeField();
  g->lineType = InputField::LineType::MultiLineNewline;
  std::vector<std::string> sent;
  // The line break passes through the hooks like a typed character, so returning 0 keeps it out of
  // the text. The text handed over is "hi", without the break.
  g->AddValidateInput([&](const std::string& text, int, char32_t c) -> char32_t {
    if (c != U'\n') return c;
    sent.push_back(text);
    return 0;
  });
  g->ActivateInputField();
  Type("hi", {KeyCode::Return});
  EXPECT_EQ(sent, (std::vector<std::string>{"hi"}));
  EXPECT_EQ(g->GetText(), "hi");
}

TEST_F(InputFieldTest, TheAppendStepCanBeOverridden) {
  auto* f = MakeField<WeightedField>();
  f->ActivateInputField();
  Type("ab中");  // weight 4 < 5: the ideograph goes in, to weight 4
  // Append runs per character, not per Step, so the c is already weighed against the 文 that came
  // just before it.
  Type("文c");   // 4 < 5: accepted (weight 6); then 6 is not below 5
  EXPECT_EQ(f->GetText(), "ab中文");
}

TEST_F(InputFieldTest, PasswordsShowTheMaskAndReadOnlyRefusesEdits) {
  InputField* f = MakeField();
  f->inputType = InputField::InputType::Password;
  f->ActivateInputField();
  Type("s3cr");
  EXPECT_EQ(f->GetText(), "s3cr");
  // The mask is applied to the label alone, one asterisk per character. GetText still returns what
  // was typed.
  EXPECT_EQ(f->textComponent.Get()->GetText(), "****");
  f->readOnly = true;
  Type("x", {KeyCode::Backspace});
  EXPECT_EQ(f->GetText(), "s3cr");
}

TEST_F(InputFieldTest, OnScreenKeyboardFollowsAndEnds) {
  // This flag is static and outlives the field, so it is put back at the end of the test;
  // otherwise later tests would run with an on-screen keyboard.
  TouchScreenKeyboard::isSupported = true;
  InputField* f = MakeField();
  f->characterValidation = InputField::CharacterValidation::Integer;
  Click({200, 200});
  auto keyboard = f->GetTouchScreenKeyboard();
  ASSERT_TRUE(keyboard);
  EXPECT_TRUE(keyboard->active);
  // The test plays the device here: it writes to the keyboard object, and the field picks the text
  // up on the next frame, running it through the same validation as typed characters.
  keyboard->text = "12a3";
  Frame();
  EXPECT_EQ(f->GetText(), "123");
  EXPECT_EQ(keyboard->text, "123");  // the refused character is taken back
  // Done acts like Return in a single-line field: it submits, ends the focus and closes the
  // keyboard.
  keyboard->status = TouchScreenKeyboard::Status::Done;
  Frame();
  EXPECT_FALSE(f->IsFocused());
  EXPECT_FALSE(keyboard->active);
  EXPECT_EQ(submitted_, (std::vector<std::string>{"123"}));

  // A new edit begins with "123", the text to go back to. The keyboard is fetched again because
  // the previous one was closed.
  f->ActivateInputField();
  keyboard = f->GetTouchScreenKeyboard();
  keyboard->text = "99";
  Frame();
  // Canceled acts like Escape: the 99 already taken into the field is discarded.
  keyboard->status = TouchScreenKeyboard::Status::Canceled;
  Frame();
  EXPECT_EQ(f->GetText(), "123");
  TouchScreenKeyboard::isSupported = false;
}

class DropdownTest : public UiTest {
 protected:
  // The dropdown covers screen y 280..320 around (200, 300). The template's centre is 80 lower, at
  // y 220, so it spans 160..280 and touches the dropdown's bottom edge. Its item spans 240..280,
  // and the following items continue downward in steps of 40.
  void SetUp() override {
    UiTest::SetUp();
    SceneObject* so = Element("Dropdown", nullptr, {0, 100}, {200, 40});
    dropdown_ = so->AddComponent<Dropdown>();
    SceneObject* caption = SceneObject::Create("Label", so);
    caption->AddComponent<RectTransform>();
    dropdown_->captionText = Handle<ui::Text>(caption->AddComponent<ui::Text>());
    // The template: below the dropdown, 200 x 120, an item 40 high at its top.
    SceneObject* tmpl = Element("Template", so, {0, -80}, {200, 120});
    SceneObject* content = SceneObject::Create("Content", tmpl);
    auto* crt = content->AddComponent<RectTransform>();
    crt->SetSizeDelta({200, 120});
    SceneObject* item = Element("Item", content, {0, 40}, {200, 40});
    item->AddComponent<ui::Toggle>();
    SceneObject* itemLabel = SceneObject::Create("Item Label", item);
    auto* lrt = itemLabel->AddComponent<RectTransform>();  // fills its item
    lrt->SetAnchorMin({0, 0});
    lrt->SetAnchorMax({1, 1});
    lrt->SetSizeDelta({0, 0});
    // itemText and templateRect point into the template, which itself stays inactive; the list
    // that opens is a copy of it.
    dropdown_->itemText = Handle<ui::Text>(itemLabel->AddComponent<ui::Text>());
    dropdown_->templateRect = Handle<RectTransform>(tmpl->GetComponent<RectTransform>());
    tmpl->SetActive(false);
    dropdown_->AddOptions(std::vector<std::string>{"Low", "Medium", "High"});
    // Added after the options, so values_ records just what happens from here on.
    dropdown_->onValueChanged.AddListener([this](int v) { values_.push_back(v); });
    Frame();
  }
  // Each name holds the item's index and option text, so one comparison checks the count, the
  // order and the labels. The result is empty while the dropdown is closed.
  std::vector<std::string> ItemNames() const {
    std::vector<std::string> names;
    for (SceneObject* o : dropdown_->Items()) names.push_back(o->GetName());
    return names;
  }
  Dropdown* dropdown_ = nullptr;
  std::vector<int> values_;
};

TEST_F(DropdownTest, ShowsNamedItemsAndChoosesOne) {
  EXPECT_EQ(dropdown_->captionText.Get()->GetText(), "Low");
  Click({200, 300});  // the dropdown
  ASSERT_TRUE(dropdown_->IsExpanded());
  EXPECT_EQ(ItemNames(), (std::vector<std::string>{"Item 0: Low", "Item 1: Medium", "Item 2: High"}));
  auto items = dropdown_->Items();
  EXPECT_TRUE(items[0]->GetComponent<ui::Toggle>()->GetIsOn());
  EXPECT_FALSE(items[1]->GetComponent<ui::Toggle>()->GetIsOn());
  EXPECT_EQ(items[2]->GetComponentInChildren<ui::Text>()->GetText(), "High");

  // Items 40 high from the template's top: Low centred at screen y 260, Medium at 220.
  Frame(1);
  Click({200, 220});
  EXPECT_EQ(values_, (std::vector<int>{1}));
  // Closing takes effect at once for IsExpanded, although the list object stays in the scene until
  // it has faded.
  EXPECT_FALSE(dropdown_->IsExpanded());
  EXPECT_EQ(dropdown_->captionText.Get()->GetText(), "Medium");
  Frame(1);  // the list fades out, then goes
  EXPECT_EQ(SceneObject::Find("Dropdown List"), nullptr);
}

TEST_F(DropdownTest, OptionImagesShowInTheCaptionAndTheItems) {
  auto sprite = Sprite::Create(std::make_shared<Texture2D>(4, 4), Rect(0, 0, 4, 4), {0.5f, 0.5f});
  SceneObject* caption = SceneObject::Create("Caption Image", dropdown_->GetSceneObject());
  caption->AddComponent<RectTransform>();
  auto* captionImage = caption->AddComponent<ui::Image>();
  dropdown_->captionImage = Handle<ui::Image>(captionImage);
  SceneObject* item = dropdown_->templateRect.Get()->GetSceneObject()->FindChild("Content/Item");
  ASSERT_NE(item, nullptr);
  SceneObject* itemImage = SceneObject::Create("Item Image", item);
  itemImage->AddComponent<RectTransform>();
  dropdown_->itemImage = Handle<ui::Image>(itemImage->AddComponent<ui::Image>());
  // Written straight into the options; the SetValue call that follows brings the image into the
  // caption.
  dropdown_->options[1].image = sprite;

  dropdown_->SetValue(1);
  EXPECT_EQ(captionImage->sprite, sprite);
  EXPECT_TRUE(captionImage->IsEnabled());
  dropdown_->SetValue(0);  // an option without an image hides the caption's
  EXPECT_FALSE(captionImage->IsEnabled());

  // Opened after the image was added to the template's item, so each copied item has its own "Item
  // Image" to find by name.
  dropdown_->Show();
  auto items = dropdown_->Items();
  ASSERT_EQ(items.size(), 3u);
  auto* shown = items[1]->FindChild("Item Image")->GetComponent<ui::Image>();
  EXPECT_EQ(shown->sprite, sprite);
  EXPECT_TRUE(shown->IsEnabled());
  EXPECT_FALSE(items[0]->FindChild("Item Image")->GetComponent<ui::Image>()->IsEnabled());
  EXPECT_NE(shown, dropdown_->itemImage.Get());  // the copy's, not the template's
}

TEST_F(DropdownTest, ListFadesInAndOutOnUnscaledTime) {
  // The length of a full fade in seconds: a frame of 0.05 moves alpha by 0.05 / 0.2 = 0.25.
  dropdown_->alphaFadeSpeed = 0.2f;
  Time::SetTimeScale(0);  // a paused game still fades its UI
  dropdown_->Show();
  SceneObject* list = dropdown_->List();
  ASSERT_NE(list, nullptr);
  auto* group = list->GetComponent<ui::CanvasGroup>();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->alpha, 0);
  Frame(0.05);
  EXPECT_NEAR(group->alpha, 0.25f, 1e-5);
  Frame(0.05);
  EXPECT_NEAR(group->alpha, 0.5f, 1e-5);

  // Closed halfway: at once nothing is expanded or can be chosen; the list fades from where it is.
  dropdown_->Hide();
  EXPECT_FALSE(dropdown_->IsExpanded());
  EXPECT_TRUE(dropdown_->Items().empty());
  EXPECT_FALSE(group->blocksRaycasts);
  EXPECT_FALSE(group->interactable);
  Click({200, 220});  // where Medium is drawn, fading
  EXPECT_TRUE(values_.empty());
  EXPECT_FALSE(list->IsDestroyed());
  Frame(0.1);
  // Fading out takes the full 0.2 seconds whatever alpha it starts from, so from 0.5 it falls at
  // half the usual rate. After 0.1 seconds alone it would be at 0.25.
  const double faded = (0.1 + 2 * frameSeconds_) / 0.2;  // the click's two frames count too
  EXPECT_NEAR(group->alpha, 0.5 * (1 - faded), 1e-5);
  Frame(0.1);
  EXPECT_EQ(SceneObject::Find("Dropdown List"), nullptr);
  Time::SetTimeScale(1);

  // Opened again while the last list fades out: that one goes at once.
  dropdown_->Show();
  dropdown_->Hide();
  // A handle rather than a raw pointer, because the object is about to be destroyed and Get() then
  // returns null.
  Handle<SceneObject> fading(SceneObject::Find("Dropdown List"));
  ASSERT_NE(fading.Get(), nullptr);
  dropdown_->Show();
  Frame();
  EXPECT_EQ(fading.Get(), nullptr);
  ASSERT_NE(dropdown_->List(), nullptr);

  // Disabled while fading out: the list goes at once rather than being left behind.
  dropdown_->Hide();
  dropdown_->SetEnabled(false);
  Frame();
  EXPECT_EQ(SceneObject::Find("Dropdown List"), nullptr);

  // No fade time: shown whole and removed at once.
  dropdown_->SetEnabled(true);
  dropdown_->alphaFadeSpeed = 0;
  dropdown_->Show();
  // Checked without running a frame: with no fade time, Show itself sets the full alpha.
  EXPECT_EQ(dropdown_->List()->GetComponent<ui::CanvasGroup>()->alpha, 1);
  dropdown_->Hide();
  Frame();
  EXPECT_EQ(SceneObject::Find("Dropdown List"), nullptr);
}

TEST_F(DropdownTest, APressOutsideTheListClosesItWithoutChoosing) {
  dropdown_->Show();
  ASSERT_TRUE(dropdown_->IsExpanded());
  // Outside both the dropdown (x 100..300, y 280..320) and the list beneath it.
  Click({20, 20});
  EXPECT_FALSE(dropdown_->IsExpanded());
  EXPECT_TRUE(values_.empty());
  Frame();
  EXPECT_EQ(SceneObject::Find("Blocker"), nullptr);
}

TEST_F(DropdownTest, KeysOpenAndCancelTheSelectedDropdown) {
  // The keys go to the selected object, so the dropdown must be selected before Return can open
  // it.
  dropdown_->Select();
  Step([](events::SyntheticInput& in) { in.keysDown = {KeyCode::Return}; });
  EXPECT_TRUE(dropdown_->IsExpanded());
  Step([](events::SyntheticInput& in) { in.keysDown = {KeyCode::Escape}; });
  EXPECT_FALSE(dropdown_->IsExpanded());
  EXPECT_TRUE(values_.empty());
}

TEST_F(DropdownTest, ValuesClampToTheOptionsAndBadTemplatesAreLogged) {
  dropdown_->SetValue(7);
  EXPECT_EQ(dropdown_->GetValue(), 2);
  dropdown_->SetValue(-3);
  EXPECT_EQ(dropdown_->GetValue(), 0);
  // Listeners get the clamped value, not the one asked for: 7 arrives as 2, the last index, and -3
  // as 0.
  EXPECT_EQ(values_, (std::vector<int>{2, 0}));
  dropdown_->ClearOptions();
  EXPECT_EQ(dropdown_->captionText.Get()->GetText(), "");
  dropdown_->Show();  // no options: an empty list
  EXPECT_TRUE(dropdown_->Items().empty());
  dropdown_->Hide();

  // Without a template nothing can be built: Show logs an error and leaves the dropdown closed.
  dropdown_->templateRect = nullptr;
  dropdown_->Show();
  EXPECT_FALSE(dropdown_->IsExpanded());
  EXPECT_TRUE(HasLog("no template", LogType::Error));
}

}  // namespace
