// Scripts building interactive screens: an event system driven by synthetic touches, a button
// clicked, a toggle group, an event trigger, a scroll rectangle dragged and flicked, an input
// field typed into through a validate hook, a dropdown's items, and executing a notification on
// a chosen object.

#include <gtest/gtest.h>

#include "engine/scene/screen.h"
#include "screen_fixture.h"

namespace enginelua_test {
namespace {

// Plays synthetic touches, mouse moves and keys into widgets built in Lua, then checks what their
// listeners recorded in script globals. A test places its widgets on the fixture's canvas, and
// each Step sets the input, runs one frame and ends the input edges, so a press and its release
// need a Step each. Positions passed to element are offsets from the middle of a 400 x 400 screen:
// a widget at (0, 0) is touched at (200, 200). Plain Frame calls let fades, coasting and layout go
// on without new input.
class WidgetsScriptTest : public ScreenScriptTest {};

TEST_F(WidgetsScriptTest, AScriptBuildsAScreenAndItsButtonIsClicked) {
  // The second listener would add 100, so a later count of 1 also proves its removal. Removing
  // goes by the function value, which is why it is kept in a local; a second removal finds nothing
  // and returns false.
  Run(R"(
    local so = element("Play", nil, 0, 0, 120, 60)
    button = so:AddComponent("Engine.Button")
    clicks = 0
    button.onClick:AddListener(function() clicks = clicks + 1 end)
    local function second() clicks = clicks + 100 end
    button.onClick:AddListener(second)
    assert(button.onClick.listenerCount == 2)
    assert(button.onClick:RemoveListener(second))
    assert(not button.onClick:RemoveListener(second))
  )");
  Step("input:TouchDown(0, Engine.Vector2(200, 200))");
  Step("input:TouchUp(0)");
  EXPECT_EQ(Eval<int>("clicks"), 1);
  // A click also selects the button in the event system.
  EXPECT_TRUE(Eval<bool>("eventSystem.currentSelectedGameObject == button.sceneObject"));

  // Not interactable: nothing; a press beside it: nothing.
  Run("button.interactable = false");
  Step("input:TouchDown(0, Engine.Vector2(200, 200))");
  Step("input:TouchUp(0)");
  Run("button.interactable = true");
  // The button covers x 140 to 260 and y 170 to 230, so this touch, made with another finger id,
  // misses it.
  Step("input:TouchDown(1, Engine.Vector2(20, 20))");
  Step("input:TouchUp(1)");
  EXPECT_EQ(Eval<int>("clicks"), 1);

  // The mouse works as well, and a listener's error is logged without stopping the others.
  Run(R"(
    button.onClick:AddListener(function() error("listener broke") end)
    button.onClick:AddListener(function() clicks = clicks + 10 end)
  )");
  Step("input.mousePosition = Engine.Vector2(200, 200); input:SetMouseButton(0, true)");
  Step("input:SetMouseButton(0, false)");
  // The earlier 1, plus 1 from the first listener and 10 from the last. The last one was added
  // after the failing one, so it ran in spite of the error.
  EXPECT_EQ(Eval<int>("clicks"), 12);
  EXPECT_TRUE(HasLog("listener broke", engine::LogType::Error));
}

// Frames are 0.02 s: a 0.2 s fade is halfway after five frames and done after ten.
TEST_F(WidgetsScriptTest, ButtonStatesFadeSwapSpritesAndTriggerAnimationsFromAScript) {
  Run(R"(
    local so = element("Play", nil, 0, 0, 120, 60)
    button = so:AddComponent("Engine.Button")
    button.highlightedColor = Engine.Color(1, 0, 0, 1)
    button.fadeDuration = 0.2
    button.fadeDuration = 0 / 0  -- not a number: kept
    image = button.image
    assert(image == so:GetComponent("Engine.Image"))
    normal = button.normalColor
  )");
  // Hovering is enough for the highlighted state; no button is pressed. The frame inside this Step
  // starts the fade without advancing it, so the five frames below count from zero.
  Step("input.mousePosition = Engine.Vector2(200, 200)");
  for (int i = 0; i < 5; ++i) Frame();
  // Five frames make 0.1 s of the 0.2 s fade. White and red differ in green and blue, so green has
  // gone from 1 to 0.5.
  EXPECT_NEAR(Eval<float>("image.tint.g"), 0.5f, 1e-4);  // halfway from white to red
  EXPECT_NEAR(Eval<float>("button.fadeDuration"), 0.2f, 1e-6);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_TRUE(Eval<bool>("image.tint == Engine.Color(1, 0, 0, 1)"));

  // The pointer still rests on the button, so choosing transition 2 shows the highlighted sprite
  // at once, with no frame in between. It goes into overrideSprite, leaving the image's own sprite
  // alone, and the red tint returns to white. Transition 3 then works through the animator, with
  // clips named after the states.
  Run(R"(
    local tex = Engine.Texture2D(4, 4)
    own = Engine.Sprite.Create(tex, Engine.Rect(0, 0, 4, 4), Engine.Vector2(0.5, 0.5))
    hot = Engine.Sprite.Create(tex, Engine.Rect(0, 0, 2, 2), Engine.Vector2(0.5, 0.5))
    image.sprite = own
    button.highlightedSprite = hot
    button.transition = 2
    swapped = image.overrideSprite == hot and image.sprite == own and image.tint == Engine.Color(1, 1, 1, 1)
    ok, err = pcall(function() button.transition = 4 end)
    button.navigationMode = 1
    navOk = pcall(function() button.navigationMode = 5 end)

    animator = button.sceneObject:AddComponent("Engine.Animator")
    animator.clips = {Engine.AnimationClip("Normal", 1), Engine.AnimationClip("Highlighted", 1)}
    button.transition = 3
  )");
  EXPECT_TRUE(Eval<bool>("swapped"));
  EXPECT_FALSE(Eval<bool>("ok"));
  // An unknown navigation mode is refused, the old one kept (not turned into another mode).
  EXPECT_FALSE(Eval<bool>("navOk"));
  EXPECT_EQ(Eval<int>("button.navigationMode"), 1);
  // The button finds the animator on its own object without being told, and leaving the sprite
  // transition clears the override.
  EXPECT_TRUE(Eval<bool>("button.animator == animator and image.overrideSprite == nil"));
  // Choosing the transition sets the trigger right away. The next frame uses it up to start the
  // clip of the same name, so the trigger must be checked before that Frame and again after it.
  EXPECT_TRUE(Eval<bool>("animator:GetTrigger('Highlighted')"));
  Frame();
  EXPECT_EQ(Eval<std::string>("animator.currentClip.name"), "Highlighted");
  EXPECT_FALSE(Eval<bool>("animator:GetTrigger('Highlighted')"));
}

TEST_F(WidgetsScriptTest, TogglesTriggersAndExecutingOnAChosenObject) {
  // The toggles end up centred at x 150 and 250 on the screen, the trigger at (200, 350) and the
  // panel at (350, 350). The listener sits on the second toggle alone, so the first one changing
  // leaves no entry in seen.
  Run(R"(
    local group = canvas:AddComponent("Engine.ToggleGroup")
    toggles = {}
    for i = 1, 2 do
      local t = element("T" .. i, nil, -150 + 100 * i, 0, 80, 80):AddComponent("Engine.Toggle")
      t.group = group
      toggles[i] = t
    end
    toggles[1].isOn = true
    seen = {}
    toggles[2].onValueChanged:AddListener(function(on) seen[#seen + 1] = tostring(on) end)

    local target = element("Target", nil, 0, 150, 80, 80)
    trigger = target:AddComponent("Engine.EventTrigger")
    trigger:AddListener(Engine.EventTriggerType.PointerClick, function(data)
      seen[#seen + 1] = "click " .. data.clickCount .. " at " .. data.position.x
    end)
    trigger:AddListener(Engine.EventTriggerType.Submit, function(data) seen[#seen + 1] = "submit" end)

    -- A script table implementing the notifications it names.
    local panel = element("Panel", nil, 150, 150, 80, 80)
    local handler = {name = "panel"}
    function handler:OnPointerDown(data) seen[#seen + 1] = self.name .. " down" end
    function handler:OnPointerUp(data) seen[#seen + 1] = self.name .. " up " .. data.pointerId end
    implemented = Engine.EventTrigger.Implement(panel, handler)
  )");
  Step("input:TouchDown(5, Engine.Vector2(350, 350))");  // the panel
  Step("input:TouchUp(5)");
  // The 5 is the finger id given to TouchDown, passed on to the table's method in the event data.
  EXPECT_EQ(Eval<std::string>("table.concat(seen, ', ')"), "panel down, panel up 5");
  // The table has no method for clicks, so that notification is not claimed.
  EXPECT_FALSE(Eval<bool>("implemented:Handles(Engine.EventTriggerType.PointerClick)"));
  Run("seen = {}");
  // Switching T2 on also switches T1 off through their group, which firstOn checks later.
  Step("input:TouchDown(0, Engine.Vector2(250, 200))");  // T2
  Step("input:TouchUp(0)");
  Step("input:TouchDown(0, Engine.Vector2(200, 350))");  // the trigger
  Step("input:TouchUp(0)");
  // Execute sends a notification straight to the object with no input involved. The event data is
  // made by hand: clickCount is set to 3, and the position, never set, stays 0.
  Run(R"(
    local data = Engine.PointerEventData(eventSystem)
    data.clickCount = 3
    executed = Engine.ExecuteEvents.Execute(trigger.sceneObject, data, Engine.EventTriggerType.PointerClick)
    Engine.ExecuteEvents.Execute(trigger.sceneObject, Engine.BaseEventData(eventSystem), Engine.EventTriggerType.Submit)
    handler = Engine.ExecuteEvents.GetEventHandler(trigger.sceneObject, Engine.EventTriggerType.Drag)
    firstOn = toggles[1].isOn
  )");
  // In order: T2 switched on, the real click with count 1 at x 200, the click sent by hand, then
  // the submit.
  EXPECT_EQ(Eval<std::string>("table.concat(seen, ', ')"), "true, click 1 at 200, click 3 at 0, submit");
  EXPECT_TRUE(Eval<bool>("executed"));
  // The trigger has no listener for Drag, so the search for a handler comes back empty.
  EXPECT_TRUE(Eval<bool>("handler == nil"));
  EXPECT_FALSE(Eval<bool>("firstOn"));
}

TEST_F(WidgetsScriptTest, ScrollRectangleDraggedAndFlickedFromAScript) {
  // The content hangs from the view's top edge with its pivot at its own top, so
  // anchoredPosition.y is the distance scrolled. With 1000 of content in a view of 200, it can go
  // up to 800.
  Run(R"(
    local view = element("View", nil, 0, 0, 200, 200)
    scroll = view:AddComponent("Engine.ScrollRect")
    scroll.horizontal = false
    local content = Engine.SceneObject("Content", view)
    local rt = content:AddComponent("Engine.RectTransform")
    rt.anchorMin = Engine.Vector2(0, 1); rt.anchorMax = Engine.Vector2(1, 1); rt.pivot = Engine.Vector2(0.5, 1)
    rt.sizeDelta = Engine.Vector2(0, 1000)
    scroll.content = rt
    content_rt = rt
    positions = 0
    scroll.onValueChanged:AddListener(function(p) positions = positions + 1; last = p.y end)
  )");
  Step("input:TouchDown(0, Engine.Vector2(200, 100))");
  // The finger moves up 20 px per frame, from 100 to 180.
  for (int i = 1; i <= 4; ++i) Step(("input:TouchMove(0, Engine.Vector2(200, " + std::to_string(100 + 20 * i) + "))").c_str());
  Step("input:TouchUp(0)");
  const float atRelease = Eval<float>("content_rt.anchoredPosition.y");
  // 80 px of travel, the first 20 below the drag threshold; the release frame already coasts.
  EXPECT_GT(atRelease, 60);
  EXPECT_LT(atRelease, 80);
  EXPECT_GT(Eval<float>("scroll.velocity.y"), 0);
  // Another 0.6 s with no touch: the content keeps moving on the velocity left from the drag.
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_GT(Eval<float>("content_rt.anchoredPosition.y"), atRelease);
  // Both the drag and the coasting afterwards notify the listener.
  EXPECT_GT(Eval<int>("positions"), 5);
  EXPECT_NEAR(Eval<float>("last"), Eval<float>("scroll.verticalNormalizedPosition"), 1e-5);
  Run("scroll.verticalNormalizedPosition = 0");
  // A normalized position of 0 is the bottom of the list, so the content is scrolled by the full
  // 1000 - 200.
  EXPECT_NEAR(Eval<float>("content_rt.anchoredPosition.y"), 800, 0.02);
}

TEST_F(WidgetsScriptTest, ScrollbarDrivesAListAndFollowsIt) {
  // The sliding area and the handle have zero size of their own. The area's anchors stretch it
  // over the bar, and the handle's extent comes from the scrollbar.
  Run(R"(
    local view = element("View", nil, 0, 0, 200, 200)
    scroll = view:AddComponent("Engine.ScrollRect")
    scroll.horizontal = false
    local content = Engine.SceneObject("Content", view)
    content_rt = content:AddComponent("Engine.RectTransform")
    content_rt.anchorMin = Engine.Vector2(0, 1); content_rt.anchorMax = Engine.Vector2(1, 1)
    content_rt.pivot = Engine.Vector2(0.5, 1)
    content_rt.sizeDelta = Engine.Vector2(0, 1000)
    scroll.content = content_rt

    -- A bar 20 wide right of the list (screen x 310..330), its handle filling a sliding area.
    local so = element("Bar", nil, 120, 0, 20, 200)
    bar = so:AddComponent("Engine.Scrollbar")
    local area = element("Area", so, 0, 0, 0, 0)
    local art = area:GetComponent("Engine.RectTransform")
    art.anchorMin = Engine.Vector2(0, 0); art.anchorMax = Engine.Vector2(1, 1)
    local handle, hrt = element("Handle", area, 0, 0, 0, 0)
    bar.handleRect = hrt
    bar.direction = 2
    scroll.verticalScrollbar = bar
    scroll.verticalScrollbarVisibility = 1
    ok = pcall(function() scroll.verticalScrollbarVisibility = 3 end)
    scroll.movementType = 2
    movementOk = pcall(function() scroll.movementType = 3 end)
    moved = {}
    bar.onValueChanged:AddListener(function(v) moved[#moved + 1] = v end)
  )");
  // This frame lets the list pass its size and position on to the bar before they are read.
  Frame();
  EXPECT_FALSE(Eval<bool>("ok"));
  // An unknown movement type is refused, the clamped one kept.
  EXPECT_FALSE(Eval<bool>("movementOk"));
  EXPECT_EQ(Eval<int>("scroll.movementType"), 2);
  // The view shows 200 of 1000, so the handle takes a fifth of the bar: 40 of 200 px.
  EXPECT_NEAR(Eval<float>("bar.size"), 0.2f, 1e-5);
  EXPECT_EQ(Eval<float>("bar.value"), 1);
  // The handle (screen y 260..300) dragged down by 80 px: half of the 160 it can travel.
  Step("input:TouchDown(0, Engine.Vector2(320, 290))");
  Step("input:TouchMove(0, Engine.Vector2(320, 210))");
  Step("input:TouchUp(0)");
  // The value starts at 1, the top of the list, and loses 80 / 160.
  EXPECT_NEAR(Eval<float>("bar.value"), 0.5f, 1e-5);
  // Half of the 800 the content can scroll.
  EXPECT_NEAR(Eval<float>("content_rt.anchoredPosition.y"), 400, 0.05);
  EXPECT_EQ(Eval<std::string>("table.concat(moved, ' ')"), "1 0.5");  // following the list, then dragged
  // Content that fits hides the bar.
  Run("content_rt.sizeDelta = Engine.Vector2(0, 100)");
  Frame();
  // The content of 100 now fits the view of 200, and with visibility 1 the bar's whole object is
  // switched off.
  EXPECT_FALSE(Eval<bool>("bar.sceneObject.activeSelf"));
}

TEST_F(WidgetsScriptTest, DropdownListFadesOutAfterClosing) {
  // The template is switched off before Show, which builds a separate list from it. The list is
  // reached through the parent of its first item, and its canvas group carries the fade.
  Run(R"(
    local dd = element("Quality", nil, 0, -100, 200, 40)
    dropdown = dd:AddComponent("Engine.Dropdown")
    local tmpl = element("Template", dd, 0, -60, 200, 80)
    element("Item", tmpl, 0, 20, 200, 40):AddComponent("Engine.Toggle")
    dropdown.template = tmpl:GetComponent("Engine.RectTransform")
    tmpl:SetActive(false)
    dropdown:AddOptions({"Low", "High"})
    dropdown.alphaFadeSpeed = 0.1
    dropdown:Show()
    list = dropdown.items[1].parent
    group = list:GetComponent("Engine.CanvasGroup")
  )");
  Frame();
  Frame();
  EXPECT_NEAR(Eval<float>("group.alpha"), 0.4f, 1e-5);  // two 0.02 s frames of 0.1
  Run("dropdown:Hide()");
  // The dropdown counts as closed at once, while the list object lives on to fade out.
  EXPECT_FALSE(Eval<bool>("dropdown.isExpanded"));
  EXPECT_TRUE(Eval<bool>("Engine.SceneObject.Find('Dropdown List') ~= nil"));
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_TRUE(Eval<bool>("Engine.SceneObject.Find('Dropdown List') ~= nil"));  // 0.08 of 0.1 s
  // The fifth frame completes 0.1 s. Hiding takes that full time even though the alpha had got no
  // further than 0.4.
  Frame();
  EXPECT_TRUE(Eval<bool>("Engine.SceneObject.Find('Dropdown List') == nil"));
}

TEST_F(WidgetsScriptTest, InputFieldsAndDropdownsFromAScript) {
  // The hook sees one character at a time: returning nil drops it, and any other result is what
  // goes into the field. The script activates the field itself, so the typed text arrives without
  // a click.
  Run(R"(
    local so = element("Name", nil, 0, 100, 200, 40)
    field = so:AddComponent("Engine.InputField")
    field.characterLimit = 6
    field:AddValidateInput(function(text, index, ch)
      if ch == "!" then return nil end
      return ch:upper()
    end)
    ended = nil
    field.onEndEdit:AddListener(function(t) ended = t end)
    field:ActivateInputField()

    local dd = element("Quality", nil, 0, -100, 200, 40)
    dropdown = dd:AddComponent("Engine.Dropdown")
    local tmpl = element("Template", dd, 0, -60, 200, 80)
    local item = element("Item", tmpl, 0, 20, 200, 40)
    item:AddComponent("Engine.Toggle")
    dropdown.template = tmpl:GetComponent("Engine.RectTransform")
    tmpl:SetActive(false)
    dropdown:AddOptions({"Low", "High"})
    dropdown:Show()
    names = {}
    for i, o in ipairs(dropdown.items) do names[i] = o.name end
  )");
  // From 'ab!c' the hook drops the ! and raises the rest, leaving ABC, within the limit of 6.
  Step("input.text = 'ab!c'");
  // Return ends the editing, which is what hands the final text to the onEndEdit listener.
  Step("input:PressKey(Engine.KeyCode.Return)");
  EXPECT_EQ(Eval<std::string>("field.text"), "ABC");
  EXPECT_EQ(Eval<std::string>("ended"), "ABC");
  // Item names are numbered from 0, although the Lua list that holds the items starts at 1.
  EXPECT_EQ(Eval<std::string>("table.concat(names, '|')"), "Item 0: Low|Item 1: High");
}

}  // namespace
}  // namespace enginelua_test
