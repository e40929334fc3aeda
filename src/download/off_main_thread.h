#pragma once
// Disk work too long for one frame (flushing or joining a large file) runs on the shared thread
// pool while the routine that needs it waits frame by frame; the frame loop keeps its pace.

#include <atomic>
#include <functional>
#include <memory>

#include "engine/core/thread_pool.h"
#include "engine/scene/routine.h"

namespace Vesperin {

// Starts `work` on the pool; the wait ends in the first frame after it returned. `work` must not
// throw and must own (or share) everything it touches: a stopped routine does not stop it.
[[nodiscard]] inline engine::Wait WaitOffMainThread(std::function<void()> work) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  engine::ThreadPool::Shared().Submit([work = std::move(work), done] {
    work();
    done->store(true, std::memory_order_release);
  });
  return engine::WaitUntil([done] { return done->load(std::memory_order_acquire); });
}

}  // namespace Vesperin
