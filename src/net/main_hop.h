#pragma once
// Hand-over of script callbacks to the main thread for the network bindings. A Lua function must
// never be called off the main thread; a handler set from Lua on a client whose events come on a
// worker is wrapped so that it runs through the application's looper (the LooperManager that the
// root registered, found when the handler is set), else through the dispatcher. On the main
// thread already, it runs at once.

#include <functional>
#include <tuple>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "sched/looper_manager.h"

namespace net_lua {

// The application's looper: on the root's scene object, or on any root object; may be empty.
engine::Handle<Vesperin::LooperManager> AppLooper();

// Runs `fn` on the main thread: through `looper` when it is alive, else through the dispatcher.
void ToMain(const engine::Handle<Vesperin::LooperManager>& looper, std::function<void()> fn);

// Wraps a callback so every call off the main thread hops to it with copies of its arguments.
template <class... A>
std::function<void(A...)> OnMain(std::function<void(A...)> fn) {
  if (!fn) return {};
  return [fn = std::move(fn), looper = AppLooper()](A... args) {
    if (engine::Log::IsMainThread()) {
      fn(args...);
      return;
    }
    ToMain(looper, [fn, tuple = std::make_tuple(std::decay_t<A>(args)...)] { std::apply(fn, tuple); });
  };
}

}  // namespace net_lua
