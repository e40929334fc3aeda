#include "engine/render/window_input.h"

#include <SDL.h>

#include <algorithm>

#include "engine/render/render_target.h"
#include "engine/scene/application.h"
#include "engine/scene/input.h"
#include "engine/scene/screen.h"

namespace engine::render {
namespace {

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
    default:
      // Printable keys and the control characters share their ASCII codes.
      return sym > 0 && sym < 128 ? static_cast<KeyCode>(sym) : KeyCode::None;
  }
}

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

void WindowInput::Pump() {
  for (const Release& r : deferred_) {
    if (r.kind == 0)
      Input::SetMouseButton(r.code, false);
    else
      Input::SetKey(static_cast<KeyCode>(r.code), false);
  }
  deferred_.clear();
  std::vector<Release> pressed;  // went down in this pump
  auto wentDown = [&](int kind, int code) {
    return std::any_of(pressed.begin(), pressed.end(), [&](const Release& r) { return r.kind == kind && r.code == code; });
  };
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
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
        if (e.motion.which != SDL_TOUCH_MOUSEID) {
          Input::SetMousePosition({static_cast<float>(e.motion.x), height - static_cast<float>(e.motion.y)});
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;  // fingers come as touches
        const int b = ToButton(e.button.button);
        if (b < 0) break;
        Input::SetMousePosition({static_cast<float>(e.button.x), height - static_cast<float>(e.button.y)});
        if (e.type == SDL_MOUSEBUTTONDOWN) {
          Input::SetMouseButton(b, true);
          pressed.push_back({0, b});
        } else if (wentDown(0, b)) {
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
        break;
      default:
        break;
    }
  }
}

}  // namespace engine::render
