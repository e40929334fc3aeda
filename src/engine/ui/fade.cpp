#include "engine/ui/fade.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/engine.h"

namespace engine::ui {

Routine Fade(float duration, std::function<bool(float)> step) {
  if (!(duration > 0) || !std::isfinite(duration)) {
    step(1);
    co_return;
  }
  double elapsed = 0;
  while (elapsed < duration) {
    co_await WaitFrame();
    elapsed += Time::UnscaledDeltaTime();
    if (!step(static_cast<float>(std::min(1.0, elapsed / duration)))) co_return;
  }
}

}  // namespace engine::ui
