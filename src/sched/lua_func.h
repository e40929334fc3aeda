#pragma once
// Script functions and coroutines seen from the scheduling side: calling a script function on the
// main thread from any thread, and turning a script value into a frame-stepped routine.

#include <functional>
#include <vector>

#include "engine/scene/routine.h"
#include "script/function.h"
#include "script/value.h"

namespace Vesperin {

// A routine not started yet, as scripts hold it (what WaitForFrames gives Lua). Starting it makes
// a fresh routine from the factory.
struct ScriptRoutine {
  std::function<engine::Routine()> make;
};

class LuaFunc {
 public:
  // Any thread: calls `fn` with `args` in the next frame update, through the dispatcher's queue.
  // An empty `fn` queues nothing.
  static void SyncCall(script::Function fn, std::vector<script::Value> args);

  // Main thread. A routine factory for a script value: a Lua coroutine is resumed once per frame
  // until it returns or fails; a Lua function runs as a new coroutine each time the factory is
  // used; a ScriptRoutine gives its own factory. Anything else gives an empty factory.
  [[nodiscard]] static std::function<engine::Routine()> ToRoutine(const script::Value& obj);
  // The routine that resumes the coroutine held by `thread` once per frame. A failure ends it
  // with a LuaError carrying the message and the coroutine's traceback.
  static engine::Routine ResumeEachFrame(script::Reference thread);
};

}  // namespace Vesperin
