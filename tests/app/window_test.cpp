// The host in a real window under Xvfb: xdotool clicks a button with real X input, the game's
// script sees the click, keys and typed text, a resize of the window reaches the screen size and the camera's aspect,
// and the window's last frame matches the offscreen screenshot of the same scene within a
// tolerance. Skipped, saying why, only when Xvfb cannot start here.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "child.h"
#include "engine/assets/image.h"
#include "support/image_compare.h"
#include "support/peer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A green button in the middle of the screen under a camera. A click prints "button clicked";
// then a change of screen size prints the new size and the camera's aspect, and quits.
constexpr const char* kMain = R"(
local canvas = Engine.SceneObject("Canvas")
canvas:AddComponent("Engine.RectTransform")
canvas:AddComponent("Engine.Canvas")
canvas:AddComponent("Engine.GraphicRaycaster")
local es = Engine.SceneObject("EventSystem")
es:AddComponent("Engine.EventSystem")
es:AddComponent("Engine.StandaloneInputModule")
local background = Engine.SceneObject("Background", canvas)
local brt = background:AddComponent("Engine.RectTransform")
brt.sizeDelta = Engine.Vector2(320, 600)
local bimg = background:AddComponent("Engine.Image")
bimg.color = Engine.Color(0.15, 0.2, 0.5, 1)
bimg.raycastTarget = false
local so = Engine.SceneObject("Button", canvas)
local rt = so:AddComponent("Engine.RectTransform")
rt.sizeDelta = Engine.Vector2(200, 100)
local img = so:AddComponent("Engine.Image")
local button = so:AddComponent("Engine.Button")
button.transition = 0  -- no tint: the picture stays the one offscreen draws
img.color = Engine.Color(0.1, 0.8, 0.3, 1)
local eye = Engine.SceneObject("Eye")
eye.tag = "MainCamera"
local cam = eye:AddComponent("Engine.Camera")
cam.backgroundColor = Engine.Color(0.3, 0.1, 0.1, 1)
local clicked = false
button.onClick:AddListener(function()
  clicked = true
  print("button clicked")
end)
local width = Engine.Screen.width
local typed = ""
LooperManager.UpdateFunc = function()
  if Engine.Input.GetKeyDown(Engine.KeyCode.Z) then print("key z down") end
  typed = typed .. Engine.Input.inputString
  if typed:find("hi", 1, true) then
    print("typed hi")
    typed = ""
  end
  if clicked and Engine.Screen.width ~= width then
    print(string.format("screen %dx%d aspect %.4f", Engine.Screen.width, Engine.Screen.height, cam.aspect))
    Engine.Application.Quit()
  end
end
print("screen ready")
)";

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp.Path() / "windowgame" / "streaming");
    tmp.Write("windowgame/scene.json",
              R"({"objects": [{"name": "GameApp", "components": [{"type": "Vesperin.GameApp", "fields": {"MainGameApp": "main"}}]}]})");
    tmp.Write("windowgame/streaming/main.lua", kMain);
    tmp.Write("windowgame/streaming/framework/init.lua", "");
    // SDL's video start leaves a D-Bus connection of the system library behind; the sanitizer
    // build would report it at exit.
    tmp.Write("lsan.supp", "leak:libdbus-1.so\n");
  }
  std::map<std::string, std::string> Env(const std::string& display) {
    std::map<std::string, std::string> env = {
        {"DISPLAY", display}, {"LSAN_OPTIONS", "suppressions=" + (tmp.Path() / "lsan.supp").string()}};
    // The leak check at exit of a process that opened an X display sometimes crashes the
    // sanitizer's own tracer (signal 11) on a busy machine; the windowed child skips it, the
    // offscreen runs of the same scene keep it.
    if (!display.empty()) env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=0";
    return env;
  }
  std::vector<std::string> Run(std::vector<std::string> extra, const std::string& size = "360x640") {
    std::vector<std::string> a = {"run", (tmp.Path() / "windowgame").string(), "--dev", "--size", size,
                                  "--data-dir", (tmp.Path() / "data").string(), "--cache-dir",
                                  (tmp.Path() / "cache").string()};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  test_support::TempDir tmp;
};

TEST_F(WindowTest, ARealClickReachesTheScriptAndTheWindowShowsTheOffscreenPicture) {
  // Xvfb picks a free display and writes its number to the descriptor given.
  std::unique_ptr<test_support::Process> xvfb;
  std::optional<std::string> display;
  try {
    xvfb = std::make_unique<test_support::Process>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "640x800x24", "-nolisten", "tcp"});
    display = xvfb->ReadLine(15s);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "Xvfb cannot start here: " << e.what();
  }
  if (!display || display->empty()) GTEST_SKIP() << "Xvfb cannot start here: it reported no display";
  const std::string dpy = ":" + *display;
  setenv("DISPLAY", dpy.c_str(), 1);

  const fs::path windowShot = tmp.Path() / "window.png";
  app_test::Child game(Run({"--window", "--seconds", "60", "--screenshot", windowShot.string()}), Env(dpy));
  ASSERT_TRUE(game.WaitForErr("screen ready", 30s)) << "the game did not start";
  // The window, once mapped; then a click in its middle (window coordinates, y down).
  test_support::Process search({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^windowgame$"});
  std::optional<std::string> window = search.ReadLine(20s);
  ASSERT_TRUE(window && !window->empty()) << "no window named windowgame on " << dpy;
  test_support::Process click({"xdotool", "mousemove", "--sync", "--window", *window, "180", "320", "click", "1"});
  (void)click.ReadLine(10s);
  ASSERT_TRUE(game.WaitForErr("button clicked", 20s)) << "the click did not reach the script";
  // Keys and text reach the script through the focused window.
  test_support::Process keys({"xdotool", "windowfocus", "--sync", *window, "key", "z", "type", "hi"});
  (void)keys.ReadLine(10s);
  EXPECT_TRUE(game.WaitForErr("key z down", 20s)) << "no key reached the script";
  EXPECT_TRUE(game.WaitForErr("typed hi", 20s)) << "no text reached the script";
  // Resizing the window changes the screen size and the camera's aspect.
  test_support::Process resize({"xdotool", "windowsize", "--sync", *window, "400", "500"});
  (void)resize.ReadLine(10s);
  app_test::ChildResult r = game.Finish(40s);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("screen 400x500 aspect 0.8000"));
  xvfb->Stop();

  // The same scene at the new size offscreen, no display at all.
  const fs::path offShot = tmp.Path() / "offscreen.png";
  app_test::ChildResult off =
      app_test::RunVesperin(Run({"--frames", "3", "--screenshot", offShot.string()}, "400x500"), Env(""));
  ASSERT_EQ(off.exitCode, 0) << off.err;

  auto a = engine::DecodeImage(test_support::ReadBytes(windowShot));
  auto b = engine::DecodeImage(test_support::ReadBytes(offShot));
  ASSERT_TRUE(a && b) << "a screenshot is missing";
  EXPECT_EQ(a->width, 400);
  EXPECT_EQ(a->height, 500);
  test_support::ImageDiff diff = test_support::CompareImages(*b, *a, 24);
  EXPECT_TRUE(test_support::Matches(diff, *b, 0.005))
      << diff.badPixels << " pixels differ (largest " << diff.maxChannelDiff << ")";
  // And the picture is the scene, not an empty frame: the button's green at the centre.
  const uint8_t* centre = &a->pixels[(static_cast<size_t>(250) * 400 + 200) * 4];
  EXPECT_GT(centre[1], 150);
  EXPECT_LT(centre[0], 60);
}

}  // namespace

namespace {

TEST_F(WindowTest, ScreenshotShowsTheConsole) {
  tmp.Write("console/scene.json",
            R"({"objects": [{"name": "Console", "components": [{"type": "ScreenLog", "fields": {"show": true}}]}]})");
  const fs::path shot = tmp.Path() / "console.png";
  app_test::ChildResult r = app_test::RunVesperin(
      {"run", (tmp.Path() / "console").string(), "--size", "360x640", "--frames", "3", "--screenshot", shot.string(),
       "--data-dir", (tmp.Path() / "data").string(), "--cache-dir", (tmp.Path() / "cache").string()},
      Env(""));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto image = engine::DecodeImage(test_support::ReadBytes(shot));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 360);
  // The console window's list (blue at 0.7) fills the screen inside the margin, and the first
  // log lines of the run ("running ...") are drawn on it in white.
  auto pixel = [&](int x, int y) { return &image->pixels[(static_cast<size_t>(y) * 360 + x) * 4]; };
  EXPECT_GT(pixel(300, 200)[2], 150);
  EXPECT_LT(pixel(300, 200)[0], 40);
  int white = 0;
  for (int y = 500; y < 620; ++y) {
    for (int x = 20; x < 340; ++x) white += pixel(x, y)[0] > 200 && pixel(x, y)[2] > 200;
  }
  EXPECT_GT(white, 50) << "no text drawn near the top of the list";
}

}  // namespace

namespace {

TEST_F(WindowTest, AScreenshotThatCannotBeWrittenFailsTheRun) {
  const fs::path shot = tmp.Path() / "no such folder" / "frame.png";
  app_test::ChildResult r = app_test::RunVesperin(
      {"run", "--demo", "--frames", "1", "--size", "64x64", "--screenshot", shot.string(), "--data-dir",
       (tmp.Path() / "data").string(), "--cache-dir", (tmp.Path() / "cache").string()},
      Env(""));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("--screenshot: cannot write"));
  EXPECT_FALSE(fs::exists(shot));
}

}  // namespace
