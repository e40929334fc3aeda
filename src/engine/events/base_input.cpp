/*
 * Keeps hand-set input consistent from frame to frame: the finger helpers edit the touch list, and
 * NextFrame then retires whatever held for one frame only.
 */
#include "engine/events/base_input.h"

#include <algorithm>

namespace engine::events {

Touch* SyntheticInput::Find(int fingerId) {
  for (auto& t : touches) {
    if (t.fingerId == fingerId) return &t;
  }
  return nullptr;
}

void SyntheticInput::TouchDown(int fingerId, Vector2 position) {
  // Reusing an entry with the same id keeps one touch per finger.
  Touch* t = Find(fingerId);
  if (!t) t = &touches.emplace_back();
  *t = Touch{fingerId, position, {}, TouchPhase::Began};
}

void SyntheticInput::TouchMove(int fingerId, Vector2 position) {
  Touch* t = Find(fingerId);
  if (!t) return;
  t->deltaPosition = position - t->position;
  t->position = position;
  // A finger pressed and moved within one frame still reports Began, so the press isn't lost.
  if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
}

void SyntheticInput::TouchUp(int fingerId) {
  if (Touch* t = Find(fingerId)) {
    t->deltaPosition = {};
    t->phase = TouchPhase::Ended;
  }
}

void SyntheticInput::NextFrame() {
  for (int b = 0; b < 3; ++b) previous_[b] = buttons[b];
  // Ended touches must go before the loop below, which would turn them Stationary and leave lifted
  // fingers down.
  touches.erase(std::remove_if(touches.begin(), touches.end(),
                               [](const Touch& t) {
                                 return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
                               }),
                touches.end());
  for (auto& t : touches) {
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = {};
  }
  scrollDelta = {};
  keysDown.clear();
  text.clear();
}

}  // namespace engine::events
