/*
 * Reuses scene objects by switching them off and on again instead of destroying them. The static
 * Spawn finds or creates the template's Pool and takes a parked copy from it, or instantiates one
 * that carries a PoolMember; the static Despawn reads that member to hand the object back to the
 * same Pool. The map from template id to Pool is shared state, but the members own their Pool too,
 * so copies can still be parked after the map has dropped it.
 */
#include "util/object_pool.h"

#include <string>
#include <utility>

#include "engine/core/log.h"
#include "engine/scene/class_registry.h"

namespace {
const engine::ClassRegistration kPoolMemberClass = engine::Describe<ObjectPool::PoolMember>("ObjectPool.PoolMember");
}  // namespace

ObjectPool::Pool::Pool(engine::SceneObject* prefab, int initialQty) : prefab_(prefab) {
  // The quantity only reserves room; no copy is made until Spawn needs one. A negative value must
  // not reach the cast, where it would become a huge size.
  if (initialQty > 0) inactive_.reserve(static_cast<size_t>(initialQty));
}

engine::SceneObject* ObjectPool::Pool::Spawn(engine::Vector3 position, engine::Quaternion rotation) {
  engine::SceneObject* obj = nullptr;
  while (!obj && !inactive_.empty()) {
    engine::Handle<engine::SceneObject> h = std::move(inactive_.back());
    inactive_.pop_back();
    obj = h.Get();
    // The id has to leave the set together with the handle, or the next Despawn of this copy would
    // be refused as parked already.
    if (obj) parked_.erase(obj->GetInstanceID());
  }
  if (!obj) {
    engine::SceneObject* prefab = prefab_.Get();
    if (!prefab) {
      engine::Log::Error("ObjectPool: the template of this pool is missing or destroyed; nothing spawned");
      return nullptr;
    }
    obj = engine::Instantiate(prefab);
    if (!obj) return nullptr;
    obj->SetName(prefab->GetName() + "(" + std::to_string(nextId_) + ")");
    // Advanced only once a copy exists, so a failed instantiation uses up no number.
    ++nextId_;
    // A template that is itself a pooled copy brings its member along: point it here.
    auto* member = obj->GetComponent<PoolMember>();
    if (!member) member = obj->AddComponent<PoolMember>();
    // shared_from_this needs a Pool that a shared_ptr owns, which Init provides through
    // make_shared.
    member->pool = shared_from_this();
  }
  // Activation comes before placement, so at this moment a reused copy does not have the requested
  // position yet.
  obj->SetActive(true);
  obj->SetPosition(position);
  obj->SetRotation(rotation);
  return obj;
}

void ObjectPool::Pool::Despawn(engine::SceneObject* go) {
  if (!engine::IsAlive(go)) return;
  if (parked_.contains(go->GetInstanceID())) {
    engine::Log::Warning("Object '" + go->GetName() + "' is parked in its pool already; not parked again");
    return;
  }
  go->SetActive(false);
  inactive_.emplace_back(go);
  parked_.insert(go->GetInstanceID());
}

std::unordered_map<int64_t, std::shared_ptr<ObjectPool::Pool>>& ObjectPool::pools() {
  static std::unordered_map<int64_t, std::shared_ptr<Pool>> all;
  return all;
}

void ObjectPool::Init(engine::SceneObject* prefab, int amount) {
  if (!engine::IsAlive(prefab) || pools().contains(prefab->GetInstanceID())) return;
  // Pools of destroyed templates are dropped here; their copies keep their pool for Despawn.
  std::erase_if(pools(), [](const auto& entry) { return !entry.second->Template(); });
  pools().emplace(prefab->GetInstanceID(), std::make_shared<Pool>(prefab, amount));
}

engine::SceneObject* ObjectPool::Spawn(engine::SceneObject* prefab, engine::Vector3 position,
                                       engine::Quaternion rotation) {
  if (!engine::IsAlive(prefab)) {
    engine::Log::Error("ObjectPool.Spawn: the template is missing or destroyed; nothing spawned");
    return nullptr;
  }
  // Returns early when the template has a pool already, so the lookup below finds an entry either
  // way.
  Init(prefab, defaultAmount);
  return pools().at(prefab->GetInstanceID())->Spawn(position, rotation);
}

void ObjectPool::Despawn(engine::SceneObject* go) {
  if (!engine::IsAlive(go)) return;
  auto* member = go->GetComponent<PoolMember>();
  if (member && member->pool) {
    member->pool->Despawn(go);
    return;
  }
  engine::Log::Warning("Object '" + go->GetName() + "' wan't spawned from a pool. Destroying it!!!");
  engine::Destroy(go);
}

std::shared_ptr<ObjectPool::Pool> ObjectPool::PoolOf(const engine::SceneObject* prefab) {
  if (!engine::IsAlive(prefab)) return nullptr;
  auto it = pools().find(prefab->GetInstanceID());
  return it == pools().end() ? nullptr : it->second;
}

void ObjectPool::Reset() { pools().clear(); }
