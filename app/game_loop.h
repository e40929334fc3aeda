#pragma once
// The real-time loop of `vesperin run`: steps the engine until the game quits, a frame or time
// limit is reached, a stop is asked for (signals) or the start-up step has failed. Limits and
// stops never cut a frame short: they request the engine's quit before the next frame, so that
// frame still runs whole and ends with the quit hooks (OnQuit, the quit notification), exactly as
// when the game quits itself. A frame limit of N therefore runs exactly N frames. With no frame
// cap (a target frame rate of 0 or less) the loop sleeps up to 1 ms after a frame while nothing
// is queued for the main thread, and wakes the moment something is. Time is read from
// engine::Clock, so tests drive the loop on a manual clock.

#include <cstdint>
#include <functional>
#include <optional>

#include "engine/scene/engine.h"

namespace app {

struct LoopLimits {
  std::optional<int64_t> frames;
  std::optional<double> seconds;
};

// ScriptError: --exit-on-error saw an error line; Restart: a watched file changed.
enum class LoopEnd { Quit, FrameLimit, TimeLimit, Stopped, StartupFailed, ScriptError, Restart };

struct LoopResult {
  LoopEnd end = LoopEnd::Quit;
  int64_t frames = 0;  // frames stepped by this loop
};

struct LoopHooks {
  // Polled before every frame; true requests a quit (signal handlers set it).
  std::function<bool()> stopRequested;
  // Polled before every frame; a value requests a quit for that reason.
  std::function<std::optional<LoopEnd>()> endRequested;
  // Polled after every frame; true ends the run as a failed start-up.
  std::function<bool()> startupFailed;
  // Called before every frame (tests advance a manual clock here).
  std::function<void()> beforeFrame;
};

LoopResult RunLoop(engine::Engine& engine, const LoopLimits& limits, const LoopHooks& hooks = {});

}  // namespace app
