/*
 * Keeps one process-wide hook pointer and calls the hook, if set, on the thread that reaches a
 * point.
 */
#include "engine/core/crash_point.h"

#include <atomic>

namespace engine {

namespace {
std::atomic<CrashHook> gHook{nullptr};
}  // namespace

void SetCrashHook(CrashHook hook) noexcept { gHook.store(hook, std::memory_order_relaxed); }

void CrashPoint(std::string_view point) {
  if (CrashHook hook = gHook.load(std::memory_order_relaxed)) hook(point);
}

}  // namespace engine
