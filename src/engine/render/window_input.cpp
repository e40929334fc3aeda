/*
 * Polls SDL's event queue and turns each event into calls on the engine's static input, screen and
 * application state. The constructor joins the system clipboard to the engine's and the destructor
 * takes it off again. Pump() first applies the releases held back by the previous pump, then
 * drains the queue, holding back any release whose press arrived in the same drain. SDL counts y
 * downwards from the top while the engine counts it upwards, so positions are flipped on the way.
 */
#include "engine/render/window_input.h"

#include <SDL.h>

#include <algorithm>

#include "engine/render/geometry.h"
#include "engine/render/render_target.h"
#include "engine/scene/application.h"
#include "engine/scene/clipboard.h"
#include "engine/scene/input.h"
#include "engine/scene/screen.h"

namespace engine::render {
namespace {

// Named cases cover keys whose SDL codes lie outside ASCII; the rest pass through by value, and
// whatever has no counterpart becomes None, which Pump() skips.
KeyCode ToKey(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_UP:
      return KeyCode::UpArrow;
    case SDLK_DOWN:
      return KeyCode::DownArrow;
    case SDLK_RIGHT:
      return KeyCode::RightArrow;
    case SDLK_LEFT:
      return KeyCode::LeftArrow;
    case SDLK_INSERT:
      return KeyCode::Insert;
    case SDLK_HOME:
      return KeyCode::Home;
    case SDLK_END:
      return KeyCode::End;
    case SDLK_PAGEUP:
      return KeyCode::PageUp;
    case SDLK_PAGEDOWN:
      return KeyCode::PageDown;
    case SDLK_LSHIFT:
      return KeyCode::LeftShift;
    case SDLK_RSHIFT:
      return KeyCode::RightShift;
    case SDLK_LCTRL:
      return KeyCode::LeftControl;
    case SDLK_RCTRL:
      return KeyCode::RightControl;
    case SDLK_LALT:
      return KeyCode::LeftAlt;
    case SDLK_RALT:
      return KeyCode::RightAlt;
    case SDLK_LGUI:
      return KeyCode::LeftCommand;
    case SDLK_RGUI:
      return KeyCode::RightCommand;
    default:
      // Printable keys and the control characters share their ASCII codes.
      return sym > 0 && sym < 128 ? static_cast<KeyCode>(sym) : KeyCode::None;
  }
}

// SDL numbers the middle button 2 and the right one 3, while the engine has right as 1 and middle
// as 2, so the codes can't just be shifted. Other buttons give -1 and are ignored.
int ToButton(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

WindowInput::WindowInput(RenderTarget& target) : target_(target) {
  // Compositions longer than an event's fixed buffer come whole.
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  Clipboard::Install(
      [] {
        // SDL hands over a buffer that the caller must free with SDL_free, so the text is copied
        // first; a null result becomes an empty string.
        char* text = SDL_GetClipboardText();
        std::string out = text ? text : "";
        SDL_free(text);
        return out;
      },
      [](std::string_view text) { SDL_SetClipboardText(std::string(text).c_str()); });
}

// Takes both clipboard functions out again, so the system clipboard is used only during this
// object's life.
WindowInput::~WindowInput() { Clipboard::Install(nullptr, nullptr); }

void WindowInput::Pump() {
  // The input method's candidates go under the caret of the field being edited.
  if (const Vector2 p = Input::CompositionCursorPos(); p != imePos_) {
    // Remembering the position means SDL is told only when the caret moves. The initial (-1, -1)
    // makes the first ordinary position count as a move.
    imePos_ = p;
    // Clamped to the window before it becomes pixels: scripts may set any number.
    const PixelBox caret = PixelBoxOf(Rect(p.x, p.y, 0, 0), target_.Width(), target_.Height());
    SDL_Rect r{caret.x, caret.y, 1, 1};
    SDL_SetTextInputRect(&r);
  }
  // Runs before polling, so a new press of the same button in this pump comes after its old
  // release and isn't undone by it.
  for (const Release& r : deferred_) {
    if (r.kind == 0)
      Input::SetMouseButton(r.code, false);
    else
      Input::SetKey(static_cast<KeyCode>(r.code), false);
  }
  deferred_.clear();
  std::vector<Release> pressed;  // went down in this pump
  // Tells whether this button or key was pressed earlier in the same pump. Kind is compared as
  // well, because a mouse button and a key can share a code.
  auto wentDown = [&](int kind, int code) {
    return std::any_of(pressed.begin(), pressed.end(), [&](const Release& r) { return r.kind == kind && r.code == code; });
  };
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    // Read again for each event, as a resize handled earlier in this loop changes the height used
    // for flipping y.
    const float height = static_cast<float>(target_.Height());  // a resize may come first
    switch (e.type) {
      case SDL_QUIT:
        Application::Quit();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          Screen::SetSize(e.window.data1, e.window.data2);
          target_.Resize(e.window.data1, e.window.data2);
        }
        break;
      case SDL_MOUSEMOTION:
        // SDL also reports fingers as a made-up mouse; skipping it keeps a touch from counting
        // twice.
        if (e.motion.which != SDL_TOUCH_MOUSEID) {
          // With a window 720 high, an SDL y of 100 becomes 620.
          Input::SetMousePosition({static_cast<float>(e.motion.x), height - static_cast<float>(e.motion.y)});
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;  // fingers come as touches
        const int b = ToButton(e.button.button);
        if (b < 0) break;
        // The position goes in before the button, so a click is seen where it happened even if no
        // motion event came first.
        Input::SetMousePosition({static_cast<float>(e.button.x), height - static_cast<float>(e.button.y)});
        if (e.type == SDL_MOUSEBUTTONDOWN) {
          Input::SetMouseButton(b, true);
          pressed.push_back({0, b});
        } else if (wentDown(0, b)) {
          // Press and release in one pump: the button stays down for this frame, and the next
          // Pump() lets it go. A release whose press came in an earlier pump is applied at once
          // below.
          deferred_.push_back({0, b});
        } else {
          Input::SetMouseButton(b, false);
        }
        break;
      }
      case SDL_MOUSEWHEEL:
        Input::AddMouseScroll({e.wheel.preciseX, e.wheel.preciseY});
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // Finger positions are fractions of the window.
        const Vector2 p{e.tfinger.x * static_cast<float>(target_.Width()), height - e.tfinger.y * height};
        Input::SetTouch(static_cast<int>(e.tfinger.fingerId), p, e.type != SDL_FINGERUP);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const KeyCode k = ToKey(e.key.keysym.sym);
        // Auto-repeat sends further key-down events for a held key; only the first one is a press.
        if (k == KeyCode::None || e.key.repeat) break;
        if (e.type == SDL_KEYDOWN) {
          Input::SetKey(k, true);
          pressed.push_back({1, static_cast<int>(k)});
        } else if (wentDown(1, static_cast<int>(k))) {
          deferred_.push_back({1, static_cast<int>(k)});
        } else {
          Input::SetKey(k, false);
        }
        break;
      }
      case SDL_TEXTINPUT:
        Input::AddInputString(e.text.text);
        Input::SetCompositionString("");  // typed text commits what was composed
        break;
      case SDL_TEXTEDITING:
        // The input method's cursor counts characters.
        Input::SetCompositionString(e.edit.text, e.edit.start);
        break;
      case SDL_TEXTEDITING_EXT:
        Input::SetCompositionString(e.editExt.text ? e.editExt.text : "", e.editExt.start);
        // SDL allocates the text of the extended event and leaves freeing it to the receiver,
        // unlike the fixed buffer inside SDL_TEXTEDITING.
        SDL_free(e.editExt.text);
        break;
      default:
        break;
    }
  }
}

}  // namespace engine::render
