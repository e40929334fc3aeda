/*
 * Takes, reads and frees registry slots; those dropped off the main thread wait in `pending` until
 * ReleasePending() runs.
 */
#include "script/reference.h"

#include <stdexcept>

#include "engine/core/log.h"

namespace script {

size_t StateLink::ReleasePending() {
  std::vector<int> slots;
  {
    std::lock_guard lock(mutex);
    // Swapping empties the queue, so the mutex is not held during luaL_unref.
    slots.swap(pending);
  }
  if (alive)
    for (int ref : slots) luaL_unref(L, LUA_REGISTRYINDEX, ref);
  return slots.size();
}

RefBox::~RefBox() {
  if (ref_ == LUA_NOREF || ref_ == LUA_REFNIL) return;
  if (engine::Log::IsMainThread()) {
    if (link_->alive) luaL_unref(link_->L, LUA_REGISTRYINDEX, ref_);
    return;
  }
  // The main thread may clear `alive` or swap `pending` meanwhile.
  std::lock_guard lock(link_->mutex);
  if (link_->alive) link_->pending.push_back(ref_);
}

Reference::Reference(lua_State* L, int idx) {
  if (lua_isnoneornil(L, idx)) return;
  const std::shared_ptr<StateLink>* link = detail::LinkOf(L);
  if (!link) throw std::logic_error("this Lua state does not belong to a script environment");
  // luaL_ref pops its operand, so pushing a copy keeps the caller's stack unchanged.
  lua_pushvalue(L, idx);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  box_ = std::make_shared<RefBox>(*link, ref);
}

void Reference::Push(lua_State* L) const {
  if (!box_ || !box_->Link().alive)
    lua_pushnil(L);
  else
    lua_rawgeti(L, LUA_REGISTRYINDEX, box_->Ref());
}

}  // namespace script
