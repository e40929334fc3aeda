// The console as drawn: through the renderer after the GUI pass, with the CJK font for Chinese
// lines, compared with a golden picture (scripts/update-goldens.sh redraws it; a mismatch writes
// the drawn picture and a diff to <build>/golden-diff/).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "diag/screen_log.h"
#include "engine/render/renderer.h"
#include "engine/scene/input.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "support/engine_test.h"
#include "support/image_compare.h"

namespace {

namespace fs = std::filesystem;
using engine::LogType;

// Draws into an offscreen target of the same size as the engine's screen, so GUI coordinates and
// pixels match one to one. The renderer is attached after the engine is set up and destroyed
// before it is torn down.
class ScreenLogDrawTest : public test_support::EngineTest {
 protected:
  ScreenLogDrawTest() { quietLog_ = true; }
  void SetUp() override {
    EngineTest::SetUp();
    engine::Screen::SetSize(360, 640);
    engine::Input::Reset();
    renderer_ = std::make_unique<engine::render::Renderer>(engine::render::RenderTarget::Offscreen(360, 640));
    renderer_->Attach();
  }
  void TearDown() override {
    renderer_.reset();
    engine::Input::Reset();
    engine::Screen::SetSize(1080, 1920);
    EngineTest::TearDown();
  }
  std::unique_ptr<engine::render::Renderer> renderer_;
};

TEST_F(ScreenLogDrawTest, ConsoleDrawsItsRowsWithChineseText) {
  auto* console = engine::SceneObject::Create("console")->AddComponent<ScreenLog>();
  console->FontSize = 16;
  Frame();
  // Whatever was logged up to the first frame would add rows to the picture, so the list starts
  // empty and holds just the four lines below.
  console->logs.clear();
  console->HandleLog("login ok", "", LogType::Log);
  console->HandleLog("心跳超时", "", LogType::Warning);
  console->HandleLog("发生错误: attempt to index a nil value", "stack", LogType::Error);
  console->HandleLog("收到消息 1001 {\"coins\": 500}", "", LogType::Log);
  console->show = true;
  Frame();
  Frame();
  engine::Image actual = renderer_->Target().ReadPixels(engine::Rect(0, 0, 360, 640));
  ASSERT_EQ(actual.width, 360);

  // The list's background (blue at 0.7 over black) fills most of the window.
  const auto at = [&](int x, int y) { return &actual.pixels[(static_cast<size_t>(y) * 360 + x) * 4]; };
  const uint8_t* inside = at(300, 100);
  // Blue at 0.7 over black is about 179 of 255, with red near 0. This runs before the golden is
  // read or rewritten, so a blank picture stops short of passing even when goldens are being
  // updated.
  EXPECT_LT(inside[0], 40);
  EXPECT_GT(inside[2], 150);

  const fs::path golden = fs::path(VESPERIN_SOURCE_DIR) / "tests/diag/golden/console.png";
  // The variable only has to exist, whatever its value; the test then writes the picture and ends
  // without comparing.
  if (std::getenv("VESPERIN_UPDATE_GOLDENS")) {
    ASSERT_TRUE(test_support::WriteBytes(golden, engine::EncodePng(actual)));
    return;
  }
  auto expected = engine::DecodeImage(test_support::ReadBytes(golden));
  // Must be an ASSERT, because expected is dereferenced right after.
  ASSERT_TRUE(expected) << "no golden " << golden << "; scripts/update-goldens.sh makes it";
  auto diff = test_support::CompareImages(*expected, actual, 24);
  if (!test_support::Matches(diff, *expected, 0.005)) {
    const fs::path out = fs::path(VESPERIN_BINARY_DIR) / "golden-diff";
    test_support::WriteBytes(out / "console.actual.png", engine::EncodePng(actual));
    // A picture of the differences is written only when both images have the same size.
    if (diff.sameSize) test_support::WriteBytes(out / "console.diff.png", engine::EncodePng(diff.picture));
    ADD_FAILURE() << diff.badPixels << " pixels differ; see " << out;
  }
}

}  // namespace
