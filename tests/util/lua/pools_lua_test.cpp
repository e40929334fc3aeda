// ObjectPool, Pool and ListPoolForMirror as a script uses them: spawn copies, tween them, destroy
// them through Utility (which completes their tweens first), recycle tables.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/log.h"
#include "support/engine_test.h"
#include "support/lua_test.h"
#include "util/object_pool.h"

namespace {

class PoolsLua : public test_support::LuaTest<test_support::EngineTest> {
 protected:
  PoolsLua() { quietLog_ = true; }
  // ObjectPool keeps its pools in static state, so they are cleared after each test, before the
  // base fixture is torn down; otherwise they would carry over into the next test.
  void TearDown() override {
    ObjectPool::Reset();
    LuaTest::TearDown();
  }
};

TEST_F(PoolsLua, SpawnTweenAndKill) {
  // b is the one parked copy when again is spawned, so the pool hands b back instead of making a
  // third. The tween then raises its y from 0 to 10 in one second.
  Run(R"(
    coin = Engine.SceneObject("Coin")
    coin:SetActive(false)
    a = ObjectPool.Spawn(coin)
    b = ObjectPool.Spawn(coin, Engine.Vector3(1, 0, 0), Engine.Quaternion.identity)
    names = a.name .. "," .. b.name
    pool = ObjectPool.PoolOf(coin)
    samePool = b:GetComponent("ObjectPool.PoolMember").pool == pool
    ObjectPool.Despawn(b)
    parked = pool.inactiveCount
    again = ObjectPool.Spawn(coin, Engine.Vector3(2, 0, 0), Engine.Quaternion.identity)
    done = 0
    tween = Engine.Tween.To(function() return again.position end, function(v) again.position = v end,
                            Engine.Vector3(2, 10, 0), 1):SetTarget(again):OnComplete(function() done = done + 1 end)
  )");
  EXPECT_EQ(Eval<std::string>("names"), "Coin(1),Coin(2)");
  EXPECT_TRUE(Eval<bool>("samePool and again == b and again.activeSelf"));
  EXPECT_EQ(Eval<int>("parked"), 1);
  Frame(0.25);
  EXPECT_GT(Eval<double>("again.position.y"), 0.0);
  EXPECT_LT(Eval<double>("again.position.y"), 10.0);

  // Destroying through Utility lands the tween on its end and completes it before the object goes.
  Run("Vesperin.Utility.Destroy(again)");
  EXPECT_EQ(Eval<int>("done"), 1);
  EXPECT_FALSE(Eval<bool>("tween.IsActive"));
  // Read before the next frame, while the object can still be asked for its position; the IsNull
  // check after Frame() shows that it is gone by then.
  EXPECT_EQ(Eval<double>("again.position.y"), 10.0);
  Frame();
  EXPECT_TRUE(Eval<bool>("Vesperin.EngineObjectExtention.IsNull(again)"));
  // A pool whose copy was destroyed makes a new one.
  EXPECT_EQ(Eval<std::string>("ObjectPool.Spawn(coin).name"), "Coin(3)");
  EXPECT_EQ(Eval<int>("ObjectPool.defaultAmount"), 3);
  // A missing template: nil and an error line.
  EXPECT_TRUE(Eval<bool>("ObjectPool.Spawn(nil) == nil"));
  EXPECT_TRUE(HasLog("the template is missing or destroyed", engine::LogType::Error));
}

TEST_F(PoolsLua, PoolsOfTables) {
  // The refused calls cover x on top of the pool and x beneath y, so looking at the last entry
  // alone would not be enough. The last table recycled comes out first, so z is y. Three Get calls
  // make gets 3, while recycled stays at 2 because a refused call does not run the callback.
  Run(R"(
    gets, recycled = 0, 0
    p = Pool(function(t) gets = gets + 1 end, function(t) recycled = recycled + 1; t.used = true end)
    x = p:Get(); y = p:Get()
    x.hp = 5
    ok1 = p:Recycle(x)
    again = p:Recycle(x)
    ok2 = p:Recycle(y)
    deeper = p:Recycle(x)
    counts = p.count .. "," .. p.activeCount .. "," .. p.inactiveCount
    z = p:Get()
  )");
  EXPECT_TRUE(Eval<bool>("ok1 and ok2 and not again and not deeper"));
  EXPECT_EQ(Eval<std::string>("counts"), "2,0,2");
  EXPECT_TRUE(Eval<bool>("z == y and y.used"));
  EXPECT_EQ(Eval<std::string>("gets .. ',' .. recycled"), "3,2");
  // One error for each refused call, again and deeper.
  EXPECT_EQ(CountLog("Internal error. Trying to destroy object that is already released to pool.",
                     engine::LogType::Error),
            2u);
  EXPECT_NE(ErrorOf("p:Recycle(3)").find("table expected"), std::string::npos);

  Run(R"(
    l = ListPoolForMirror.Get()
    l[1] = "a"; l[2] = "b"; l.k = 1
    ListPoolForMirror.Recycle(l)
    l2 = ListPoolForMirror.Get()
  )");
  // A recycled list comes back emptied, named keys such as k included.
  EXPECT_TRUE(Eval<bool>("l2 == l and next(l2) == nil"));
  // l2 is still in use, so the next Get has to hand out another table.
  EXPECT_TRUE(Eval<bool>("ListPoolForMirror.Get() ~= l2"));
}

}  // namespace
