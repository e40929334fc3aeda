// A script editing an input field through synthetic keys: a selection made with shift and the
// arrows, copied with Ctrl+C and pasted into a second field whose limit clips it, an input
// method's composition, and the caret's settings and blink.

#include <gtest/gtest.h>

#include "engine/scene/clipboard.h"
#include "engine/scene/screen.h"
#include "screen_fixture.h"

namespace enginelua_test {
namespace {

class InputFieldScriptTest : public ScreenScriptTest {
 protected:
  void SetUp() override {
    ScreenScriptTest::SetUp();
    engine::Clipboard::SetText("");
    Run(R"(
      function field(name, y)
        local so = Engine.SceneObject(name, canvas)
        local rt = so:AddComponent("Engine.RectTransform")
        rt.sizeDelta = Engine.Vector2(300, 40)
        rt.anchoredPosition = Engine.Vector2(0, y)
        so:AddComponent("Engine.Image")
        local label = Engine.SceneObject("Label", so)
        label:AddComponent("Engine.RectTransform")
        local f = so:AddComponent("Engine.InputField")
        f.textComponent = label:AddComponent("Engine.Text")
        return f
      end
    )");
  }
};

TEST_F(InputFieldScriptTest, SelectCopyPasteComposeAndBlinkFromAScript) {
  Run(R"(
    a = field("A", 50)
    b = field("B", -50)
    b.characterLimit = 4
    a.text = "hello"
    a.onFocusSelectAll = false
    a:ActivateInputField()
  )");
  Step("input:HoldKey(Engine.KeyCode.LeftShift); input:PressKey(Engine.KeyCode.LeftArrow)");
  Step("input:PressKey(Engine.KeyCode.LeftArrow)");
  Step("input:ReleaseKey(Engine.KeyCode.LeftShift); input:HoldKey(Engine.KeyCode.LeftControl)");
  Step("input:PressKey(Engine.KeyCode.C)");
  EXPECT_EQ(Eval<int>("a.selectionAnchorPosition"), 5);
  EXPECT_EQ(Eval<int>("a.selectionFocusPosition"), 3);
  EXPECT_EQ(Eval<std::string>("a.selectedText"), "lo");
  EXPECT_EQ(Eval<std::string>("Engine.Clipboard.text"), "lo");
  // The caret graphic the field added is a graphic to scripts.
  EXPECT_FALSE(Eval<bool>("a.sceneObject:GetComponent('Engine.InputFieldCaret').raycastTarget"));
  EXPECT_EQ(Eval<int>("#a.sceneObject:GetComponents()"), 4);

  Run(R"(
    Engine.Clipboard.text = "12345"
    changes = 0
    b.onValueChanged:AddListener(function() changes = changes + 1 end)
    b:ActivateInputField()
  )");
  Step("input:PressKey(Engine.KeyCode.V)");
  EXPECT_EQ(Eval<std::string>("b.text"), "1234");
  EXPECT_EQ(Eval<int>("changes"), 1);

  Step("input:ReleaseKey(Engine.KeyCode.LeftControl); input.compositionString = 'ni'");
  EXPECT_EQ(Eval<std::string>("b.compositionString"), "ni");
  EXPECT_EQ(Eval<std::string>("b.textComponent.text"), "1234ni");
  Step("input.compositionString = ''; input.text = '!'");
  EXPECT_EQ(Eval<std::string>("b.text"), "1234");  // the limit holds for committed text too

  Run(R"(
    b.caretBlinkRate = 0 / 0   -- NaN keeps the rate
    rate = b.caretBlinkRate
    b.caretWidth = 40
    b.caretColor = Engine.Color(1, 0, 0, 1)
    b.customCaretColor = true
    b.caretBlinkRate = 2
    b.caretPosition = 1
  )");
  EXPECT_NEAR(Eval<double>("rate"), 0.85, 1e-6);
  EXPECT_EQ(Eval<int>("b.caretWidth"), 5);
  EXPECT_TRUE(Eval<bool>("b.caretVisible"));
  Frame(0.3);  // off after a quarter of a second at two blinks a second
  EXPECT_FALSE(Eval<bool>("b.caretVisible"));
}

// Enumeration members refuse a number out of range and keep what they had.
TEST_F(InputFieldScriptTest, EnumerationsOutOfRangeAreRefused) {
  Run(R"(
    f = field("F", 0)
    Engine.TouchScreenKeyboard.isSupported = true
    kb = Engine.TouchScreenKeyboard.Open("", false, false)
    Engine.TouchScreenKeyboard.isSupported = false
    results = {}
    for _, c in ipairs({{f, "lineType", 2, 3}, {f, "characterValidation", 5, 6}, {f, "inputType", 1, 2},
                        {kb, "status", 3, 4}, {f, "lineType", 1, -1}}) do
      local obj, name, good, bad = c[1], c[2], c[3], c[4]
      obj[name] = good
      local ok = pcall(function() obj[name] = bad end)
      results[#results + 1] = (not ok and obj[name] == good) and "kept" or (name .. " took " .. bad)
    end
    summary = table.concat(results, ",")
  )");
  EXPECT_EQ(Eval<std::string>("summary"), "kept,kept,kept,kept,kept");
}

}  // namespace
}  // namespace enginelua_test
