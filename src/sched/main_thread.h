#pragma once
// The main-thread dispatcher: any thread hands work to the main thread through three queues,
// drained every frame, after every frame's updates and every physics step. Each queue has its
// own lock, held only to append or to move the whole batch out; a producer clears the queue's
// empty flag under the lock, and the consumer tests the flag without the lock first, so a frame
// with nothing queued costs one atomic read per queue. Batches run outside the lock, in queue
// order; an action queued while a batch runs waits for the next drain. Named tick actions run
// every frame before the update queue. One hidden component on a scene object that survives
// scene loads does the draining.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/scene/behaviour.h"
#include "engine/scene/routine.h"

namespace Vesperin {

using Action = std::function<void()>;

struct TickAction {
  std::string name;
  Action action;
};

// Kept for scripts that name it; no operation takes it.
enum class AsyncPostType : int { Post = 0 };

class MainThread final : public engine::Behaviour {
 public:
  MainThread();
  ~MainThread() override;

  // Creates the dispatcher's scene object "MainThreadExecuter" and component, once, in play
  // mode only. With `visible` false the object is hidden and never saved.
  static void initMainThread(bool visible);

  // Any thread. A missing action is an argument error for "action".
  static void executeInUpdate(Action action);
  static void executeInLateUpdate(Action action);
  static void executeInFixedUpdate(Action action);
  // Any thread: starts the routine on the dispatcher at the next frame; dropped without one.
  // The factory runs on the main thread, so the routine's frame is made there.
  static void executeRoutine(std::function<engine::Routine()> routine);
  // Main thread: calls `action` after `deley` seconds of game time (never synchronously).
  static void executeDelayInUpdate(double deley, Action action);
  static engine::Routine delayRun(double delay, Action action);
  // Runs on a worker of the process thread pool; nothing is reported back.
  static void executeAsync(Action action);

  // Main thread only.
  static void AddTick(std::string name, Action action);
  static void RemoveTick(const std::string& name);
  static void ClearTicks();

  [[nodiscard]] static MainThread* Instance();

  // Read-only views of the dispatcher's state, for scripts and diagnostics.
  enum class QueueKind { Update, LateUpdate, FixedUpdate };
  // Actions waiting in a queue (counted under its lock) and its empty flag as the consumer sees it.
  [[nodiscard]] static size_t Pending(QueueKind which);
  [[nodiscard]] static bool MarkedEmpty(QueueKind which);
  [[nodiscard]] static std::vector<TickAction> TickActions();
  // Actions of the batch this component is running from a queue (empty between drains).
  [[nodiscard]] size_t CopiedCount(QueueKind which) const;

  void OnCreate() override;
  void OnDisable() override;
  void OnUpdate() override;
  void OnLateUpdate() override;
  void OnFixedUpdate() override;

 private:
  // The flag sits on its own cache line: the consumer reads it every frame, producers write it
  // only when it flips, so a busy queue does not bounce the line between threads.
  struct Queue {
    std::mutex lock;
    std::vector<Action> actions;
    alignas(64) std::atomic<bool> empty{true};
  };
  static Queue& UpdateQueue();
  static Queue& LateUpdateQueue();
  static Queue& FixedUpdateQueue();
  static Queue& QueueOf(QueueKind which);
  static void Enqueue(Queue& q, Action&& action);
  static void Drain(Queue& q, std::vector<Action>& copy);

  std::vector<Action> actionCopiedQueueUpdateFunc;
  std::vector<Action> actionCopiedQueueLateUpdateFunc;
  std::vector<Action> actionCopiedQueueFixedUpdateFunc;
  std::vector<Action> tickSnapshot_;
};

}  // namespace Vesperin
