#pragma once
// Listener lists for widget notifications (a button's onClick, a scroll rectangle's
// onValueChanged). Listeners run in the order they were added, on a copy of the list, so a
// listener may add or remove listeners; a listener that throws is logged and the others still
// run. A listener may carry a key (a script function) by which it can be removed again.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/log.h"

namespace engine::events {

// What a listener may be found by again (a script function, say).
class ListenerKey {
 public:
  virtual ~ListenerKey() = default;
};

// Notifications running inside one another on the main thread (all lists together).
inline int callbackDepth = 0;
inline constexpr int kMaxCallbackDepth = 32;

template <class... A>
class Callbacks {
 public:
  using Fn = std::function<void(A...)>;
  using Key = std::shared_ptr<const ListenerKey>;

  uint64_t AddListener(Fn fn, Key key = nullptr) {
    if (!fn) return 0;
    entries_.push_back({++lastId_, std::move(fn), std::move(key)});
    return lastId_;
  }
  bool RemoveListener(uint64_t id) {
    return EraseIf([id](const Entry& e) { return e.id == id; });
  }
  // Removes the first listener whose key satisfies `same`.
  template <class Same>
  bool RemoveListenerByKey(Same&& same) {
    return EraseIf([&](const Entry& e) { return e.key && same(e.key); });
  }
  void RemoveAllListeners() noexcept { entries_.clear(); }
  [[nodiscard]] size_t ListenerCount() const noexcept { return entries_.size(); }

  void Invoke(const A&... args) const {
    if (entries_.empty()) return;
    // A listener that sets what it listens to (a toggle flipping itself) would recurse until the
    // stack runs out: past a depth no screen needs, the nested notification is dropped.
    if (callbackDepth >= kMaxCallbackDepth) {
      Log::Error("a UI listener re-entered notifications " + std::to_string(kMaxCallbackDepth) +
                 " deep; the nested notification is dropped");
      return;
    }
    struct Depth {
      Depth() { ++callbackDepth; }
      ~Depth() { --callbackDepth; }
    } depth;
    const std::vector<Entry> copy = entries_;
    for (const Entry& e : copy) {
      try {
        e.fn(args...);
      } catch (const std::exception& ex) {
        Log::Error(std::string("a UI listener failed: ") + ex.what());
      }
    }
  }

 private:
  struct Entry {
    uint64_t id;
    Fn fn;
    Key key;
  };
  template <class P>
  bool EraseIf(P&& p) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (p(*it)) {
        entries_.erase(it);
        return true;
      }
    }
    return false;
  }

  std::vector<Entry> entries_;
  uint64_t lastId_ = 0;
};

}  // namespace engine::events
