#pragma once
// Named points between the steps of a multi-step write (a preference save, a pack install) where
// a test can stop the process as a crash or a kill would, and then check what the files on disk
// say. Without a hook a point costs one relaxed atomic load.

#include <string_view>

namespace engine {

using CrashHook = void (*)(std::string_view point);

// Tests only: `hook` is called at every point reached from now on (nullptr removes it).
void SetCrashHook(CrashHook hook) noexcept;

// Marks the point `point` of the step sequence running now.
void CrashPoint(std::string_view point);

}  // namespace engine
