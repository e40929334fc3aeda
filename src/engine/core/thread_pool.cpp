/*
 * Runs submitted tasks on worker threads that share one queue under a single mutex. Submit wakes a
 * worker, which pops the oldest task and runs it unlocked, so a task may itself submit more.
 */
#include "engine/core/thread_pool.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/core/log.h"

namespace engine {

ThreadPool::ThreadPool(size_t threads) {
  workers_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

void ThreadPool::Submit(std::function<void()> task) {
  if (!task) return;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ThreadPool::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void ThreadPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping and drained
    auto task = std::move(queue_.front());
    queue_.pop_front();
    // Counted before the lock is released, so WaitIdle can't take an empty queue for idle while
    // the popped task runs.
    ++running_;
    lock.unlock();
    // An exception escaping a thread's function would terminate the process.
    try {
      task();
    } catch (const std::exception& e) {
      Log::Error(std::string("thread pool task failed: ") + e.what());
    } catch (...) {
      Log::Error("thread pool task failed");
    }
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_.notify_all();
  }
}

// hardware_concurrency may return 0 when the count is unknown; max then gives 2.
ThreadPool& ThreadPool::Shared() {
  // Never destroyed: tasks may still be queued while static objects go away.
  static ThreadPool* pool = new ThreadPool(std::max<size_t>(2, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace engine
