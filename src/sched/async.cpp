/*
 * Runs callbacks one at a time, each handed the last error, a continuation and the previous step's
 * values, until the list is empty and the completion handler gets the result.
 */
#include "sched/async.h"

#include <utility>

namespace Vesperin {

std::shared_ptr<Async::Context> Async::Run(std::vector<Callback> actions) {
  auto ctx = std::make_shared<Context>();
  ctx->callbacks = std::move(actions);
  return ctx;
}

void Async::Context::Begin() {
  if (isStart) return;
  isStart = true;
  Next();
}

void Async::Context::OnComplete(NextCallback cb) {
  onComplete = std::move(cb);
  // On a started chain the handler is only stored, for a later Next to find.
  if (isStart) return;
  isStart = true;
  Next();
}

Async::NextCallback Async::Context::MakeNext() {
  // Owning the context keeps a chain alive while a step holds its continuation.
  return [self = shared_from_this()](script::Value err, Args args) {
    if (!err.IsNil()) {
      self->lastErr = std::move(err);
      // With no steps left, Next goes straight to the completion handler.
      self->callbacks.clear();
    }
    self->Next(std::move(args));
  };
}

void Async::Context::Next(std::optional<Args> args) {
  Args values = args ? std::move(*args) : Args{};
  // Steps and handlers may drop the last outside reference to this context.
  auto keep = weak_from_this().lock();
  if (!callbacks.empty()) {
    Callback step = std::move(callbacks.front());
    // Removed before the call, because a step may invoke its continuation at once and re-enter
    // Next.
    callbacks.erase(callbacks.begin());
    if (!step) {
      Next(std::move(values));
      return;
    }
    step(lastErr, MakeNext(), std::move(values));
    return;
  }
  if (onComplete) {
    NextCallback done = onComplete;  // the handler may replace itself
    done(lastErr, std::move(values));
  }
}

}  // namespace Vesperin
