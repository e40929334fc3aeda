// The on-screen console driven headless: rows read from what the window draws, clicks and keys
// given as synthetic input through the frame loop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/screen_log.h"
#include "engine/scene/input.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "support/engine_test.h"

namespace {

using engine::LogType;

// Gives each test a console that has run one frame and holds no messages. The screen size is set
// before the console is created because its default window is derived from it.
class ScreenLogTest : public test_support::EngineTest {
 protected:
  ScreenLogTest() { quietLog_ = true; }
  void SetUp() override {
    EngineTest::SetUp();
    engine::Screen::SetSize(800, 600);
    engine::Input::Reset();
    console_ = engine::SceneObject::Create("console")->AddComponent<ScreenLog>();
    Frame();
    // The fixture's captured log and the console's own list are separate, so both are emptied.
    ClearLogs();
    console_->logs.clear();
  }
  void TearDown() override {
    engine::Input::Reset();
    engine::Screen::SetSize(1080, 1920);
    EngineTest::TearDown();
  }

  // The texts come in the order of the rows, newest message first.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& r : console_->Rows()) out.push_back(r.text);
    return out;
  }
  // Press and release the left button over a control drawn in the last frame.
  void Click(const std::string& label) {
    // The rectangle is the one from the last drawn frame, so a test that has just changed what is
    // shown must run Frame() before it clicks.
    const engine::Rect r = console_->WidgetRect(label);
    // A fatal failure here leaves only Click; the calling test goes on with its next line.
    ASSERT_GT(r.width, 0) << label << " was not drawn";
    engine::Input::SetMousePosition({r.x + r.width / 2, r.y + r.height / 2});
    Frame();
    // Pointer, press and release each get a frame of their own, so the GUI sees the button go down
    // and come up over the control.
    engine::Input::SetMouseButton(0, true);
    Frame();
    engine::Input::SetMouseButton(0, false);
    Frame();
  }
  // The key is let go in a second frame, so the next Press of the same key counts as a new one.
  void Press(engine::KeyCode key) {
    engine::Input::SetKey(key, true);
    Frame();
    engine::Input::SetKey(key, false);
    Frame();
  }

  ScreenLog* console_ = nullptr;
};

TEST_F(ScreenLogTest, KeepsTheNewestMaxLogEntries) {
  // One message more than the limit of 300: m0 falls off the back, and the newest sits at the
  // front.
  for (int i = 0; i < 301; ++i) engine::Log::Info("m" + std::to_string(i));
  ASSERT_EQ(console_->logs.size(), 300u);
  EXPECT_EQ(console_->logs.front().message, "m300");
  EXPECT_EQ(console_->logs.back().message, "m1");
  console_->MaxLog = 10;  // takes effect at the next message
  engine::Log::Info("next");
  EXPECT_EQ(console_->logs.size(), 10u);
  // "next" and the nine newest older messages, m300 down to m292, make ten.
  EXPECT_EQ(console_->logs.back().message, "m292");
}

TEST_F(ScreenLogTest, RowsFollowCollapseOneLineAndColours) {
  struct Case {
    bool collapse, oneLine;
    std::vector<std::string> rows;
  };
  for (const char* m : {"a", "a", "a", "b", "a", "two\nlines", "cr\rend", "crlf\r\nend", "%s ## shown as written"})
    engine::Log::Info(m);
  // Rows run newest first. Collapse joins only equal neighbours: a, a, a, b, a becomes a, b, a,
  // not a, b. One-line mode cuts the text at the first CR or LF, whichever comes first.
  const Case cases[] = {
      {false, true, {"%s ## shown as written", "crlf", "cr", "two", "a", "b", "a", "a", "a"}},
      {true, true, {"%s ## shown as written", "crlf", "cr", "two", "a", "b", "a"}},
      {true, false, {"%s ## shown as written", "crlf\r\nend", "cr\rend", "two\nlines", "a", "b", "a"}},
  };
  for (const auto& c : cases) {
    // The messages are not logged again between cases: both flags act when the rows are built, so
    // switching them changes how old messages look too.
    console_->collapse = c.collapse;
    console_->oneLineLog = c.oneLine;
    EXPECT_EQ(Texts(), c.rows) << c.collapse << c.oneLine;
  }
  console_->logs.clear();
  engine::Log::Info("info");
  engine::Log::Warning("warning");
  engine::Log::Error("error");
  engine::Log::Assert("assert");
  const auto rows = console_->Rows();
  ASSERT_EQ(rows.size(), 4u);
  const engine::Color white{1, 1, 1, 1}, red{1, 0, 0, 1};
  // An assert is drawn white like an info line, not red like an error.
  EXPECT_EQ(rows[0].color.r, white.r);  // assert
  EXPECT_EQ(rows[0].color.b, white.b);
  EXPECT_EQ(rows[1].color.g, red.g);  // error
  EXPECT_EQ(rows[1].color.r, red.r);
  EXPECT_GT(rows[2].color.g, 0.9f);  // warning: yellow
  EXPECT_LT(rows[2].color.b, 0.1f);
  EXPECT_EQ(rows[3].color.b, 1.0f);  // info: white
}

TEST_F(ScreenLogTest, DefaultsBeforeTheFirstFrame) {
  // The window leaves a margin of 20 on each side of the 800 by 600 screen, hence 760 by 560.
  EXPECT_EQ(console_->windowRect.x, 20);
  EXPECT_EQ(console_->windowRect.width, 800 - 40);
  EXPECT_EQ(console_->windowRect.height, 600 - 40);
  ASSERT_EQ(console_->ButtonRect.size(), 4u);
  EXPECT_EQ(console_->ButtonRect[3].x, 250);
  EXPECT_EQ(console_->ButtonRect[3].y, 610);
}

TEST_F(ScreenLogTest, TheToggleKeyOpensAndCloses) {
  Press(engine::KeyCode::BackQuote);
  EXPECT_FALSE(console_->show);  // off until enabled
  console_->EnableKeyToggle = true;
  Press(engine::KeyCode::BackQuote);
  EXPECT_TRUE(console_->show);
  // With the toggle enabled, another key must leave the console open.
  Press(engine::KeyCode::A);
  EXPECT_TRUE(console_->show);
  Press(engine::KeyCode::BackQuote);
  EXPECT_FALSE(console_->show);
}

TEST_F(ScreenLogTest, ButtonsAndTogglesAnswerClicks) {
  console_->ShowOnGUIButton = true;
  // The button has to be drawn once before Click can find its rectangle.
  Frame();
  Click("Show Log");
  ASSERT_TRUE(console_->show);
  Frame();
  EXPECT_EQ(console_->WidgetRect("Show Log").width, 0);  // hidden while the console shows
  EXPECT_GT(console_->WidgetRect("Clear").width, 0);

  // Two equal neighbours, so that collapsing them visibly changes the rows to one.
  engine::Log::Info("x");
  engine::Log::Info("x");
  Frame();
  Click("Collapse");
  EXPECT_TRUE(console_->collapse);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"x"}));
  Click("One");
  // One-line mode is on by default, so a single click turns it off.
  EXPECT_FALSE(console_->oneLineLog);
  Click("Clear");
  EXPECT_TRUE(console_->logs.empty());
  Click("Close");
  EXPECT_FALSE(console_->show);
}

TEST_F(ScreenLogTest, AScreenTwiceAsWideDrawsTwiceAsWide) {
  console_->show = true;
  Frame();
  const engine::Rect normal = console_->WidgetRect("Console");
  engine::Screen::SetSize(1600, 600);
  Frame();
  const engine::Rect wide = console_->WidgetRect("Console");
  // Only the width doubled, so the drawing stretches along x alone: 760 becomes 1520 while the
  // height stays. At the size the console started with, the scale is 1, which the last check
  // confirms.
  EXPECT_NEAR(wide.width, 2 * normal.width, 0.5);
  EXPECT_NEAR(wide.height, normal.height, 0.5);
  EXPECT_NEAR(normal.width, console_->windowRect.width, 0.5);
}

}  // namespace
