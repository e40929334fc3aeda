#pragma once
// An event member that scripts subscribe to with obj.E:Add(fn) and obj.E:Remove(fn), and that the
// host raises. Handlers run in the order they were added; the list is copied before raising, so a
// handler may add or remove handlers (the change counts from the next raise). Raising is
// main-thread only, like every call into Lua; a handler's Lua error ends the raise as LuaError.

#include <cstddef>
#include <vector>

#include "script/function.h"

namespace script {

class EventBase {
 public:
  void Add(const Function& handler);
  // Removes the first handler that is the same Lua function.
  void Remove(const Function& handler);
  void Clear() noexcept { handlers_.clear(); }
  [[nodiscard]] size_t Count() const noexcept { return handlers_.size(); }

 protected:
  std::vector<Function> handlers_;
};

template <class... A>
class Event : public EventBase {
 public:
  void Raise(const A&... args) const {
    std::vector<Function> copy = handlers_;
    for (const Function& h : copy) h.Invoke<void>(args...);
  }
};

}  // namespace script
