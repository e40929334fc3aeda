// SDL's events into engine input, through SDL's display-less video driver: an input method's
// composition and its commit, the editing keys and modifiers, and the clipboard that is SDL's
// while the window input lives.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/render/render_target.h"
#include "engine/render/window_input.h"
#include "engine/scene/clipboard.h"
#include "engine/scene/input.h"

namespace {

using namespace engine;

// Each test builds its WindowInput as a local on target_, so it is gone before TearDown frees the
// target. Input and Clipboard hold process-wide state, which is why both are emptied before and
// after a test.
class WindowInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL picks its video driver when the subsystem starts, so the hint has to be set first.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    Input::Reset();
    Clipboard::SetText("");
    target_ = render::RenderTarget::Offscreen(100, 100);
  }
  void TearDown() override {
    target_.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
    Input::Reset();
    Clipboard::SetText("");
  }
  // SDL_PushEvent copies the event into its queue, so the local may go out of scope; it returns 1
  // when queued, 0 when filtered out and a negative value on error.
  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  static void Editing(const char* text, int start) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    SDL_strlcpy(e.edit.text, text, sizeof e.edit.text);
    e.edit.start = start;
    Push(e);
  }
  static void Key(SDL_Keycode sym, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = sym;
    Push(e);
  }
  std::unique_ptr<render::RenderTarget> target_;
};

TEST_F(WindowInputTest, AnyCaretPositionFromScriptsIsTakenSafely) {
  render::WindowInput window(*target_);
  // No int can hold NaN or 1e20, and the last position lies left of the target. A composition sent
  // afterwards must still arrive.
  for (const Vector2 p : {Vector2(std::nanf(""), 10), Vector2(1e20f, -1e20f), Vector2(-5, 50)}) {
    Input::SetCompositionCursorPos(p);
    window.Pump();
  }
  Editing("ni", 1);
  window.Pump();
  Input::BeginFrame();
  EXPECT_EQ(Input::CompositionString(), "ni");
}

TEST_F(WindowInputTest, CompositionKeysAndTheClipboardReachTheEngine) {
  render::WindowInput window(*target_);
  EXPECT_TRUE(Clipboard::IsSystem());

  Editing("ni", 1);
  Key(SDLK_LSHIFT, true);
  Key(SDLK_HOME, true);
  // Pump takes in the queued SDL events and BeginFrame then opens the frame whose state the
  // getters report, so the checks need both calls in this order.
  window.Pump();
  Input::BeginFrame();
  EXPECT_EQ(Input::CompositionString(), "ni");
  EXPECT_EQ(Input::CompositionCursor(), 1);
  EXPECT_TRUE(Input::GetKey(KeyCode::LeftShift));
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::Home));

  // The composition lasts from frame to frame until typed text commits it.
  window.Pump();
  Input::BeginFrame();
  EXPECT_EQ(Input::CompositionString(), "ni");
  SDL_Event typed{};
  typed.type = SDL_TEXTINPUT;
  SDL_strlcpy(typed.text.text, "你", sizeof typed.text.text);
  Push(typed);
  window.Pump();
  Input::BeginFrame();
  EXPECT_EQ(Input::InputString(), "你");
  EXPECT_EQ(Input::CompositionString(), "");

  Clipboard::SetText("copied");
  char* sdl = SDL_GetClipboardText();
  EXPECT_STREQ(sdl, "copied");
  SDL_free(sdl);
  SDL_SetClipboardText("from the system");
  EXPECT_EQ(Clipboard::GetText(), "from the system");
}

TEST_F(WindowInputTest, WithoutTheWindowTheClipboardIsTheProcesssOwn) {
  {
    // The inner scope destroys the window input before the checks: text set during its life stays
    // readable, while a later write to SDL's clipboard no longer shows through.
    render::WindowInput window(*target_);
    Clipboard::SetText("kept");
  }
  EXPECT_FALSE(Clipboard::IsSystem());
  SDL_SetClipboardText("elsewhere");
  EXPECT_EQ(Clipboard::GetText(), "kept");
}

}  // namespace
