#pragma once
// An operation that completes later (an HTTP request, an asynchronous bundle open...). Routines
// wait on it; its completion is observed on the main thread, inside the frame loop.

#include <functional>
#include <memory>

namespace engine {

class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  // Main thread: true once the result is available to main-thread code.
  [[nodiscard]] virtual bool IsDone() const = 0;
  // 0 to 1.
  [[nodiscard]] virtual float Progress() const { return IsDone() ? 1.0f : 0.0f; }
};

// A ready-made operation finished by calling Complete() on the main thread.
class ManualOperation : public AsyncOperation {
 public:
  [[nodiscard]] bool IsDone() const override { return done_; }
  [[nodiscard]] float Progress() const override { return done_ ? 1.0f : progress_; }
  void SetProgress(float p) { progress_ = p; }
  void Complete() { done_ = true; }

 private:
  bool done_ = false;
  float progress_ = 0.0f;
};

}  // namespace engine
