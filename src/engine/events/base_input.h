#pragma once
// Where an input module reads pointers, keys and text. The default reads engine::Input: the
// mouse, the wheel, keys, typed text, and fingers once a touch device has reported one (until
// then engine::Input lets the left button stand in as finger 0; the module reads the mouse
// itself instead, so the pointer also hovers). Tests hand the module a SyntheticInput, or a
// subclass of their own.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/math/vector.h"
#include "engine/scene/input.h"

namespace engine::events {

using engine::Touch;
using engine::TouchPhase;

class BaseInput {
 public:
  virtual ~BaseInput() = default;

  [[nodiscard]] virtual bool MousePresent() const { return true; }
  [[nodiscard]] virtual Vector2 MousePosition() const { return Input::MousePosition(); }
  [[nodiscard]] virtual Vector2 MouseScrollDelta() const { return Input::MouseScrollDelta(); }
  [[nodiscard]] virtual bool GetMouseButtonDown(int button) const { return Input::GetMouseButtonDown(button); }
  [[nodiscard]] virtual bool GetMouseButtonUp(int button) const { return Input::GetMouseButtonUp(button); }
  [[nodiscard]] virtual bool GetMouseButton(int button) const { return Input::GetMouseButton(button); }
  [[nodiscard]] virtual int TouchCount() const { return Input::TouchDeviceSeen() ? Input::TouchCount() : 0; }
  [[nodiscard]] virtual Touch GetTouch(int index) const { return Input::GetTouch(index); }
  [[nodiscard]] virtual bool GetKeyDown(KeyCode key) const { return Input::GetKeyDown(key); }
  // Held now (modifiers, keys that repeat).
  [[nodiscard]] virtual bool GetKey(KeyCode key) const { return Input::GetKey(key); }
  // Text typed since the previous frame (UTF-8).
  [[nodiscard]] virtual std::string InputString() const { return Input::InputString(); }
  // What an input method is composing now (UTF-8, empty when nothing).
  [[nodiscard]] virtual std::string CompositionString() const { return Input::CompositionString(); }
  // Where the input method's cursor stands in it (code points; -1: at its end).
  [[nodiscard]] virtual int CompositionCursor() const { return Input::CompositionCursor(); }
};

// Input set by hand, frame by frame: the test (or a window layer) sets the state before a frame,
// and `Began`/`Ended` phases and button edges hold for that one frame only when the caller
// advances them with NextFrame() after the frame ran.
class SyntheticInput : public BaseInput {
 public:
  Vector2 mousePosition;
  Vector2 scrollDelta;
  bool mousePresent = true;
  bool buttons[3] = {false, false, false};
  std::vector<Touch> touches;
  std::vector<KeyCode> keysDown;  // went down this frame
  std::vector<KeyCode> keysHeld;  // held from frame to frame (a modifier), until taken out
  std::string text;               // typed this frame
  std::string compositionString;  // kept from frame to frame, as an input method holds it
  int compositionCursor = -1;

  [[nodiscard]] bool MousePresent() const override { return mousePresent; }
  [[nodiscard]] Vector2 MousePosition() const override { return mousePosition; }
  [[nodiscard]] Vector2 MouseScrollDelta() const override { return scrollDelta; }
  [[nodiscard]] bool GetMouseButtonDown(int b) const override { return Valid(b) && buttons[b] && !previous_[b]; }
  [[nodiscard]] bool GetMouseButtonUp(int b) const override { return Valid(b) && !buttons[b] && previous_[b]; }
  [[nodiscard]] bool GetMouseButton(int b) const override { return Valid(b) && buttons[b]; }
  [[nodiscard]] int TouchCount() const override { return static_cast<int>(touches.size()); }
  [[nodiscard]] Touch GetTouch(int i) const override {
    return i >= 0 && i < TouchCount() ? touches[static_cast<size_t>(i)] : Touch{};
  }
  [[nodiscard]] bool GetKeyDown(KeyCode key) const override { return Has(keysDown, key); }
  [[nodiscard]] bool GetKey(KeyCode key) const override { return Has(keysDown, key) || Has(keysHeld, key); }
  [[nodiscard]] std::string InputString() const override { return text; }
  [[nodiscard]] std::string CompositionString() const override { return compositionString; }
  [[nodiscard]] int CompositionCursor() const override { return compositionCursor; }

  // Ends the frame's edges: buttons remember their state, ended touches go, began ones become
  // stationary, the scroll, keys and text are cleared.
  void NextFrame();

  // Finger helpers: a press, a move to a new position, a release (phases for this frame).
  void TouchDown(int fingerId, Vector2 position);
  void TouchMove(int fingerId, Vector2 position);
  void TouchUp(int fingerId);

 private:
  Touch* Find(int fingerId);
  static bool Valid(int b) { return b >= 0 && b < 3; }
  static bool Has(const std::vector<KeyCode>& keys, KeyCode key) {
    for (KeyCode k : keys) {
      if (k == key) return true;
    }
    return false;
  }
  bool previous_[3] = {false, false, false};
};

}  // namespace engine::events
