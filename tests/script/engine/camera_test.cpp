// Cameras from a script: the main camera by tag, conversions, rays, and a click mapped into a
// button's rectangle on an overlay canvas and through a camera.

#include <gtest/gtest.h>

#include "engine/scene/screen.h"
#include "engine_fixture.h"

namespace enginelua_test {
namespace {

// Builds small scenes from Lua and compares the numbers they leave in globals with values worked
// out by hand for a 1000 by 500 screen. The fixture sets that size after the base set-up and puts
// the former one back at the end. The tests cover conversions through an orthographic camera,
// clicks on a canvas with and without a camera, and settings on sprites, materials and sorting
// layers.
class CameraScriptTest : public EngineLuaTest {
 protected:
  void SetUp() override {
    EngineLuaTest::SetUp();
    // The expected values below depend on this size: an aspect of 2 and a centre at (500, 250).
    engine::Screen::SetSize(1000, 500);
  }
  void TearDown() override {
    // The size is static state, so without this it would carry over into later tests.
    engine::Screen::SetSize(width_, height_);
    EngineLuaTest::TearDown();
  }
  // Initialised when the fixture is constructed, before SetUp changes the size, so these hold the
  // size to restore.
  int width_ = engine::Screen::Width(), height_ = engine::Screen::Height();
};

// An orthographic size of 5 is half the view's height, so the camera sees 10 units over 500
// pixels, or 50 pixels a unit, and 20 units across.
TEST_F(CameraScriptTest, ScriptConvertsThroughTheMainCamera) {
  // Camera.main is nil at first and finds the camera once its object carries the MainCamera tag.
  Run(R"(
    assert(Engine.Camera.main == nil)
    local eye = Engine.SceneObject("Main Camera")
    eye.tag = "MainCamera"
    eye.position = Engine.Vector3(0, 0, -10)
    local cam = eye:AddComponent("Engine.Camera")
    cam.orthographic = true
    cam.orthographicSize = 5
    assert(Engine.Camera.main == cam and eye:CompareTag("MainCamera"))
    assert(#Engine.Camera.allCameras == 1)
    aspect = cam.aspect
    local s = cam:WorldToScreenPoint(Engine.Vector3(10, 5, 0))
    sx, sy, sz = s.x, s.y, s.z
    local w = cam:ScreenToWorldPoint(Engine.Vector3(250, 125, 10))
    wx, wy = w.x, w.y
    local ray = cam:ScreenPointToRay(Engine.Vector3(500, 250, 0))
    rz, dz = ray.origin.z, ray.direction.z
    hit = ray:GetPoint(10).z
    cam.rect = Engine.Rect(0.5, 0, 0.5, 1)
    pw = cam.pixelWidth
    cam.clearFlags = Engine.Camera.ClearFlags.Depth
    flags = cam.clearFlags
  )");
  EXPECT_FLOAT_EQ(Eval<float>("aspect"), 2);
  // World (10, 5) lands at 500 + 10 * 50 = 1000 and 250 + 5 * 50 = 500; z is the distance from the
  // eye, 0 - (-10) = 10.
  EXPECT_NEAR(Eval<float>("sx"), 1000, 1e-3);
  EXPECT_NEAR(Eval<float>("sy"), 500, 1e-3);
  EXPECT_NEAR(Eval<float>("sz"), 10, 1e-3);
  // The way back: (250 - 500) / 50 = -5 and (125 - 250) / 50 = -2.5.
  EXPECT_NEAR(Eval<float>("wx"), -5, 1e-3);
  EXPECT_NEAR(Eval<float>("wy"), -2.5, 1e-3);
  // The ray starts 0.3 in front of the eye at -10, so the point 10 units along it is at z = 0.3.
  EXPECT_NEAR(Eval<float>("rz"), -9.7, 1e-3);
  EXPECT_NEAR(Eval<float>("dz"), 1, 1e-5);
  EXPECT_NEAR(Eval<float>("hit"), 0.3, 1e-3);
  // The camera's rectangle covers half the screen's width: 0.5 * 1000 = 500.
  EXPECT_EQ(Eval<int>("pw"), 500);
  EXPECT_EQ(Eval<int>("flags"), 3);
}

// On the overlay canvas the button's centre is 100 right of the screen's centre, at (600, 250),
// and it covers x from 500 to 700 and y from 200 to 300. The utility calls take nil in place of a
// camera.
TEST_F(CameraScriptTest, ScriptMapsAClickIntoAButton) {
  // No frame runs in this test, so the script forces the canvas update itself before it converts
  // any point.
  Run(R"(
    local root = Engine.SceneObject("Canvas")
    root:AddComponent("Engine.RectTransform")
    local canvas = root:AddComponent("Engine.Canvas")
    local button = Engine.SceneObject("Button", root)
    local rt = button:AddComponent("Engine.RectTransform")
    rt.sizeDelta = Engine.Vector2(200, 100)
    rt.anchoredPosition = Engine.Vector2(100, 0)
    Engine.Canvas.ForceUpdateCanvases()
    local U = Engine.RectTransformUtility
    ok, p = U.ScreenPointToLocalPointInRectangle(rt, Engine.Vector2(620, 260), nil)
    inside = U.RectangleContainsScreenPoint(rt, Engine.Vector2(620, 260), nil)
    outside = U.RectangleContainsScreenPoint(rt, Engine.Vector2(300, 260), nil)
    local s = U.WorldToScreenPoint(nil, button.position)
    sx = s.x
  )");
  EXPECT_TRUE(Eval<bool>("ok"));
  // Local points are measured from the button's centre: 620 - 600 = 20 and 260 - 250 = 10.
  EXPECT_NEAR(Eval<float>("p.x"), 20, 1e-3);
  EXPECT_NEAR(Eval<float>("p.y"), 10, 1e-3);
  EXPECT_TRUE(Eval<bool>("inside"));
  EXPECT_FALSE(Eval<bool>("outside"));
  // Without a camera a world position on the canvas is already in pixels.
  EXPECT_NEAR(Eval<float>("sx"), 600, 1e-3);
}

TEST_F(CameraScriptTest, ScriptPutsACanvasOnItsCamerasPlane) {
  // The plane distance is written twice: 30 is taken, and the NaN from 0 / 0 must leave it as it
  // was.
  Run(R"(
    local eye = Engine.SceneObject("Eye")
    eye.position = Engine.Vector3(0, 0, -10)
    local cam = eye:AddComponent("Engine.Camera")
    cam.orthographic = true
    cam.orthographicSize = 5
    local root = Engine.SceneObject("Canvas")
    local rt = root:AddComponent("Engine.RectTransform")
    local canvas = root:AddComponent("Engine.Canvas")
    canvas.renderMode = 1
    canvas.worldCamera = cam
    before = canvas.planeDistance
    canvas.planeDistance = 30
    canvas.planeDistance = 0 / 0  -- not a number: kept
    distance = canvas.planeDistance
    Engine.Canvas.ForceUpdateCanvases()
    z = root.position.z
    scale = root.worldScale.x
    local button = Engine.SceneObject("Button", root)
    local b = button:AddComponent("Engine.RectTransform")
    b.sizeDelta = Engine.Vector2(200, 100)
    b.anchoredPosition = Engine.Vector2(100, 0)
    local U = Engine.RectTransformUtility
    inside = U.RectangleContainsScreenPoint(b, Engine.Vector2(620, 260), cam)
    outside = U.RectangleContainsScreenPoint(b, Engine.Vector2(300, 260), cam)
  )");
  EXPECT_FLOAT_EQ(Eval<float>("before"), 100);
  EXPECT_FLOAT_EQ(Eval<float>("distance"), 30);
  // The plane lies 30 in front of the eye: -10 + 30 = 20.
  EXPECT_NEAR(Eval<float>("z"), 20, 1e-4);
  // The canvas is scaled so that its 500 pixels of height fill the 10 units the camera sees, 0.02
  // units a pixel.
  EXPECT_NEAR(Eval<float>("scale"), 10.0f / 500, 1e-6);
  // The button is 100 * 0.02 = 2 units right of the centre, which the camera maps to 2 * 50 = 100
  // pixels, so the same two clicks give the same answers as on the overlay canvas.
  EXPECT_TRUE(Eval<bool>("inside"));
  EXPECT_FALSE(Eval<bool>("outside"));
}

}  // namespace
}  // namespace enginelua_test

namespace enginelua_test {
namespace {

TEST_F(CameraScriptTest, ScriptSetsWhatTheRendererReads) {
  Run(R"(
    Engine.SortingLayer.SetLayers({"Back", "Default", "Front"})
    front = Engine.SortingLayer.GetLayerValueFromName("Front")
    layers = #Engine.SortingLayer.layers
    local so = Engine.SceneObject("Sprite")
    local r = so:AddComponent("Engine.SpriteRenderer")
    r.sortingLayerName = "Back"
    layer = r.sortingLayerName
    local tex = Engine.Texture2D(4, 4)
    tex.wrapMode = Engine.TextureWrapMode.Clamp
    wrap = tex.wrapMode
    local m = Engine.Material("UI/Emoji")
    m:SetTexture("_EmojiTex", tex)
    sameTexture = m:GetTexture("_EmojiTex") == tex
    local root = Engine.SceneObject("Canvas")
    root:AddComponent("Engine.RectTransform")
    root:AddComponent("Engine.Canvas")
    local img = Engine.SceneObject("Image", root):AddComponent("Engine.Image")
    img.material = m
    shader = img.material.shader
    touches = Engine.Input.touchCount
    typed = Engine.Input.inputString
  )");
  // Layer values count from zero in list order, so the third name has the value 2.
  EXPECT_EQ(Eval<int>("front"), 2);
  EXPECT_EQ(Eval<int>("layers"), 3);
  EXPECT_EQ(Eval<std::string>("layer"), "Back");
  EXPECT_EQ(Eval<int>("wrap"), 1);
  // The material gives back a texture that compares equal to the one set, not merely one of the
  // same size.
  EXPECT_TRUE(Eval<bool>("sameTexture"));
  EXPECT_EQ(Eval<std::string>("shader"), "UI/Emoji");
  // The test feeds no input, so there are no touches and the typed text is an empty string, not
  // nil.
  EXPECT_EQ(Eval<int>("touches"), 0);
  EXPECT_EQ(Eval<std::string>("typed"), "");
  // Leaves a single layer behind, so the three names set above do not outlast this test.
  Run("Engine.SortingLayer.SetLayers({'Default'})");
}

}  // namespace
}  // namespace enginelua_test
