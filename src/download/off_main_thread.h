#pragma once
// Disk work too long for one frame (flushing or joining a large file) runs on the shared thread
// pool while the routine that needs it waits frame by frame; the frame loop keeps its pace.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/files.h"
#include "engine/core/thread_pool.h"
#include "engine/scene/routine.h"
#include "http/body_digest.h"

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

// What flushing a finished body and reading it through against its announced digests found.
struct FlushedBody {
  std::string error;     // the flush or the read failed
  std::string mismatch;  // the body is not the one announced
};

// Both take longer than a frame for a large body, so they run on the pool.
[[nodiscard]] inline engine::Wait WaitFlushAndCheck(std::shared_ptr<engine::AtomicFileWriter> writer,
                                                    BodyDigest digest, std::shared_ptr<FlushedBody> out) {
  auto owned = std::make_shared<BodyDigest>(std::move(digest));
  return WaitOffMainThread([writer = std::move(writer), owned, out = std::move(out)] {
    try {
      writer->Finish();
      out->mismatch = owned->CheckFile(writer->TemporaryPath());
    } catch (const std::exception& e) {
      out->error = e.what();
    }
  });
}

}  // namespace Vesperin
