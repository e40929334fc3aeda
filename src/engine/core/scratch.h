#pragma once
// A list kept from call to call of a function that runs every frame, so that once it has grown
// the call allocates nothing. A nested call (the function re-entered from inside, say through a
// handler) takes a list of its own instead of the one its caller is still walking.
//
//   static Scratch<Canvas*> scratch;
//   auto list = scratch.Take();  // cleared
//   list->push_back(...);
//
// Main thread only.

#include <vector>

namespace engine {

template <class T>
class Scratch {
 public:
  class Lease {
   public:
    explicit Lease(Scratch& owner) : owner_(owner.busy_ ? nullptr : &owner) {
      if (owner_) {
        owner_->busy_ = true;
        owner_->kept_.clear();
      }
    }
    ~Lease() {
      if (owner_) owner_->busy_ = false;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    std::vector<T>& operator*() noexcept { return owner_ ? owner_->kept_ : own_; }
    std::vector<T>* operator->() noexcept { return &**this; }

   private:
    Scratch* owner_;
    std::vector<T> own_;
  };

  [[nodiscard]] Lease Take() { return Lease(*this); }

 private:
  std::vector<T> kept_;
  bool busy_ = false;
};

}  // namespace engine
