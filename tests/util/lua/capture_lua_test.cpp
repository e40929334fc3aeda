// Screen captures from Lua, headless: the screen is drawn offscreen at the end of the frame and
// read back. A 200 x 100 screen with a red 40 x 20 image in its centre on an overlay canvas.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/log.h"
#include "engine/render/screen_capture.h"
#include "engine/scene/screen.h"
#include "support/engine_test.h"
#include "support/lua_test.h"

namespace {

using engine::LogType;

// Fixture that lays out the test screen and a small Lua toolkit before each test. A test queues
// captures, lets Frame() reach the end of the frame, and then reads the textures that the
// callbacks left in globals such as got. With the screen at 200 x 100, the red image covers
// columns 80 to 119 and rows 40 to 59; the pixel checks below take their coordinates from that.
class CaptureLua : public test_support::LuaTest<test_support::EngineTest> {
 protected:
  CaptureLua() { quietLog_ = true; }
  void SetUp() override {
    LuaTest::SetUp();
    engine::Screen::SetSize(200, 100);
    // keep stores false when the callback gets nil, because assigning nil to a table key leaves no
    // entry: a capture that failed could then not be told from one whose callback has yet to run.
    Run(R"(
      V2 = Engine.Vector2
      local root = Engine.SceneObject("Canvas")
      root:AddComponent("Engine.RectTransform")
      root:AddComponent("Engine.Canvas")
      local red = Engine.SceneObject("Red", root)
      local rt = red:AddComponent("Engine.RectTransform")
      rt.sizeDelta = V2(40, 20)
      red:AddComponent("Engine.Image").color = Engine.Color(1, 0, 0, 1)
      Engine.Canvas.ForceUpdateCanvases()
      function area(x, y, w, h)
        local r = Engine.SceneObject("Area"):AddComponent("Engine.RectTransform")
        r.anchoredPosition = V2(x, y); r.sizeDelta = V2(w, h)
        return r
      end
      got = {}
      function keep(name) return function(tex) got[name] = tex or false end end
      function size(t) return t and (t.width .. "x" .. t.height) or "nil" end
      function isRed(t, x, y) local p = t:GetPixel(x, y); return p.r == 255 and p.g == 0 and p.b == 0 end
    )");
  }
  // The screen size is static state that outlives the fixture, so it goes back to 1080 x 1920, the
  // size the HelpersLua tests reckon with.
  void TearDown() override {
    LuaTest::TearDown();
    engine::render::ScreenCapture::Release();
    engine::Screen::SetSize(1080, 1920);
  }
};

TEST_F(CaptureLua, AreasOfTheScreenAndTheWholeOfIt) {
  // An area's x is an offset from the screen's centre, column 100. The edge area is centred on
  // column 190 and spans 170 to 210, so columns 170 to 199 remain; the outside one starts at 580.
  // The last area is destroyed while its capture is still waiting, and its callback must run all
  // the same, with nil.
  Run(R"(
    Vesperin.Capture.UI(area(0, 0, 40, 20), keep("centre"))
    Vesperin.Capture.UI(area(90, 0, 40, 20), keep("edge"))     -- 30 of its 40 columns on the screen
    Vesperin.Capture.UI(area(500, 0, 40, 20), keep("outside"))
    Vesperin.Capture.FullScreen(keep("full"))
    Vesperin.Utility.CaptureScreenshotAsTexture(keep("shot"))
    gone = area(0, 0, 10, 10)
    Vesperin.Capture.UI(gone, keep("gone"))
    Engine.Object.DestroyImmediate(gone.sceneObject)
  )");
  EXPECT_TRUE(Eval<bool>("next(got) == nil")) << "captures wait for the end of the frame";

  Frame();
  EXPECT_EQ(Eval<std::string>("size(got.centre)"), "40x20");
  EXPECT_TRUE(Eval<bool>("isRed(got.centre, 0, 0) and isRed(got.centre, 39, 19)"));
  EXPECT_EQ(Eval<std::string>("size(got.edge)"), "30x20");
  // Pixel (10, 10) of the clipped texture is column 180 of the screen, well to the right of the
  // red image.
  EXPECT_FALSE(Eval<bool>("isRed(got.edge, 10, 10)"));
  EXPECT_TRUE(Eval<bool>("got.outside == false"));
  EXPECT_TRUE(HasLog("Capture.UI: no pixels of the screen in the area", LogType::Warning));
  EXPECT_TRUE(Eval<bool>("got.gone == false"));
  EXPECT_EQ(Eval<std::string>("size(got.full) .. ' ' .. size(got.shot)"), "200x100 200x100");
  EXPECT_TRUE(Eval<bool>("isRed(got.full, 100, 50) and not isRed(got.full, 10, 10) and isRed(got.shot, 100, 50)"));
  // The textures belong to the script: still there frames later.
  Run("collectgarbage(); collectgarbage()");
  Frame();
  EXPECT_FALSE(Eval<bool>("Engine.Object.IsNull(got.full)"));
}

TEST_F(CaptureLua, OneShotCameraCaptureFiresOnceAndGoes) {
  Run(R"(
    cam = Engine.SceneObject("Cam"):AddComponent("Engine.Camera")
    calls = 0
    capture = Vesperin.OneShotCameraCapture.Do(cam, function(tex) calls = calls + 1; shot = tex end)
    attached = cam.sceneObject:GetComponent("Vesperin.OneShotCameraCapture") == capture
  )");
  EXPECT_TRUE(Eval<bool>("attached"));
  Frame();
  Frame();
  // Two frames have passed: a capture that stayed armed after its first shot would have raised
  // calls to 2.
  EXPECT_EQ(Eval<int>("calls"), 1);
  EXPECT_EQ(Eval<std::string>("size(shot)"), "200x100");
  EXPECT_TRUE(Eval<bool>("isRed(shot, 100, 50)"));
  EXPECT_TRUE(Eval<bool>("cam.sceneObject:GetComponent('Vesperin.OneShotCameraCapture') == nil"));
  EXPECT_TRUE(Eval<bool>("Vesperin.OneShotCameraCapture.Do(nil, function() end) == nil"));
  // A failing callback still removes the capture; the error is logged.
  Run("Vesperin.OneShotCameraCapture.Do(cam, function() error('boom') end)");
  Frame();
  Frame();
  EXPECT_TRUE(HasLog("boom", LogType::Error) || HasLog("boom", LogType::Exception));
  EXPECT_TRUE(Eval<bool>("cam.sceneObject:GetComponent('Vesperin.OneShotCameraCapture') == nil"));
}

}  // namespace
