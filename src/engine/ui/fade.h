#pragma once
// Fades of the UI (state tints, check marks, a dropdown's list): a step called once a frame, from
// the frame after the start on, with the share of `duration` seconds of unscaled time passed,
// ending with 1 (at once for a duration that is not a positive finite number). A step that returns false ends the fade early (its target is gone). Started on
// the behaviour that owns the fade, so it stops when that behaviour is disabled.

#include <functional>

#include "engine/scene/routine.h"

namespace engine::ui {

[[nodiscard]] Routine Fade(float duration, std::function<bool(float)> step);

}  // namespace engine::ui
