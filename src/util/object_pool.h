#pragma once
// Pools of scene objects spawned from templates. Each template has one Pool (made on its first
// Spawn): a stack of parked (inactive) copies and a counter naming new copies "Coin(1)",
// "Coin(2)"... Every copy carries a PoolMember naming its pool, so Despawn finds the pool.
//
// Parked copies stay in the scene, inactive. A copy destroyed while parked (a scene load destroys
// them all) is skipped by Spawn; despawning a copy that is parked already is a warning, not a
// second entry (a set of the parked copies' ids tells); a missing or destroyed template gives an
// error line and no object. Pools are keyed by the template's instance id, so a new object at a
// dead template's address never finds its pool. Main thread only.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/scene_object.h"

class ObjectPool {
 public:
  ObjectPool() = delete;

  static constexpr int defaultAmount = 3;

  class Pool : public std::enable_shared_from_this<Pool> {
   public:
    Pool(engine::SceneObject* prefab, int initialQty);

    // A parked copy (the most recently parked) or a new one, activated and placed in the world.
    engine::SceneObject* Spawn(engine::Vector3 position, engine::Quaternion rotation);
    engine::SceneObject* Spawn() { return Spawn({}, engine::Quaternion::Identity()); }
    // Deactivates `go` and parks it.
    void Despawn(engine::SceneObject* go);

    [[nodiscard]] engine::SceneObject* Template() const { return prefab_.Get(); }
    [[nodiscard]] int NextId() const noexcept { return nextId_; }
    // Parked copies, those destroyed meanwhile included.
    [[nodiscard]] int InactiveCount() const noexcept { return static_cast<int>(inactive_.size()); }

   private:
    std::vector<engine::Handle<engine::SceneObject>> inactive_;
    std::unordered_set<int64_t> parked_;
    engine::Handle<engine::SceneObject> prefab_;
    int nextId_ = 1;
  };

  class PoolMember : public engine::Behaviour {
   public:
    std::shared_ptr<Pool> pool;
  };

  static engine::SceneObject* Spawn(engine::SceneObject* prefab, engine::Vector3 position,
                                    engine::Quaternion rotation);
  static engine::SceneObject* Spawn(engine::SceneObject* prefab) {
    return Spawn(prefab, {}, engine::Quaternion::Identity());
  }
  // Back to its pool; an object no pool made is destroyed, with a warning.
  static void Despawn(engine::SceneObject* go);

  // The pool of `prefab`, null when it has none yet.
  [[nodiscard]] static std::shared_ptr<Pool> PoolOf(const engine::SceneObject* prefab);
  // Forgets every pool (their copies stay in the scene).
  static void Reset();

 private:
  static void Init(engine::SceneObject* prefab, int amount);
  static std::unordered_map<int64_t, std::shared_ptr<Pool>>& pools();
};
