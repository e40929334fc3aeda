#include "engine/ui/fade.h"

#include <cmath>

#include "engine/scene/engine.h"

namespace engine::ui {

Routine Fade(float duration, std::function<bool(float)> step) {
  if (!(duration > 0) || !std::isfinite(duration)) {
    step(1);
    co_return;
  }
  double elapsed = 0;
  for (;;) {
    co_await WaitFrame();
    elapsed += Time::UnscaledDeltaTime();
    // Within a microsecond of the end is the end, so frames that add up to the duration land on it.
    const bool done = elapsed >= duration - 1e-6;
    if (!step(done ? 1.0f : static_cast<float>(elapsed / duration)) || done) co_return;
  }
}

}  // namespace engine::ui
