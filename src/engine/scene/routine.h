#pragma once
// Frame-stepped routines on C++20 coroutines.
//
// A routine is a coroutine returning engine::Routine. It is started on a behaviour with
// Behaviour::StartRoutine: its first step runs at once, inside that call, up to its first wait.
// The engine keeps one RoutineState per started routine; the state owns the outermost coroutine
// frame and remembers the innermost frame to resume and what it waits for. Awaiting another
// Routine runs it nested: the child starts at once (symmetric transfer), shares the parent's
// state, and hands control back to the parent when it ends, in the same frame. Stopping destroys
// the outermost frame, which destroys every nested frame through the Routine objects they hold,
// so a routine stopped mid-wait leaks nothing.
//
// A wait issued during frame N is first checked in frame N+1 (a zero-second wait therefore never
// resumes in the frame that issued it), except WaitEndOfFrame, which resumes at the end of the
// frame that issued it (or of the next one when issued during the end-of-frame pass itself).
// Exceptions escaping a routine end it and are logged through Log::Exception; an exception thrown
// by a nested routine reaches the awaiting parent first.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "engine/core/async_operation.h"

namespace engine {

class Behaviour;
class Engine;

namespace detail {
struct RoutineState;
}

class [[nodiscard]] Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept;
    void await_resume() const noexcept {}
  };

  struct promise_type {
    detail::RoutineState* state = nullptr;
    std::coroutine_handle<promise_type> parent;
    std::exception_ptr exception;

    Routine get_return_object() noexcept { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() noexcept { exception = std::current_exception(); }
  };

  Routine() = default;
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Reset();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { Reset(); }

  [[nodiscard]] bool Valid() const noexcept { return static_cast<bool>(handle_); }
  [[nodiscard]] bool Done() const noexcept { return !handle_ || handle_.done(); }

  // Awaiting a routine runs it nested and resumes the awaiting one when it ends.
  bool await_ready() const noexcept { return Done(); }
  std::coroutine_handle<> await_suspend(Handle parent) noexcept;
  void await_resume() const;

 private:
  friend struct detail::RoutineState;
  friend class Engine;
  explicit Routine(Handle h) noexcept : handle_(h) {}
  void Reset() noexcept {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// What a routine waits for. Build with the Wait* functions below and co_await the result.
struct Wait {
  enum class Kind { Frame, Seconds, RealSeconds, EndOfFrame, Until, Operation };
  Kind kind = Kind::Frame;
  double seconds = 0;
  std::function<bool()> until;
  std::shared_ptr<AsyncOperation> operation;

  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// Seconds of game time: stretches with the time scale and stops while it is 0.
[[nodiscard]] inline Wait WaitSeconds(double s) { return Wait{Wait::Kind::Seconds, s, {}, {}}; }
// Seconds of unscaled time.
[[nodiscard]] inline Wait WaitRealSeconds(double s) { return Wait{Wait::Kind::RealSeconds, s, {}, {}}; }
// Resumes in the next frame's routine pass.
[[nodiscard]] inline Wait WaitFrame() { return Wait{}; }
[[nodiscard]] inline Wait WaitEndOfFrame() { return Wait{Wait::Kind::EndOfFrame, 0, {}, {}}; }
// Checked once per frame (from the next frame on) until it returns true.
[[nodiscard]] inline Wait WaitUntil(std::function<bool()> pred) {
  return Wait{Wait::Kind::Until, 0, std::move(pred), {}};
}
// Until the operation is done; a null operation counts as done.
[[nodiscard]] inline Wait WaitOperation(std::shared_ptr<AsyncOperation> op) {
  return Wait{Wait::Kind::Operation, 0, {}, std::move(op)};
}

// A weak reference to a started routine; empty when the routine could not be started.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  // True while the routine has not ended and has not been stopped.
  [[nodiscard]] bool IsRunning() const;
  // True when no routine was started through this handle.
  [[nodiscard]] bool IsEmpty() const { return !started_; }

 private:
  friend class Behaviour;
  friend class Engine;
  explicit RoutineHandle(std::weak_ptr<detail::RoutineState> s) : state_(std::move(s)), started_(true) {}
  std::weak_ptr<detail::RoutineState> state_;
  bool started_ = false;
};

namespace detail {

// One started routine, owned by the engine (and listed by its behaviour).
struct RoutineState {
  Routine root;
  Routine::Handle current;  // innermost frame to resume
  Behaviour* owner = nullptr;
  Engine* engine = nullptr;

  Wait::Kind kind = Wait::Kind::Frame;
  double target = 0;
  std::function<bool()> until;
  std::shared_ptr<AsyncOperation> operation;
  int64_t minFrame = 0;

  bool running = false;
  bool finished = false;
  bool stopRequested = false;

  explicit RoutineState(Routine r) : root(std::move(r)), current(root.handle_) {}
  void Resume();
  // Ends the routine; destroys its frames now, or right after its current step when it is running.
  void Stop();
  // True when the wait is over (engine time and frame already advanced).
  bool Due() const;
};

}  // namespace detail

}  // namespace engine
