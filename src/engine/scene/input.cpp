#include "engine/scene/input.h"

#include <bitset>

#include "engine/scene/engine.h"

namespace engine {

namespace {

constexpr size_t kKeys = 512;
constexpr int kButtons = 3;

struct State {
  std::bitset<kKeys> next, now, before;
  std::bitset<kButtons> nextButtons, buttons, buttonsBefore;
  Vector2 nextMouse, mouse;
};

State& S() {
  static State s;
  return s;
}

size_t Index(KeyCode key) {
  const auto i = static_cast<size_t>(key);
  return i < kKeys ? i : 0;
}

bool ValidButton(int b) { return b >= 0 && b < kButtons; }

const uint64_t kInputService = Engine::AddFrameService("engine.input", [] { Input::BeginFrame(); });

}  // namespace

void Input::SetKey(KeyCode key, bool down) {
  if (const size_t i = Index(key)) S().next[i] = down;
}
void Input::SetMousePosition(Vector2 position) { S().nextMouse = position; }
void Input::SetMouseButton(int button, bool down) {
  if (ValidButton(button)) S().nextButtons[static_cast<size_t>(button)] = down;
}

bool Input::GetKey(KeyCode key) { return S().now[Index(key)]; }
bool Input::GetKeyDown(KeyCode key) { return S().now[Index(key)] && !S().before[Index(key)]; }
bool Input::GetKeyUp(KeyCode key) { return !S().now[Index(key)] && S().before[Index(key)]; }
Vector2 Input::MousePosition() { return S().mouse; }
bool Input::GetMouseButton(int b) { return ValidButton(b) && S().buttons[static_cast<size_t>(b)]; }
bool Input::GetMouseButtonDown(int b) {
  return ValidButton(b) && S().buttons[static_cast<size_t>(b)] && !S().buttonsBefore[static_cast<size_t>(b)];
}
bool Input::GetMouseButtonUp(int b) {
  return ValidButton(b) && !S().buttons[static_cast<size_t>(b)] && S().buttonsBefore[static_cast<size_t>(b)];
}

void Input::BeginFrame() {
  (void)kInputService;
  State& s = S();
  s.before = s.now;
  s.now = s.next;
  s.buttonsBefore = s.buttons;
  s.buttons = s.nextButtons;
  s.mouse = s.nextMouse;
}

void Input::Reset() { S() = State{}; }

}  // namespace engine
