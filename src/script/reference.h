#pragma once
// Registry references held by the host. A Reference shares one RefBox (one luaL_ref slot) among its
// copies, so copying is a reference-count bump and is safe on any thread. The slot is released by
// the last copy: at once on the main thread, otherwise queued on the state's link and released by
// Environment::Tick(), because only the main thread may touch the Lua state. A link outlives its
// environment; once the environment is gone, releasing is a no-op.

#include <lua.hpp>

#include <memory>
#include <mutex>
#include <vector>

namespace script {

struct StateLink {
  lua_State* L = nullptr;
  bool alive = true;         // written on the main thread under `mutex`
  std::mutex mutex;          // guards `pending` and `alive` for other threads
  std::vector<int> pending;  // registry slots dropped off the main thread
  int tracebackRef = LUA_NOREF;

  // Main thread: releases the queued slots. Returns how many.
  size_t ReleasePending();
};

class RefBox {
 public:
  RefBox(std::shared_ptr<StateLink> link, int ref) noexcept : link_(std::move(link)), ref_(ref) {}
  ~RefBox();
  RefBox(const RefBox&) = delete;
  RefBox& operator=(const RefBox&) = delete;

  [[nodiscard]] int Ref() const noexcept { return ref_; }
  [[nodiscard]] StateLink& Link() const noexcept { return *link_; }

 private:
  std::shared_ptr<StateLink> link_;
  int ref_;
};

class Reference {
 public:
  Reference() = default;
  // Takes a registry slot for the value at `idx` of `L` (which must belong to an Environment).
  Reference(lua_State* L, int idx);

  [[nodiscard]] bool IsValid() const noexcept { return box_ != nullptr; }
  explicit operator bool() const noexcept { return IsValid(); }
  // Pushes the value (nil when empty or when the environment is gone). Main thread only.
  void Push(lua_State* L) const;
  // The environment's main state, or null.
  [[nodiscard]] lua_State* MainState() const noexcept { return box_ && box_->Link().alive ? box_->Link().L : nullptr; }
  [[nodiscard]] int Ref() const noexcept { return box_ ? box_->Ref() : LUA_NOREF; }
  [[nodiscard]] bool Alive() const noexcept { return box_ && box_->Link().alive; }
  [[nodiscard]] const std::shared_ptr<RefBox>& Box() const noexcept { return box_; }

 private:
  std::shared_ptr<RefBox> box_;
};

namespace detail {
// The link of the environment that owns `L` (null for a plain state).
[[nodiscard]] const std::shared_ptr<StateLink>* LinkOf(lua_State* L);
}  // namespace detail

}  // namespace script
