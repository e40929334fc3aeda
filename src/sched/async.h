#pragma once
// Chains of asynchronous steps. A Context holds the steps still to run; `Next` pops the first and
// calls it with the chain's last error, a fresh NextCallback bound to the context, and the values
// the previous step passed on. The step calls that callback once when it is done (now or on a
// later frame). A reported error drops the remaining steps, so the completion handler is next and
// gets the error with the failing step's values. The callback holds the context, so a chain stays
// alive while one of its steps is pending even when nobody else keeps it. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "script/value.h"

namespace Vesperin {

class Async {
 public:
  using Args = std::vector<script::Value>;
  // (err, args): err nil for success, any other value for failure.
  using NextCallback = std::function<void(script::Value err, Args args)>;
  // (err, next, args): err is always nil while steps run; call next exactly once.
  using Callback = std::function<void(script::Value err, NextCallback next, Args args)>;

  // Made by Run (held by std::shared_ptr: the step callbacks share it).
  class Context : public std::enable_shared_from_this<Context> {
   public:
    NextCallback onComplete;
    std::vector<Callback> callbacks;
    bool isStart = false;
    script::Value lastErr;

    // Starts the chain unless it has started.
    void Begin();
    // Stores the completion handler and starts the chain unless it has started.
    void OnComplete(NextCallback cb);
    // Runs the next step, or the completion handler when none is left. An empty step passes its
    // values straight on.
    void Next(std::optional<Args> args = std::nullopt);

   private:
    NextCallback MakeNext();
  };

  // A chain of the given steps, not started yet.
  [[nodiscard]] static std::shared_ptr<Context> Run(std::vector<Callback> actions);
};

}  // namespace Vesperin
