#pragma once
// The process-wide thread pool: a fixed set of workers over one FIFO queue. Tasks must not touch
// engine objects or the script environment; they hand results back to the main thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class ThreadPool {
 public:
  explicit ThreadPool(size_t threads);
  ~ThreadPool();  // finishes queued tasks, then joins
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void Submit(std::function<void()> task);
  // Blocks until the queue is empty and no task runs (tests and shutdown).
  void WaitIdle();
  [[nodiscard]] size_t Size() const noexcept { return workers_.size(); }

  // The shared pool, sized to the machine (at least 2 workers).
  static ThreadPool& Shared();

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace engine
