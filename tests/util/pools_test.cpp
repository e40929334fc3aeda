// ObjectPool (templates, copies named Coin(1)..., parking), Pool<T> and ListPoolForMirror<T>,
// including the faults they must not have: one object handed to two users, destroyed parked
// copies handed out again, a copy parked twice, a missing template.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scene/scene_object.h"
#include "support/engine_test.h"
#include "util/object_pool.h"
#include "util/pool.h"

namespace {

using engine::LogType;
using engine::Quaternion;
using engine::SceneObject;
using engine::Vector3;

// Gives each test a hidden template named Coin, from which the pools make their numbered copies.
class ObjectPoolTest : public test_support::EngineTest {
 protected:
  ObjectPoolTest() { quietLog_ = true; }
  void SetUp() override {
    // The engine must be up before the template can be created in it.
    EngineTest::SetUp();
    coin = SceneObject::Create("Coin");
    coin->SetActive(false);  // templates are usually kept hidden
  }
  void TearDown() override {
    // The pools are reached through static functions and so don't end with the fixture. They are
    // reset while the engine that holds their copies is still running.
    ObjectPool::Reset();
    EngineTest::TearDown();
  }
  SceneObject* coin = nullptr;
};

TEST_F(ObjectPoolTest, CopiesAreNumberedAndADespawnedOneComesBackActiveWhereAsked) {
  SceneObject* a = ObjectPool::Spawn(coin);
  SceneObject* b = ObjectPool::Spawn(coin, {1, 2, 3}, Quaternion::Identity());
  SceneObject* c = ObjectPool::Spawn(coin);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->GetName(), "Coin(1)");
  EXPECT_EQ(b->GetName(), "Coin(2)");
  EXPECT_EQ(c->GetName(), "Coin(3)");
  EXPECT_TRUE(b->IsActiveInHierarchy());
  EXPECT_EQ(b->GetPosition(), Vector3(1, 2, 3));
  EXPECT_FALSE(coin->IsActiveSelf()) << "the template stays as it was";

  ObjectPool::Despawn(b);
  EXPECT_FALSE(b->IsActiveSelf());
  const Quaternion turned = Quaternion::FromEuler(0, 90, 0);
  // The new position and rotation must replace those from the first use, or the copy would turn up
  // at (1, 2, 3).
  SceneObject* again = ObjectPool::Spawn(coin, {5, 0, 0}, turned);
  EXPECT_EQ(again, b);
  EXPECT_TRUE(again->IsActiveInHierarchy());
  EXPECT_EQ(again->GetPosition(), Vector3(5, 0, 0));
  // The rotation is compared by angle with a small tolerance, since floating-point steps may
  // change the last digits.
  EXPECT_LT(Quaternion::Angle(again->GetRotation(), turned), 1e-3f);
  // The most recently parked copy comes first.
  ObjectPool::Despawn(a);
  // a is parked first and c on top of it, so c must come out first.
  ObjectPool::Despawn(c);
  EXPECT_EQ(ObjectPool::Spawn(coin), c);
  EXPECT_EQ(ObjectPool::Spawn(coin), a);
  // Six spawns came before this one, but three of them reused a parked copy. Numbers count copies
  // made, so the next one is 4.
  EXPECT_EQ(ObjectPool::Spawn(coin)->GetName(), "Coin(4)");
}

TEST_F(ObjectPoolTest, ParkedCopiesDestroyedOutsideThePoolAreSkipped) {
  SceneObject* a = ObjectPool::Spawn(coin);
  SceneObject* b = ObjectPool::Spawn(coin);
  ObjectPool::Despawn(a);
  ObjectPool::Despawn(b);
  engine::DestroyImmediate(b);  // as a scene load would
  // b was parked last and would be next, but it is destroyed, so the pool has to go on to a.
  EXPECT_EQ(ObjectPool::Spawn(coin), a);
  engine::DestroyImmediate(a);
  // a was destroyed while in use, so nothing is parked and a third copy is made. Getting Coin(3)
  // again below shows that it was reused.
  ObjectPool::Despawn(ObjectPool::Spawn(coin));  // Coin(3)
  Frame();
  SceneObject* next = ObjectPool::Spawn(coin);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetName(), "Coin(3)");
}

TEST_F(ObjectPoolTest, DespawningAParkedCopyAgainWarnsAndParksItOnce) {
  SceneObject* a = ObjectPool::Spawn(coin);
  ObjectPool::Despawn(a);
  ObjectPool::Despawn(a);
  EXPECT_TRUE(HasLog("'Coin(1)' is parked in its pool already", LogType::Warning));
  // Were a parked twice, the two spawns below would both return it.
  EXPECT_EQ(ObjectPool::PoolOf(coin)->InactiveCount(), 1);
  EXPECT_EQ(ObjectPool::Spawn(coin), a);
  EXPECT_EQ(ObjectPool::Spawn(coin)->GetName(), "Coin(2)") << "a is out, so the pool makes a new copy";
}

TEST_F(ObjectPoolTest, AnObjectNoPoolMadeIsDestroyedWithTheWarning) {
  SceneObject* stray = SceneObject::Create("Stray");
  // The handle is taken while the object lives, because the raw pointer can't be asked after the
  // destruction.
  const engine::Handle<SceneObject> strayHandle(stray);
  ObjectPool::Despawn(stray);
  EXPECT_TRUE(HasLog("Object 'Stray' wan't spawned from a pool. Destroying it!!!", LogType::Warning));
  Frame();
  EXPECT_TRUE(strayHandle.IsNull());
  // A copy of a pooled copy made outside the pool has no pool of its own either.
  SceneObject* copy = engine::Instantiate(ObjectPool::Spawn(coin));
  ObjectPool::Despawn(copy);
  EXPECT_TRUE(HasLog("wan't spawned from a pool", LogType::Warning));
  ObjectPool::Despawn(nullptr);  // nothing to do
}

TEST_F(ObjectPoolTest, MissingOrDestroyedTemplateGivesAnErrorAndNothing) {
  EXPECT_EQ(ObjectPool::Spawn(nullptr), nullptr);
  EXPECT_TRUE(HasLog("the template is missing or destroyed", LogType::Error));
  // The same message is expected again below, so the first one must be gone from the log.
  ClearLogs();

  SceneObject* a = ObjectPool::Spawn(coin);
  // The pool is fetched while its template still lives. The shared pointer then reaches it
  // directly, after Spawn(coin) has begun to refuse.
  std::shared_ptr<ObjectPool::Pool> pool = ObjectPool::PoolOf(coin);
  ObjectPool::Despawn(a);
  engine::DestroyImmediate(coin);
  // The template is checked first: a copy is parked, yet this call doesn't hand it out.
  EXPECT_EQ(ObjectPool::Spawn(coin), nullptr);
  EXPECT_TRUE(HasLog("the template is missing or destroyed", LogType::Error));
  // Its pool still hands out what it parked, then reports the missing template.
  EXPECT_EQ(pool->Spawn(), a);
  ClearLogs();
  // The stack is empty now, so a new copy would be needed, and that takes the template.
  EXPECT_EQ(pool->Spawn(), nullptr);
  EXPECT_TRUE(HasLog("the template of this pool is missing or destroyed", LogType::Error));
  // The copy still despawns into its pool.
  ObjectPool::Despawn(a);
  EXPECT_EQ(pool->InactiveCount(), 1);
}

// A copy used as a template gets a pool of its own, and the number is added to its own name:
// Coin(1) gives Coin(1)(1). Despawning returns the new copy to that pool and not to the one of
// coin.
TEST_F(ObjectPoolTest, APooledCopyAsTemplateGetsCopiesOfItsOwnPool) {
  SceneObject* a = ObjectPool::Spawn(coin);
  SceneObject* copyOfCopy = ObjectPool::Spawn(a);
  ASSERT_NE(copyOfCopy, nullptr);
  EXPECT_EQ(copyOfCopy->GetName(), "Coin(1)(1)");
  ObjectPool::Despawn(copyOfCopy);
  EXPECT_EQ(ObjectPool::PoolOf(a)->InactiveCount(), 1);
  EXPECT_EQ(ObjectPool::PoolOf(coin)->InactiveCount(), 0);
}

// ---------------------------------------------------------------- Pool<T>, ListPoolForMirror<T>

struct Thing {
  // Raised by the get callback, so it tells how often this one object was handed out.
  int uses = 0;
};

class PoolTest : public test_support::TestBase {
 protected:
  PoolTest() { quietLog_ = true; }
};

TEST_F(PoolTest, GetRecycleAndCounts) {
  int gets = 0, recycles = 0;
  Pool<Thing> pool([&](const std::shared_ptr<Thing>& t) { ++gets, ++t->uses; },
                   [&](const std::shared_ptr<Thing>&) { ++recycles; });
  auto a = pool.Get();
  auto b = pool.Get();
  // count covers the objects made, whether in use or parked; activeCount is what remains after
  // taking off the parked ones, so 2 - 2 = 0 after both are recycled.
  EXPECT_EQ(pool.count(), 2);
  EXPECT_EQ(pool.activeCount(), 2);
  EXPECT_TRUE(pool.Recycle(a));
  EXPECT_TRUE(pool.Recycle(b));
  EXPECT_EQ(pool.activeCount(), 0);
  EXPECT_EQ(pool.inactiveCount(), 2);
  EXPECT_EQ(pool.count(), 2);
  EXPECT_EQ(pool.Get(), b) << "last recycled, first out";
  EXPECT_EQ(pool.count(), 2);
  EXPECT_EQ(b->uses, 2);
  // The get callback runs for new and reused objects alike: two new ones and one reuse make 3.
  EXPECT_EQ(gets, 3);
  EXPECT_EQ(recycles, 2);
  pool.Clear();
  EXPECT_EQ(pool.count(), 0);
  EXPECT_EQ(pool.inactiveCount(), 0);
  // The test still holds a, so its address can't be given to a new object and the comparison means
  // something.
  EXPECT_NE(pool.Get(), a) << "after Clear a new object is made";
}

TEST_F(PoolTest, RecyclingAFreeObjectIsRefusedWhereverItIsInTheStack) {
  int recycles = 0;
  Pool<Thing> pool({}, [&](const std::shared_ptr<Thing>&) { ++recycles; });
  auto a = pool.Get();
  auto b = pool.Get();
  ASSERT_TRUE(pool.Recycle(a));
  // On top of the stack.
  EXPECT_FALSE(pool.Recycle(a));
  ASSERT_TRUE(pool.Recycle(b));
  // Deeper in the stack: it would reach two users.
  EXPECT_FALSE(pool.Recycle(a));
  EXPECT_EQ(CountLog("Internal error. Trying to destroy object that is already released to pool.", LogType::Error), 2u);
  // The two refused calls must not run the recycle callback, so it stays at 2 and not 4.
  EXPECT_EQ(recycles, 2);
  EXPECT_EQ(pool.inactiveCount(), 2);
  auto first = pool.Get();
  auto second = pool.Get();
  // With a parked twice, one object would have two users at the same time.
  EXPECT_NE(first, second);
  EXPECT_FALSE(pool.Recycle(nullptr));
}

TEST_F(PoolTest, ListPoolHandsBackTheSameListEmpty) {
  auto list = ListPoolForMirror<int>::Get();
  list->assign({1, 2, 3});
  // The address of the storage is noted before the list goes back. Clearing a vector keeps its
  // capacity, so adding one element to room for three needs no new memory.
  const int* storage = list->data();
  ListPoolForMirror<int>::Recycle(list);
  auto again = ListPoolForMirror<int>::Get();
  EXPECT_EQ(again, list);
  EXPECT_TRUE(again->empty());
  again->push_back(4);
  EXPECT_EQ(again->data(), storage) << "the capacity is kept for reuse";
  EXPECT_NE(ListPoolForMirror<int>::Get(), again) << "a list in use is never handed out twice";
  ListPoolForMirror<int>::Recycle(again);
}

}  // namespace
