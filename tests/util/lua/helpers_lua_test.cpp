// TransformUtility, SpriteFuncs, TextUtil and the UI and tween operations of Utility and
// Extendsion, as scripts call them, on the manual clock.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/log.h"
#include "support/engine_test.h"
#include "support/lua_test.h"

namespace {

using engine::LogType;

// Fixture whose Lua helpers the tests share: near compares within 0.001, and newText makes a text
// of font size 20 and returns it with its rectangle, which a caller may drop. The screen size is
// left alone; the expected numbers below rest on 1080 x 1920 with its centre at (540, 960). Tweens
// and scrolling advance by the seconds passed to Frame, so the sum of the frame times in a test
// decides what has finished.
class HelpersLua : public test_support::LuaTest<test_support::EngineTest> {
 protected:
  HelpersLua() { quietLog_ = true; }
  void SetUp() override {
    LuaTest::SetUp();
    Run(R"(
      V2, V3 = Engine.Vector2, Engine.Vector3
      function near(a, b) return math.abs(a - b) < 1e-3 end
      function newText(s, x, y, w, h)
        local so = Engine.SceneObject("Label")
        local rt = so:AddComponent("Engine.RectTransform")
        rt.anchoredPosition = V2(x or 0, y or 0); rt.sizeDelta = V2(w or 200, h or 50)
        local t = so:AddComponent("Engine.Text")
        t.fontSize = 20; t.text = s or ""
        return t, rt
      end
    )");
  }
};

TEST_F(HelpersLua, TransformUtilityWithAndWithoutCameras) {
  // The panel is queried before CanvasCamera is set, and so takes the overlay path. With
  // orthographicSize 5 the 1920 pixels of height show 10 units, 192 pixels to a unit, so (0, 5, 0)
  // lands on the top edge at (540, 1920). The point (1.5, 2, 0) lands on pixel (828, 1344), and
  // seen from wrt at (1, 2, 0) it comes back as local (0.5, 0).
  Run(R"(
    panel = Engine.SceneObject("Panel"):AddComponent("Engine.RectTransform")
    panel.sizeDelta = V2(400, 200)
    -- No canvas camera: an overlay canvas, the screen's centre at the world origin.
    hit, lp = TransformUtility.ScreenPointToLocalPointInRectangle(panel, V2(540 + 30, 960 - 20))
    whit, wp = TransformUtility.ScreenPointToWorldPointInRectangle(panel, V2(540, 960))
    camSo = Engine.SceneObject("Cam"); camSo.position = V3(0, 0, -10)
    cam = camSo:AddComponent("Engine.Camera"); cam.orthographic = true; cam.orthographicSize = 5
    TransformUtility.ScenceCamera = cam
    s1 = TransformUtility.WorldToScreenPoint(V3(0, 5, 0))
    s2 = TransformUtility.WorldToScreenPoint(nil, V3(10, 20, 0))
    world = Engine.SceneObject("World"); world.position = V3(1, 2, 0)
    wrt = world:AddComponent("Engine.RectTransform")
    TransformUtility.CanvasCamera = cam
    function screen2(w) local p = cam:WorldToScreenPoint(w); return V2(p.x, p.y) end
    chit, clp = TransformUtility.ScreenPointToLocalPointInRectangle(wrt, screen2(V3(1.5, 2, 0)))
    ehit, ewp = TransformUtility.ScreenPointToWorldPointInRectangle(wrt, screen2(V3(1, 3, 0)), cam)
  )");
  EXPECT_TRUE(Eval<bool>("hit and near(lp.x, 30) and near(lp.y, -20)"));
  EXPECT_TRUE(Eval<bool>("whit and near(wp.x, 0) and near(wp.y, 0)"));
  EXPECT_TRUE(Eval<bool>("near(s1.x, 540) and near(s1.y, 1920)"));
  EXPECT_TRUE(Eval<bool>("near(s2.x, 550) and near(s2.y, 980)")) << "a nil camera places like an overlay";
  EXPECT_TRUE(Eval<bool>("TransformUtility.ScenceCamera == cam"));
  EXPECT_TRUE(Eval<bool>("chit and near(clp.x, 0.5) and near(clp.y, 0)"));
  EXPECT_TRUE(Eval<bool>("ehit and near(ewp.x, 1) and near(ewp.y, 3) and near(ewp.z, 0)"));
}

TEST_F(HelpersLua, ResizeSpriteToScreen) {
  // fit starts from a scale of 7 on each axis, a value no case expects, so a result of 1 proves
  // that the call reset the axis and did not merely leave it alone.
  Run(R"(
    camSo = Engine.SceneObject("Cam")
    cam = camSo:AddComponent("Engine.Camera"); cam.orthographic = true; cam.orthographicSize = 5
    so = Engine.SceneObject("Background")
    sr = so:AddComponent("Engine.SpriteRenderer")
    -- 200 x 100 pixels at 100 per unit: 2 x 1 units
    sr.sprite = Engine.Sprite.Create(Engine.Texture2D(200, 100), Engine.Rect(0, 0, 200, 100), V2(0.5, 0.5))
    function fit(w, h) so.localScale = V3(7, 7, 7); SpriteFuncs.ResizeSpriteToScreen(so, cam, w, h); return so.localScale end
  )");
  struct Case {
    int w, h;
    double x, y, z;
  };
  // Screen 1080 x 1920, orthographic size 5: the view is 10 units high and 5.625 wide.
  const Case cases[] = {
      {0, 0, 1, 1, 1}, {1, 0, 2.8125, 1, 0}, {2, 0, 1.40625, 1, 0}, {0, 1, 1, 10, 0}, {1, 2, 2.8125, 5, 0},
  };
  // An argument n makes the sprite 1/n of the view on that axis, and 0 leaves the axis at 1. The
  // width 5.625 over 2 units gives 2.8125 for w = 1 and 1.40625 for w = 2; the height 10 over 1
  // unit gives 10 for h = 1 and 5 for h = 2. Once either axis is fitted, z becomes 0.
  for (const auto& c : cases) {
    Run("s = fit(" + std::to_string(c.w) + ", " + std::to_string(c.h) + ")");
    EXPECT_NEAR(Eval<double>("s.x"), c.x, 1e-4) << c.w << "," << c.h;
    EXPECT_NEAR(Eval<double>("s.y"), c.y, 1e-4) << c.w << "," << c.h;
    EXPECT_NEAR(Eval<double>("s.z"), c.z, 1e-4) << c.w << "," << c.h;
  }
  // Without a sprite of some size, or without any camera, the scale stays (1, 1, 1), logged.
  Run("sr.sprite = nil; s = fit(1, 1)");
  EXPECT_TRUE(Eval<bool>("s == V3(1, 1, 1)"));
  EXPECT_TRUE(HasLog("the sprite's bounds have no size", LogType::Warning));
  Run("s = (function() so.localScale = V3(3, 3, 3); SpriteFuncs.ResizeSpriteToScreen(so, nil, 1, 0); "
      "return so.localScale end)()");
  EXPECT_TRUE(Eval<bool>("s == V3(1, 1, 1)"));
  EXPECT_TRUE(HasLog("no camera", LogType::Warning));
}

TEST_F(HelpersLua, GetStrPosition) {
  // The element is 1000 wide so that the text stays on one line. For "zz" the last character
  // walked is at index 1, so x is the element's 10 plus the width of "aa", and y is 20 less half
  // the line's height. endText has to be read before the script changes the text for its own
  // measurements.
  Run(R"(
    t, rt = newText("", 10, 20, 1000, 50)
    t.sceneObject.localPosition = V3(10, 20, 3)
    -- findStr absent: the walk stops after the character at index #findStr - 1.
    p = TextUtil.GetStrPosition(t, "aaaa", "zz")
    endText = t.text
    t.text = "aa"; w2 = t.preferredWidth
    t.text = "aaaa"; h = t.preferredHeight
  )");
  EXPECT_EQ(Eval<std::string>("endText"), "aaaa") << "the element keeps the content";
  EXPECT_NEAR(Eval<double>("p.x"), Eval<double>("10 + w2"), 1e-3);
  EXPECT_NEAR(Eval<double>("p.y"), Eval<double>("20 - h / 2"), 1e-3);
  EXPECT_EQ(Eval<double>("p.z"), 3);

  // A narrow element: "abcd" fits its 55 pixels, "e" passes them and starts a second line; the
  // walk stops after "f" (one past the end of "e").
  Run(R"(
    t2, rt2 = newText("", 0, 0, 55, 200)
    q = TextUtil.GetStrPosition(t2, "abcdefgh", "e")
    lines = t2.lineCount; h2 = t2.preferredHeight
  )");
  EXPECT_GT(Eval<int>("lines"), 1);
  EXPECT_NEAR(Eval<double>("q.y"), Eval<double>("-(h2 / lines) * 2 * 0.5"), 1e-3);

  // Nothing to walk: the element's local position, never a division by zero lines.
  EXPECT_TRUE(Eval<bool>("TextUtil.GetStrPosition(t, '', 'a') == V3(10, 20, 3)"));
  Run("t.fontSize = 0");
  EXPECT_TRUE(Eval<bool>("TextUtil.GetStrPosition(t, 'abc', 'b') == V3(10, 20, 3)"));
}

TEST_F(HelpersLua, ContainsPointAndLengthOfText) {
  Run(R"(
    rt = Engine.SceneObject("R"):AddComponent("Engine.RectTransform")
    rt.anchoredPosition = V2(10, 20); rt.sizeDelta = V2(100, 50)
  )");
  struct Case {
    const char* point;
    bool inside;
  };
  // The rectangle is centred on (10, 20) and measures 100 x 50, so it spans -40 to 60 across and
  // -5 to 45 up. Points on the border, such as the corner (60, 45), count as inside; a tenth of a
  // unit beyond it is outside.
  const Case cases[] = {{"V2(10, 20)", true},   {"V2(60, 45)", true},    {"V2(-40, -5)", true},
                        {"V2(60.1, 20)", false}, {"V2(10, -5.1)", false}, {"V2(0, 0)", true}};
  for (const auto& c : cases)
    EXPECT_EQ(Eval<bool>(std::string("Vesperin.Utility.ContainsPoint(rt, ") + c.point + ")"), c.inside) << c.point;
  EXPECT_FALSE(Eval<bool>("Vesperin.Utility.ContainsPoint(nil, V2(0, 0))"));

  Run(R"(
    t = newText("Hello")
    L = Vesperin.Utility.CalculateLengthOfText
  )");
  EXPECT_NEAR(Eval<double>("L('Hello', t)"), Eval<double>("t.preferredWidth"), 0.5);
  EXPECT_GT(Eval<double>("L('<b>x</b>', t)"), Eval<double>("L('x', t)") * 3) << "markup is measured as text";
  // Each side sets the font size before it measures, so the result does not depend on which
  // argument C++ evaluates first.
  EXPECT_NEAR(Eval<double>("(function() t.fontSize = 40; return L('Hello', t) end)()"),
              Eval<double>("(function() t.fontSize = 20; return L('Hello', t) * 2 end)()"), 1.0);
  EXPECT_EQ(Eval<double>("L('', t)"), 0);
}

TEST_F(HelpersLua, ValueTweensShownInTextAndKilled) {
  // The durations are staggered: at 0.6 s the two tweens of 0.5 s have ended while those of 1 s
  // still run, and the final frames reach 1.2 s. first is read without a frame in between, so the
  // call itself must write the start value. The large number stays under 2^53 = 9007199254740992,
  // where a double still holds each integer exactly; a float would round it.
  Run(R"(
    seen = {}
    tv = Vesperin.Utility.ToValue(0, 10, 1, function(v) seen[#seen + 1] = v end)
    win = newText("")
    ti = Vesperin.Extendsion.UITextDOToValuei(win, 0, 100, 1, "Win {0}")
    first = win.text
    f = newText("")
    tf = Vesperin.Extendsion.UITextDOToValue(f, 1, 3.5, 0.5, "{0:F2}")
    big = newText("")
    tb = Vesperin.Extendsion.UITextDOToValuei64(big, 0, 9007199254740000, 0.5, nil)
    typed = newText("")
    td = Vesperin.Extendsion.DOText(typed, "<b>Big</b> win", 1)
  )");
  EXPECT_EQ(Eval<std::string>("first"), "Win 0");
  for (int i = 0; i < 3; ++i) Frame(0.1);
  EXPECT_TRUE(Eval<bool>("#seen > 0 and seen[#seen] > 0 and seen[#seen] < 10"));
  EXPECT_EQ(Eval<std::string>("typed.text:sub(1, 3)"), "<b>");
  for (int i = 0; i < 3; ++i) Frame(0.1);
  EXPECT_EQ(Eval<std::string>("f.text"), "3.50");
  EXPECT_EQ(Eval<std::string>("big.text"), "9007199254740000");
  EXPECT_TRUE(Eval<bool>("tf.IsActive == false"));
  // Killing by the element, or destroying it, stops its tween where it is.
  Run("Engine.Tween.Kill(typed); mid = typed.text");
  Run("Engine.Object.DestroyImmediate(win.sceneObject)");
  for (int i = 0; i < 6; ++i) Frame(0.1);
  EXPECT_EQ(Eval<double>("seen[#seen]"), 10.0);
  EXPECT_TRUE(Eval<bool>("not tv.IsActive and not ti.IsActive and not td.IsActive"));
  // typed was killed at 0.6 s of its 1 s, so mid is a partial text, and the six frames since then
  // must not have added to it.
  EXPECT_EQ(Eval<std::string>("typed.text"), Eval<std::string>("mid"));
  EXPECT_NE(Eval<std::string>("mid"), "<b>Big</b> win");

  // What does not fit: nil for a missing element, an error for a format the value cannot take.
  EXPECT_TRUE(Eval<bool>("Vesperin.Extendsion.UITextDOToValue(nil, 0, 1, 1, '{0}') == nil"));
  EXPECT_FALSE(ErrorOf("Vesperin.Extendsion.UITextDOToValue(newText(''), 0, 1, 1, '{1}')").empty());
}

TEST_F(HelpersLua, ValueTweensShownInATextMesh) {
  Run(R"(
    mesh = Engine.SceneObject("Sign"):AddComponent("Engine.TextMesh")
    ti = Vesperin.Extendsion.TextMeshDOToValuei(mesh, 0, 100, 0.5, "Win {0}")
    first = mesh.text
    other = Engine.SceneObject("Other"):AddComponent("Engine.TextMesh")
    tf = Vesperin.Extendsion.TextMeshDOToValue(other, 1, 2, 1, nil)
  )");
  EXPECT_EQ(Eval<std::string>("first"), "Win 0");
  for (int i = 0; i < 3; ++i) Frame(0.1);
  // other goes at 0.3 s and the last frame ends at 0.7 s, past the 0.5 s of ti but short of the 1
  // s of tf. An inactive tf is therefore the result of destroying its mesh, not of running out.
  Run("Engine.Object.DestroyImmediate(other.sceneObject)");
  for (int i = 0; i < 4; ++i) Frame(0.1);
  EXPECT_EQ(Eval<std::string>("mesh.text"), "Win 100");
  EXPECT_TRUE(Eval<bool>("not ti.IsActive and not tf.IsActive"));
  EXPECT_TRUE(Eval<bool>("Vesperin.Extendsion.TextMeshDOToValuei(nil, 0, 1, 1, '{0}') == nil"));
}

TEST_F(HelpersLua, ClampAnimationScrollsTheRawImageWhileActive) {
  // The second call has to update the component that the first one added; a second component would
  // scroll the same image twice in each frame.
  Run(R"(
    so = Engine.SceneObject("Scroller")
    so:AddComponent("Engine.RectTransform")
    raw = so:AddComponent("Engine.RawImage")
    Vesperin.Utility.ClampAnimation(raw, 0.5, Vesperin.RawImageClamp.Direction.Right)
    Vesperin.Utility.ClampAnimation(raw, 0.5, 1)  -- the same component again
    clamps = #so:GetComponents("Vesperin.RawImageClamp")
  )");
  EXPECT_EQ(Eval<int>("clamps"), 1);
  for (int i = 0; i < 10; ++i) Frame(0.1);
  EXPECT_NEAR(Eval<double>("raw.uvRect.x"), -0.5, 1e-4) << "0.5 UV units per second to the right";
  EXPECT_EQ(Eval<double>("raw.uvRect.width"), 1.0);
  struct Case {
    int direction;
    const char* axis;
    double perSecond;
  };
  const Case cases[] = {{0, "x", 2}, {2, "y", -2}, {3, "y", 2}};
  // Each case redirects the same component and starts from a fresh uvRect. Five frames of 0.1 s at
  // speed 2 move it by 1, with the sign that perSecond carries.
  for (const auto& c : cases) {
    Run("raw.uvRect = Engine.Rect(0, 0, 1, 1); Vesperin.Utility.ClampAnimation(raw, 2, " +
        std::to_string(c.direction) + ")");
    for (int i = 0; i < 5; ++i) Frame(0.1);
    EXPECT_NEAR(Eval<double>(std::string("raw.uvRect.") + c.axis), c.perSecond * 0.5, 1e-4) << c.direction;
  }
  // Inactive: nothing moves, and an inactive image gets no scroll.
  Run("so:SetActive(false); raw.uvRect = Engine.Rect(0, 0, 1, 1)");
  for (int i = 0; i < 5; ++i) Frame(0.1);
  // The last case left the scroll set to run along y, so y is the axis that would have moved.
  EXPECT_EQ(Eval<double>("raw.uvRect.y"), 0.0);
  Run(R"(
    other = Engine.SceneObject("Hidden"); other:AddComponent("Engine.RectTransform")
    hidden = other:AddComponent("Engine.RawImage"); other:SetActive(false)
    Vesperin.Utility.ClampAnimation(hidden, 1, 0)
    Vesperin.Utility.ClampAnimation(nil, 1, 0)
  )");
  EXPECT_TRUE(Eval<bool>("other:GetComponent('Vesperin.RawImageClamp') == nil"));
}

TEST_F(HelpersLua, ContentSizeFitterRefreshLaysOutEveryFitterUpTheChain) {
  // leaf has no fitter of its own, so the refresh has to climb to its parent. before is read after
  // the text has grown and still holds 10: new text alone does not resize the element at once. The
  // refresh does so within the script, without waiting for a frame.
  Run(R"(
    t, rt = newText("", 0, 0, 10, 10)
    fitter = t.sceneObject:AddComponent("Engine.ContentSizeFitter")
    fitter.horizontalFit = 2
    leaf = Engine.SceneObject("Leaf", t.sceneObject)
    t.text = "A much longer line of text"
    before = rt.sizeDelta.x
    Vesperin.Utility.ContentSizeFitterRefresh(leaf)
    after = rt.sizeDelta.x
    Vesperin.Utility.ContentSizeFitterRefresh(nil)
  )");
  EXPECT_EQ(Eval<double>("before"), 10.0);
  EXPECT_NEAR(Eval<double>("after"), Eval<double>("t.preferredWidth"), 0.5);
}

}  // namespace
