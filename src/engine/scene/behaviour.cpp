/*
 * Switches behaviours on and off and steps their coroutines. Each started routine has a
 * RoutineState, and a nested routine or a Wait records there which coroutine to resume next and
 * under what condition. Due() tests that condition and Resume() advances the routine by one step.
 * Behaviour keeps its states in routines_, so it can stop them singly or together.
 */
#include "engine/scene/behaviour.h"

#include "engine/core/log.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"

namespace engine {

// ---------------------------------------------------------------- Behaviour

void Behaviour::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  SceneObject* so = GetSceneObject();
  // The new flag is kept even without an object or while dying; only the engine call is skipped.
  if (!so || dying_) return;
  Engine& e = so->GetEngine();
  if (enabled) {
    if (created_ && so->IsActiveInHierarchy() && !so->IsBeingDestroyed()) e.Enter(*this);
  } else {
    e.Leave(*this);
  }
}

bool Behaviour::IsActiveAndEnabled() const noexcept {
  SceneObject* so = GetSceneObject();
  return enabled_ && !dying_ && !IsDestroyed() && so && so->IsActiveInHierarchy() && !so->IsBeingDestroyed();
}

RoutineHandle Behaviour::StartRoutine(Routine routine) {
  if (!routine.Valid() || routine.Done()) return {};
  if (!IsActiveAndEnabled()) {
    Log::Error("Routine cannot be started on \"" + GetName() + "\": the behaviour is not active and enabled");
    return {};
  }
  return GetSceneObject()->GetEngine().StartRoutine(*this, std::move(routine));
}

void Behaviour::StopRoutine(const RoutineHandle& handle) {
  auto state = handle.state_.lock();
  // A handle to another behaviour's routine is ignored.
  if (!state || state->owner != this) return;
  state->Stop();
  std::erase(routines_, state);
}

void Behaviour::StopAllRoutines() {
  // The list is emptied first because destroying a coroutine frame runs its locals' destructors,
  // which may call back into this behaviour.
  auto list = std::move(routines_);
  routines_.clear();
  for (auto& r : list) r->Stop();
}

size_t Behaviour::RunningRoutineCount() const {
  size_t n = 0;
  for (auto& r : routines_) n += r->finished ? 0 : 1;
  return n;
}

// ---------------------------------------------------------------- Routine

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
  auto& p = h.promise();
  if (p.parent) {
    // Control goes straight back to the awaiting parent within the same step, so the state must
    // name the parent before it runs on.
    if (p.state) p.state->current = p.parent;
    return p.parent;
  }
  return std::noop_coroutine();
}

std::coroutine_handle<> Routine::await_suspend(Handle parent) noexcept {
  auto& child = handle_.promise();
  child.state = parent.promise().state;
  child.parent = parent;
  // Returning the child's handle starts it at once, without waiting for a frame.
  if (child.state) child.state->current = handle_;
  return handle_;
}

void Routine::await_resume() const {
  // A child's exception continues in its parent and so climbs to the root, where Resume() logs it.
  if (handle_ && handle_.promise().exception) std::rethrow_exception(handle_.promise().exception);
}

void Wait::await_suspend(Routine::Handle h) {
  detail::RoutineState* st = h.promise().state;
  if (!st) return;  // not scheduled: resumed by whoever drives it
  st->current = h;
  st->kind = kind;
  Engine* e = st->engine;
  st->minFrame = e->FrameCount() + 1;
  st->until = nullptr;
  st->operation = nullptr;
  switch (kind) {
    case Kind::Frame: break;
    case Kind::Seconds: st->target = e->time_ + seconds; break;
    case Kind::RealSeconds: st->target = e->unscaledTime_ + seconds; break;
    // Asked for in frame 10 before the end-of-frame phase, this is due in frame 10; asked for
    // during that phase, in frame 11.
    case Kind::EndOfFrame: st->minFrame = e->inEndOfFrame_ ? e->FrameCount() + 1 : e->FrameCount(); break;
    case Kind::Until: st->until = until; break;
    case Kind::Operation: st->operation = operation; break;
  }
}

bool RoutineHandle::IsRunning() const {
  auto s = state_.lock();
  return s && !s->finished;
}

namespace detail {

void RoutineState::Resume() {
  if (finished || !current) return;
  // While this is set, Stop() only leaves a request, since a coroutine that is not suspended must
  // not be destroyed.
  running = true;
  current.resume();
  running = false;
  if (!finished && root.Done()) {
    finished = true;
    if (auto ex = root.handle_.promise().exception) {
      try {
        std::rethrow_exception(ex);
      } catch (const std::exception& e) {
        Log::Exception(e);
      } catch (...) {
        Log::Exception("unknown exception in a routine");
      }
    }
    root.Reset();
  }
  if (stopRequested) {
    stopRequested = false;
    root.Reset();
  }
  if (finished) {
    until = nullptr;
    operation = nullptr;
    current = {};
  }
}

void RoutineState::Stop() {
  if (finished && !running) return;
  finished = true;
  until = nullptr;
  operation = nullptr;
  if (running) {
    stopRequested = true;
    return;
  }
  current = {};
  root.Reset();
}

bool RoutineState::Due() const {
  if (engine->FrameCount() < minFrame) return false;
  switch (kind) {
    case Wait::Kind::Frame:
    case Wait::Kind::EndOfFrame: return true;
    // The tolerance absorbs rounding: ten steps of 0.1 add up to 0.9999999999999999 in double,
    // which still meets a target of 1.
    case Wait::Kind::Seconds: return engine->time_ + 1e-9 >= target;
    case Wait::Kind::RealSeconds: return engine->unscaledTime_ + 1e-9 >= target;
    case Wait::Kind::Until: return !until || until();
    case Wait::Kind::Operation: return !operation || operation->IsDone();
  }
  return true;
}

}  // namespace detail

}  // namespace engine
