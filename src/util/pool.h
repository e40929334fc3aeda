#pragma once
// Pool<T>: a free stack of reusable objects. Get pops a free object or makes a new one (counted);
// Recycle pushes one back. An object may be in the free stack only once: recycling one that is
// already free anywhere in the stack (not only on top) is refused with an error line, since two
// later Gets would hand the same object to two users. A set of the free objects' identities keeps
// that check O(1).
//
// ListPoolForMirror<T>: one Pool of std::vector<T> per element type whose recycle step clears
// the list, for code that needs a scratch list per call (vertex lists and the like).
//
// Main thread only; neither is locked.

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core/log.h"

namespace Vesperin::pool_detail {
inline constexpr const char* kAlreadyReleased =
    "Internal error. Trying to destroy object that is already released to pool.";
}  // namespace Vesperin::pool_detail

// How a pool holds, makes and tells apart its objects: by shared_ptr, made with the default
// constructor, the same object when the pointer is the same.
template <class T>
struct SharedPoolTraits {
  using Element = std::shared_ptr<T>;
  static Element Make() { return std::make_shared<T>(); }
  static const void* Identity(const Element& e) { return e.get(); }
};

template <class T, class Traits = SharedPoolTraits<T>>
class Pool {
 public:
  using Element = typename Traits::Element;
  using Action = std::function<void(const Element&)>;

  explicit Pool(Action actionOnGet = {}, Action actionOnRecycle = {})
      : _actionOnGet(std::move(actionOnGet)), _actionOnRecycle(std::move(actionOnRecycle)) {}

  Element Get() { return Get(&Traits::Make); }
  // The same, with `make` building a new object when none is free.
  template <class Make>
  Element Get(Make&& make) {
    Element e;
    if (_stack.empty()) {
      e = make();
      ++count_;
    } else {
      e = std::move(_stack.back());
      _stack.pop_back();
      free_.erase(Traits::Identity(e));
    }
    if (_actionOnGet) _actionOnGet(e);
    return e;
  }

  // False (with the error line) when `element` is free already, or missing.
  bool Recycle(const Element& element) {
    const void* id = Traits::Identity(element);
    if (!id) {
      engine::Log::Error("Pool.Recycle: no object to recycle");
      return false;
    }
    if (free_.contains(id)) {
      engine::Log::Error(Vesperin::pool_detail::kAlreadyReleased);
      return false;
    }
    if (_actionOnRecycle) _actionOnRecycle(element);
    _stack.push_back(element);
    free_.insert(id);
    return true;
  }

  void Clear() {
    _stack.clear();
    free_.clear();
    count_ = 0;
  }

  // Objects made so far.
  [[nodiscard]] int count() const noexcept { return count_; }
  [[nodiscard]] int activeCount() const noexcept { return count_ - inactiveCount(); }
  [[nodiscard]] int inactiveCount() const noexcept { return static_cast<int>(_stack.size()); }

 private:
  std::vector<Element> _stack;
  std::unordered_set<const void*> free_;
  Action _actionOnGet;
  Action _actionOnRecycle;
  int count_ = 0;
};

template <class T>
class ListPoolForMirror {
 public:
  using List = std::vector<T>;

  ListPoolForMirror() = delete;
  // An empty list, reused when one was recycled.
  static std::shared_ptr<List> Get() { return ListPool().Get(); }
  // Clears the list and keeps it for reuse.
  static bool Recycle(const std::shared_ptr<List>& element) { return ListPool().Recycle(element); }

 private:
  static Pool<List>& ListPool() {
    static Pool<List> _listPool({}, [](const std::shared_ptr<List>& l) { l->clear(); });
    return _listPool;
  }
};
