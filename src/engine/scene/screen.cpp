/*
 * Keeps the screen size in two separate relaxed atomics, so a reader on another thread may briefly
 * pair a new width with the old height.
 */
#include "engine/scene/screen.h"

#include <algorithm>
#include <atomic>

namespace engine {

namespace {
std::atomic<int> gWidth{1080}, gHeight{1920};
}  // namespace

int Screen::Width() { return gWidth.load(std::memory_order_relaxed); }
int Screen::Height() { return gHeight.load(std::memory_order_relaxed); }
void Screen::SetSize(int width, int height) {
  gWidth.store(std::max(1, width), std::memory_order_relaxed);
  gHeight.store(std::max(1, height), std::memory_order_relaxed);
}

}  // namespace engine
