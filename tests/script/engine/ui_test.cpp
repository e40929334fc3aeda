// A small screen built from a script: a scaled canvas, a stretched panel and a filled bar.

#include <gtest/gtest.h>

#include <string>

#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/ui/graphic.h"
#include "engine_fixture.h"

namespace enginelua_test {
namespace {

// Builds canvases, images, text and layout groups from Lua, then checks the rectangles, vertex
// counts and property values they end up with. Layout results are read after the script has forced
// an update or rebuild, or straight from a property such as lineCount. The screen size is shared
// by the whole engine, so the fixture remembers it on construction and puts it back in TearDown,
// which leaves a test free to pick its own. Refused assignments are caught with pcall in the
// script, and C++ checks the flag it returns.
class UiScriptTest : public EngineLuaTest {
 protected:
  // Without this, the next test would start with whatever size this one chose, such as 540 x 960.
  void TearDown() override {
    engine::Screen::SetSize(width_, height_);
    EngineLuaTest::TearDown();
  }
  // Read while the fixture is constructed, which is before a test body can call SetSize.
  int width_ = engine::Screen::Width(), height_ = engine::Screen::Height();
};

// A round avatar mask over a button: the button is clicked where the disc shows it, not in the
// corners of the mask's rectangle.
TEST_F(UiScriptTest, AButtonUnderARoundMaskTakesClicksOnlyInsideTheDisc) {
  // On this screen the centred 100 x 100 avatar spans 150 to 250 on both axes, so a tap reads as
  // an offset from (200, 200).
  engine::Screen::SetSize(400, 400);
  // The mask takes its shape from the sprite's alpha: opaque within 16 texels of the texture's
  // centre at (15.5, 15.5), transparent beyond. Stretched from 32 texels to 100 units, that disc
  // has a radius of 50. The face is as large as the avatar, so nothing but the mask can keep its
  // corners from being clicked. Turning showMaskGraphic off hides the disc but leaves the masking
  // in place.
  Run(R"(
    local root = Engine.SceneObject("Canvas")
    root:AddComponent("Engine.RectTransform")
    root:AddComponent("Engine.Canvas")
    root:AddComponent("Engine.GraphicRaycaster")
    local es = Engine.SceneObject("EventSystem")
    es:AddComponent("Engine.EventSystem")
    input = Engine.SyntheticInput()
    es:AddComponent("Engine.StandaloneInputModule").inputOverride = input
    local disc = Engine.Texture2D(32, 32)
    for y = 0, 31 do
      for x = 0, 31 do
        local inside = (x - 15.5) ^ 2 + (y - 15.5) ^ 2 <= 16 * 16
        disc:SetPixel(x, y, Engine.Color32(255, 255, 255, inside and 255 or 0))
      end
    end
    disc:Apply()
    local avatar = Engine.SceneObject("Avatar", root)
    avatar:AddComponent("Engine.RectTransform").sizeDelta = Engine.Vector2(100, 100)
    avatar:AddComponent("Engine.Image").sprite =
      Engine.Sprite.Create(disc, Engine.Rect(0, 0, 32, 32), Engine.Vector2(0.5, 0.5))
    local mask = avatar:AddComponent("Engine.Mask")
    mask.showMaskGraphic = false
    local face = Engine.SceneObject("Face", avatar)
    face:AddComponent("Engine.RectTransform").sizeDelta = Engine.Vector2(100, 100)
    face:AddComponent("Engine.Image")
    clicks = 0
    face:AddComponent("Engine.Button").onClick:AddListener(function() clicks = clicks + 1 end)
  )");
  // Press and release fall in separate frames. NextFrame before the release ends the press edge,
  // and the last one ends the release edge, so the next tap starts with no edges left over.
  auto tap = [&](const char* x, const char* y) {
    Run(std::string("input:TouchDown(0, Engine.Vector2(") + x + ", " + y + "))");
    Frame();
    Run("input:NextFrame(); input:TouchUp(0)");
    Frame();
    Run("input:NextFrame()");
  };
  tap("200", "200");
  // This is 45 above the centre and so still inside the radius of 50.
  tap("200", "245");
  EXPECT_EQ(Eval<int>("clicks"), 2);
  // 44 off on both axes is about 62 from the centre, well past the radius of 50.
  tap("156", "156");  // inside the rectangle, outside the disc
  tap("244", "156");
  // The counter is not reset between taps, so an unchanged 2 means both corner taps missed.
  EXPECT_EQ(Eval<int>("clicks"), 2);
}

TEST_F(UiScriptTest, ScriptBuildsAScaledScreenWithAFilledBar) {
  // Exactly half the reference resolution on both axes, so the scale is 0.5 whether width or
  // height decides it.
  engine::Screen::SetSize(540, 960);
  Run(R"(
    local root = Engine.SceneObject("Canvas")
    root:AddComponent("Engine.RectTransform")
    local canvas = root:AddComponent("Engine.Canvas")
    local scaler = root:AddComponent("Engine.CanvasScaler")
    scaler.referenceResolution = Engine.Vector2(1080, 1920)
    local bar = Engine.SceneObject("Bar", root)
    local rt = bar:AddComponent("Engine.RectTransform")
    rt.anchorMin = Engine.Vector2(0, 0)
    rt.anchorMax = Engine.Vector2(1, 0)
    rt.pivot = Engine.Vector2(0.5, 0)
    local size = rt.sizeDelta      -- a copy: changing it changes nothing until assigned
    size.x = -40; size.y = 100
    assert(rt.sizeDelta.x == 100)
    rt.sizeDelta = size
    rt.anchoredPosition = Engine.Vector2(0, 20)
    image = bar:AddComponent("Engine.Image")
    image.type = 3
    image.fillAmount = 0.5
    Engine.Canvas.ForceUpdateCanvases()
    scale = canvas.scaleFactor
    corners = rt:GetWorldCorners()
    width = rt.rect.width
  )");
  EXPECT_FLOAT_EQ(Eval<float>("scale"), 0.5f);
  // The anchors span the full canvas width, so sizeDelta.x adds to that span: 1080 - 40 = 1040.
  // Vertically both anchors sit at 0, and sizeDelta.y is the plain height.
  EXPECT_FLOAT_EQ(Eval<float>("width"), 1040);
  EXPECT_EQ(Eval<int>("#corners"), 4);
  // Corner 1 (top-left) in world space: the canvas is 1080 wide at scale 0.5, centred.
  EXPECT_NEAR(Eval<float>("corners[1].x"), (-540 + 20) * 0.5f, 1e-3);
  // This corner lies on the bar's top edge: the canvas bottom is at -960, the bar starts 20 above
  // it and is 100 tall, and the scale halves the -840 to -420.
  EXPECT_NEAR(Eval<float>("corners[2].y"), (-960 + 20 + 100) * 0.5f, 1e-3);
  // A half-filled bar is still a single quad.
  EXPECT_EQ(Eval<int>("image.vertexCount"), 4);
  EXPECT_FLOAT_EQ(Eval<float>("image.fillAmount"), 0.5f);
  // Out of range on purpose: the last check of this test reads it back as 1.
  Run("image.fillAmount = 3");
  // With wholeNumbers set, 7.6 is rounded to 8. The bad values that follow are each read back into
  // a global, because what matters is the value that stays, not just that the script survives.
  Run(R"(
    local s = Engine.SceneObject("S"):AddComponent("Engine.Slider")
    s.maxValue = 10; s.wholeNumbers = true; s.value = 7.6
    sliderValue = s.value
    s.value = 0 / 0                -- NaN keeps the value
    sliderKept = s.value
    s.minValue = 0 / 0; s.maxValue = 1 / 0  -- not finite: the range is kept
    sliderRange = s.minValue .. ".." .. s.maxValue
    s.direction = 2
    directionOk = pcall(function() s.direction = 4 end)
    sliderDirection = s.direction
    spriteRenderer = Engine.SceneObject("R"):AddComponent("Engine.SpriteRenderer")
  )");
  EXPECT_FLOAT_EQ(Eval<float>("sliderValue"), 8);
  EXPECT_FLOAT_EQ(Eval<float>("sliderKept"), 8);
  // Both ends are joined into one string: the minimum is still the default 0 and the maximum still
  // the 10 set earlier.
  EXPECT_EQ(Eval<std::string>("sliderRange"), "0..10");
  EXPECT_FALSE(Eval<bool>("directionOk"));  // an unknown direction is refused, the old one kept
  EXPECT_EQ(Eval<int>("sliderDirection"), 2);
  // A sprite that was never assigned reads as nil, for a renderer and an image alike.
  EXPECT_TRUE(Eval<bool>("spriteRenderer.sprite == nil and image.sprite == nil"));
  EXPECT_FLOAT_EQ(Eval<float>("image.fillAmount"), 1);
}

TEST_F(UiScriptTest, ScriptSetsTextAndReadsItsLayout) {
  Run(R"(
    local label = Engine.SceneObject("Label")
    local rt = label:AddComponent("Engine.RectTransform")
    rt.sizeDelta = Engine.Vector2(120, 400)
    text = label:AddComponent("Engine.Text")
    text.fontSize = 24
    text.alignment = Engine.TextAnchor.MiddleCenter
    text.text = "<b>Big</b> win for everyone here"
    lines = text.lineCount
    quads = text.vertexCount
    local g = text.cachedTextGenerator
    firstQuad, blankQuad = g:QuadOf(3), g:QuadOf(9)
    text.horizontalOverflow = Engine.HorizontalWrapMode.Overflow
    oneLine = text.lineCount
    width, height = text.preferredWidth, text.preferredHeight
    badAlignment = pcall(function() text.alignment = 9 end)
  )");
  EXPECT_GT(Eval<int>("lines"), 1);
  // Switching the overflow mode is enough: the next read of lineCount already reflects it, with no
  // rebuild call in the script.
  EXPECT_EQ(Eval<int>("oneLine"), 1);
  // Big, win, for, everyone and here give 3 + 3 + 3 + 8 + 4 letters; spaces and the bold tags add
  // no quads.
  EXPECT_EQ(Eval<int>("quads"), 4 * 21);  // 21 visible characters
  EXPECT_EQ(Eval<int>("firstQuad"), 0);
  // Index 9 is the last character of the closing bold tag, so it has no quad. Index 3, the B, is
  // the first character that has one.
  EXPECT_EQ(Eval<int>("blankQuad"), -1);
  // The preferred width is that of the unwrapped line, which is more than the box's 120 and so the
  // reason it wrapped at first.
  EXPECT_GT(Eval<float>("width"), 120);
  EXPECT_GT(Eval<float>("height"), 24);
  EXPECT_FALSE(Eval<bool>("badAlignment"));
  // Value 9 was refused, and MiddleCenter, which reads as 4, stayed.
  EXPECT_EQ(Eval<int>("text.alignment"), 4);
}

TEST_F(UiScriptTest, ScriptLaysOutAGridOfSlicedCellsInAMaskedFadedPanel) {
  engine::Screen::SetSize(1000, 1000);
  // Three columns of 100 with two gaps of 10 take 320 of the panel's 330, and a fourth would need
  // 430, so five cells make two rows. The raw image is also a child of the panel, but ignoreLayout
  // keeps it from taking a grid place. The fitter then sets the panel's height from the grid's
  // preferred height, replacing the 100 it was given.
  Run(R"(
    local root = Engine.SceneObject("Canvas")
    root:AddComponent("Engine.RectTransform")
    root:AddComponent("Engine.Canvas")
    local panel = Engine.SceneObject("Panel", root)
    local prt = panel:AddComponent("Engine.RectTransform")
    prt.sizeDelta = Engine.Vector2(330, 100)
    local mask = panel:AddComponent("Engine.RectMask2D")
    mask.softness = Engine.Vector2(6, -1)
    softness = mask.softness
    panel:AddComponent("Engine.CanvasGroup").alpha = 0.5
    local grid = panel:AddComponent("Engine.GridLayoutGroup")
    grid.cellSize = Engine.Vector2(100, 50)
    grid.spacing = Engine.Vector2(10, 10)
    grid.padding = Engine.RectOffset(0, 0, 0, 0)
    grid.startCorner = Engine.GridLayoutGroup.Corner.UpperRight
    local fitter = panel:AddComponent("Engine.ContentSizeFitter")
    fitter.verticalFit = Engine.ContentSizeFitter.FitMode.PreferredSize
    local tex = Engine.Texture2D(30, 30)
    local sprite = Engine.Sprite.Create(tex, Engine.Rect(0, 0, 30, 30), Engine.Vector2(0.5, 0.5), 100,
                                        Engine.Vector4(10, 10, 10, 10))
    cells = {}
    for i = 1, 5 do
      local cell = Engine.SceneObject("Cell" .. i, panel)
      cell:AddComponent("Engine.RectTransform")
      local img = cell:AddComponent("Engine.Image")
      img.sprite = sprite
      img.type = 1
      cells[i] = img
    end
    local raw = Engine.SceneObject("Raw", panel)
    raw:AddComponent("Engine.RectTransform")
    raw:AddComponent("Engine.LayoutElement").ignoreLayout = true
    rawImage = raw:AddComponent("Engine.RawImage")
    rawImage.texture = tex
    rawImage.uvRect = Engine.Rect(0.25, 0, 2, 1)
    Engine.Canvas.ForceUpdateCanvases()
    height = prt.rect.height
    firstX = cells[1].sceneObject:GetComponent("Engine.RectTransform").anchoredPosition.x
    sliced = cells[1].vertexCount
    preferred = Engine.LayoutUtility.GetPreferredSize(prt, 1)
    badCorner = pcall(function() grid.startCorner = 4 end)
    grid.spacing = Engine.Vector2(0 / 0, 1)   -- refused: stays
    keptSpacing = grid.spacing.x
    badFit = pcall(function() fitter.horizontalFit = 3 end)
    Engine.LayoutRebuilder.ForceRebuildLayoutImmediate(prt)
    -- A layout element on the panel outbids the grid's totals by priority; the fitter follows
    -- once the layout is marked.
    local pe = panel:AddComponent("Engine.LayoutElement")
    pe.preferredHeight = 200
    pe.layoutPriority = -1
    Engine.LayoutRebuilder.MarkLayoutForRebuild(prt)
    Engine.Canvas.ForceUpdateCanvases()
    lowBid = prt.rect.height
    pe.layoutPriority = 0
    Engine.LayoutRebuilder.MarkLayoutForRebuild(prt)
    Engine.Canvas.ForceUpdateCanvases()
    tieBid = prt.rect.height
    priority = pe.layoutPriority
  )");
  // At priority -1 the element's 200 loses to the grid and the height stays 110. At priority 0 it
  // ties with the grid, and the 200 takes over.
  EXPECT_FLOAT_EQ(Eval<float>("lowBid"), 110);
  EXPECT_FLOAT_EQ(Eval<float>("tieBid"), 200);
  EXPECT_EQ(Eval<int>("priority"), 0);
  EXPECT_FLOAT_EQ(Eval<float>("height"), 110);  // two rows of 50 and a gap
  EXPECT_FLOAT_EQ(Eval<float>("preferred"), 110);
  // Filling starts at the upper right, so the first cell lands in the third column, whose left
  // edge is at 2 * (100 + 10) = 220; half a cell more gives the centre.
  EXPECT_FLOAT_EQ(Eval<float>("firstX"), 220 + 50);  // from the right: the third column's centre
  // Borders of 10 on all sides cut the 30 x 30 sprite into three by three patches, each a quad
  // with its own four vertices.
  EXPECT_EQ(Eval<int>("sliced"), 9 * 4);
  EXPECT_FALSE(Eval<bool>("badCorner"));
  EXPECT_FALSE(Eval<bool>("badFit"));
  // The spacing of 10 set earlier survives the assignment whose x was NaN.
  EXPECT_FLOAT_EQ(Eval<float>("keptSpacing"), 10);
  EXPECT_EQ(Eval<int>("rawImage.vertexCount"), 4);
  // A width above 1 is kept, not clamped, and the raw image still needs no more than one quad.
  EXPECT_FLOAT_EQ(Eval<float>("rawImage.uvRect.width"), 2);
  EXPECT_FLOAT_EQ(Eval<float>("softness.x"), 6);
  EXPECT_FLOAT_EQ(Eval<float>("softness.y"), 0);  // never negative
  // The vertex colours and the clip rectangle are read from the C++ component. The ASSERTs end the
  // test before a missing object or image could be dereferenced.
  auto* cell = engine::SceneObject::Find("Canvas/Panel/Cell1");
  ASSERT_NE(cell, nullptr);
  auto* img = cell->GetComponent<engine::ui::Image>();
  ASSERT_NE(img, nullptr);
  EXPECT_FLOAT_EQ(img->Mesh().vertices[0].color.a, 0.5f);  // group alpha in the vertex colour
  EXPECT_TRUE(img->Clip().rect.has_value());              // under the rectangle mask
}

TEST_F(UiScriptTest, EmptyOrDestroyedTexturesAndBadValuesDrawWhatTheyCan) {
  // The object sits under no canvas, and the script calls Rebuild itself before it reads each
  // vertex count.
  Run(R"(
    emptyTexture = pcall(Engine.Texture2D, 0, 0)        -- refused with an error, no crash
    local o = Engine.SceneObject("Raw")
    local rt = o:AddComponent("Engine.RectTransform")
    raw = o:AddComponent("Engine.RawImage")
    local tex = Engine.Texture2D(4, 4)
    raw.texture = tex
    Engine.Object.DestroyImmediate(tex)
    raw:Rebuild()
    rawVertices = raw.vertexCount                      -- still a quad, drawn without a texture
    local img = o:AddComponent("Engine.Image")
    badType = pcall(function() img.type = 7 end)
    img.fillAmount = 0 / 0
    nanFill = img.fillAmount
    rt.sizeDelta = Engine.Vector2(0, 0)
    img:Rebuild()
    zeroArea = img.vertexCount
  )");
  EXPECT_FALSE(Eval<bool>("emptyTexture"));
  EXPECT_EQ(Eval<int>("rawVertices"), 4);
  // The script never cleared the property; a destroyed texture reads as nil by itself.
  EXPECT_TRUE(Eval<bool>("raw.texture == nil"));
  EXPECT_FLOAT_EQ(Eval<float>("nanFill"), 0);
  // A rectangle without area produces no vertices at all, not a collapsed quad.
  EXPECT_EQ(Eval<int>("zeroArea"), 0);
}

// NaN or an infinity for any of a rectangle's vectors or sizes is refused with an error naming the
// member, and the rectangle keeps what it had.
TEST_F(UiScriptTest, RectanglesRefuseNumbersThatAreNotFinite) {
  // Each member is tried with NaN in x, infinity in y, and minus infinity in both, so a check of
  // one component alone would not pass. An attempt counts when the error names the member and also
  // says that finite numbers were expected. The final true passed to find turns pattern matching
  // off, so the dots in the member's name are matched literally.
  Run(R"(
    rt = Engine.SceneObject("R"):AddComponent("Engine.RectTransform")
    rt.sizeDelta = Engine.Vector2(40, 30)
    rt.anchoredPosition = Engine.Vector2(5, 6)
    local nan, inf = 0 / 0, 1 / 0
    refused = {}
    for _, member in ipairs({"anchorMin", "anchorMax", "pivot", "anchoredPosition", "sizeDelta", "offsetMin", "offsetMax"}) do
      for _, v in ipairs({Engine.Vector2(nan, 0), Engine.Vector2(0, inf), Engine.Vector2(-inf, -inf)}) do
        local ok, err = pcall(function() rt[member] = v end)
        if not ok and err:find("Engine.RectTransform." .. member, 1, true) and err:find("expected finite numbers", 1, true) then
          refused[#refused + 1] = member
        end
      end
    end
    sizeOk = not pcall(rt.SetSizeWithCurrentAnchors, rt, 0, nan)
    insetOk = not pcall(rt.SetInsetAndSizeFromParentEdge, rt, 0, inf, 10)
    kept = rt.sizeDelta.x == 40 and rt.sizeDelta.y == 30 and rt.anchoredPosition.x == 5 and rt.pivot.x == 0.5
  )");
  // Seven members times three bad vectors.
  EXPECT_EQ(Eval<int>("#refused"), 21);
  // The first two flags are negated pcall results, so true means refused. The pivot was never set
  // and still has its default of 0.5.
  EXPECT_TRUE(Eval<bool>("sizeOk and insetOk and kept"));
}

}  // namespace
}  // namespace enginelua_test
