#include "game_loop.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/scene/application.h"

namespace app {

namespace {
// The longest sleep after a frame with no frame cap: idle frames run at most 1000 times a second.
constexpr double kIdleFrameSeconds = 0.001;
}  // namespace

LoopResult RunLoop(engine::Engine& engine, const LoopLimits& limits, const LoopHooks& hooks) {
  LoopResult result;
  std::optional<LoopEnd> reason;  // set when this loop asked for the quit
  const double start = engine::Clock::Current().Now();
  int framesAfterRequest = 0;

  auto request = [&](LoopEnd why) {
    if (reason) return;
    if (engine::Application::IsQuitRequested()) return;  // the game asked first
    reason = why;
    engine::Application::Quit();
  };

  while (true) {
    if (hooks.beforeFrame) hooks.beforeFrame();
    if (hooks.stopRequested && hooks.stopRequested()) request(LoopEnd::Stopped);
    if (hooks.endRequested) {
      if (auto why = hooks.endRequested()) request(*why);
    }
    if (limits.frames && result.frames + 1 >= *limits.frames) request(LoopEnd::FrameLimit);
    if (limits.seconds && engine::Clock::Current().Now() - start >= *limits.seconds) request(LoopEnd::TimeLimit);

    const bool more = engine.Step();
    ++result.frames;
    if (hooks.startupFailed && hooks.startupFailed() && reason != LoopEnd::StartupFailed) {
      reason = LoopEnd::StartupFailed;
      if (more) engine::Application::Quit();
    }
    if (!more) break;
    // A quit cleared again by the game must not keep a limited run going for ever.
    if (reason && ++framesAfterRequest > 2) {
      engine::Log::Warning("the quit request was withdrawn; stopping the loop");
      break;
    }
    // With no frame cap, a frame that leaves nothing queued is followed by a short sleep instead
    // of a spin; work queued for the main thread starts the next frame at once.
    if (!engine.IsUncapped() && engine::Application::TargetFrameRate() <= 0) engine.WaitForWork(kIdleFrameSeconds);
  }
  result.end = reason.value_or(LoopEnd::Quit);
  return result;
}

}  // namespace app
