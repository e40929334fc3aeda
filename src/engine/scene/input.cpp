/*
 * Keeps all input state in a single static State and serves it through static methods. The setters
 * write pending next fields; BeginFrame, registered as a frame service, copies those into the
 * current fields and shifts the old key and button states back by one frame. The down and up
 * queries then compare the current bits with the previous ones. Touches are rebuilt each frame
 * from the reported fingers or from the mouse. No lock is taken, so setters, getters and
 * BeginFrame have to run on one thread.
 */
#include "engine/scene/input.h"

#include <algorithm>
#include <bitset>
#include <map>
#include <vector>

#include "engine/scene/engine.h"

namespace engine {

namespace {

constexpr size_t kKeys = 512;
constexpr int kButtons = 3;

struct Finger {
  Vector2 position;
  bool down = false;
};

// The next fields collect reports between frames, while the others hold what the getters see.
// compositionPos and touchDevice have no pending copy: a setter changes them at once.
struct State {
  std::bitset<kKeys> next, now, before;
  std::bitset<kButtons> nextButtons, buttons, buttonsBefore;
  Vector2 nextMouse, mouse;
  Vector2 nextScroll, scroll;
  std::string nextText, text;
  std::string nextComposition, composition;
  int nextCompositionCursor = -1, compositionCursor = -1;
  Vector2 compositionPos;
  std::map<int, Finger> nextFingers;  // as reported; lifted fingers stay until the next frame
  std::vector<Touch> touches;         // this frame's
  bool touchDevice = false;
};

State& S() {
  static State s;
  return s;
}

// Slot 0 (KeyCode::None) also stands for codes out of range; a negative code becomes a huge size_t
// and lands there too. SetKey refuses index 0, so that bit stays clear and such keys read as up.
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

void Input::AddMouseScroll(Vector2 delta) { S().nextScroll += delta; }
void Input::SetTouch(int fingerId, Vector2 position, bool down) {
  State& s = S();
  s.touchDevice = true;
  Finger& f = s.nextFingers[fingerId];
  f.position = position;
  f.down = down;
}
void Input::AddInputString(std::string_view text) { S().nextText.append(text); }
void Input::SetCompositionString(std::string_view text, int cursor) {
  S().nextComposition = std::string(text);
  S().nextCompositionCursor = cursor;
}
void Input::SetCompositionCursorPos(Vector2 position) { S().compositionPos = position; }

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

Vector2 Input::MouseScrollDelta() { return S().scroll; }
int Input::TouchCount() { return static_cast<int>(S().touches.size()); }
Touch Input::GetTouch(int index) {
  const auto& t = S().touches;
  return index >= 0 && static_cast<size_t>(index) < t.size() ? t[static_cast<size_t>(index)] : Touch{};
}
bool Input::TouchDeviceSeen() { return S().touchDevice; }
const std::string& Input::InputString() { return S().text; }
const std::string& Input::CompositionString() { return S().composition; }
int Input::CompositionCursor() { return S().compositionCursor; }
Vector2 Input::CompositionCursorPos() { return S().compositionPos; }

namespace {

// This frame's phase of a finger from its last frame's touch (none: it was not down).
void Advance(std::vector<Touch>& out, const Touch* last, int id, Vector2 position, bool down) {
  // An Ended touch from last frame counts as not down, so a lift is reported once and a new press
  // starts with Began. Down at (10,10), then at (14,10), then lifted there gives Began, Moved with
  // delta (4,0), Ended, then no touch.
  const bool wasDown = last && last->phase != TouchPhase::Ended && last->phase != TouchPhase::Canceled;
  if (!down && !wasDown) return;
  Touch t;
  t.fingerId = id;
  t.position = position;
  t.deltaPosition = wasDown ? position - last->position : Vector2{};
  if (!down)
    t.phase = TouchPhase::Ended;
  else if (!wasDown)
    t.phase = TouchPhase::Began;
  else
    t.phase = t.deltaPosition == Vector2{} ? TouchPhase::Stationary : TouchPhase::Moved;
  out.push_back(t);
}

}  // namespace

void Input::BeginFrame() {
  (void)kInputService;
  State& s = S();
  // The old state has to be saved before now is overwritten, or no key edge could be found.
  s.before = s.now;
  s.now = s.next;
  s.buttonsBefore = s.buttons;
  s.buttons = s.nextButtons;
  s.mouse = s.nextMouse;
  s.scroll = s.nextScroll;
  s.nextScroll = {};
  s.text = std::move(s.nextText);
  // A moved-from string holds an unspecified value, so it is emptied before more text is appended.
  s.nextText.clear();
  // Unlike typed text and scroll, a composition stays in force until another report replaces it,
  // so it is copied and not cleared.
  s.composition = s.nextComposition;
  s.compositionCursor = s.nextCompositionCursor;

  // Built apart from s.touches because lastOf returns pointers into last frame's list, which must
  // stay unchanged until every finger has been advanced.
  std::vector<Touch> touches;
  auto lastOf = [&](int id) -> const Touch* {
    auto it = std::find_if(s.touches.begin(), s.touches.end(), [id](const Touch& t) { return t.fingerId == id; });
    return it == s.touches.end() ? nullptr : &*it;
  };
  if (s.touchDevice) {
    for (auto it = s.nextFingers.begin(); it != s.nextFingers.end();) {
      Advance(touches, lastOf(it->first), it->first, it->second.position, it->second.down);
      // A lifted finger is dropped once Advance has seen the lift; erase returns the following
      // iterator, which keeps the walk valid.
      it = it->second.down ? std::next(it) : s.nextFingers.erase(it);
    }
  } else {
    Advance(touches, lastOf(0), 0, s.mouse, s.buttons[0]);
  }
  s.touches = std::move(touches);
}

void Input::Reset() { S() = State{}; }

}  // namespace engine
