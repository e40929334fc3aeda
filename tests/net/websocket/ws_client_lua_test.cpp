// WSClient as a script reaches it: the notifications come back on the main thread through the
// looper, with the client object and their arguments, against the Node ws@8 peer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "engine/core/log.h"
#include "engine/scene/scene_object.h"
#include "sched/looper_manager.h"
#include "script/engine/engine_types.h"
#include "support/engine_test.h"
#include "support/lua_test.h"
#include "support/peer.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;

class WSClientLuaTest : public test_support::LuaTest<test_support::EngineTest> {
 protected:
  // Set in the constructor so that it already holds when the base SetUp runs.
  WSClientLuaTest() { quietLog_ = true; }
  static void SetUpTestSuite() { peer_ = std::make_unique<test_support::NodePeer>("ws_server.js"); }
  static void TearDownTestSuite() { peer_.reset(); }

  void SetUp() override {
    LuaTest::SetUp();
    script::EngineTypes::Install(*env);
    looper_ = engine::SceneObject::Create("GameApp")->AddComponent<Vesperin::LooperManager>();
    env->SetGlobal("LOOPER", engine::Handle<Vesperin::LooperManager>(looper_));
    env->SetGlobal("WS", "ws://127.0.0.1:" + std::to_string(peer_->Port("ws")));
    env->SetGlobal("STALL", "ws://127.0.0.1:" + std::to_string(peer_->Port("stall")) + "/");
    // The list is global and is not cleared by record, so indexes run on when one client connects
    // twice. The and/or choice in onData is sound even for an empty message, because "text:"
    // joined with an empty string is still a true value in Lua.
    Run(R"(
      seen = {}
      function record(w)
        w.onOpen = function(c) seen[#seen + 1] = "open:" .. tostring(c.readyState) end
        w.onData = function(c, m) seen[#seen + 1] = (m.IsText and "text:" .. m.Data or "binary:" .. m.RawData) end
        w.onError = function(c, e) seen[#seen + 1] = "error:" .. e.Message end
        w.onClose = function(c, e) seen[#seen + 1] = "close:" .. e.Code .. ":" .. e.Reason .. ":" .. tostring(e.WasClean) end
      end
    )");
  }
  void TearDown() override {
    // Runs before the base TearDown, so script objects that are no longer reachable are collected
    // while the environment still exists.
    Run("collectgarbage()");
    LuaTest::TearDown();
  }
  // Evaluates the Lua expression and runs a Frame(0.0) between tries. The frames are what carry
  // queued notifications into Lua; merely sleeping here would leave the list as it was.
  bool Pump(const std::string& expr) {
    return test_support::PollUntil([&] { return Eval<bool>(expr); }, [this] { Frame(0.0); }, 10s, 500us);
  }

  Vesperin::LooperManager* looper_ = nullptr;
  static inline std::unique_ptr<test_support::NodePeer> peer_;
};

TEST_F(WSClientLuaTest, NotificationsArriveInOrderOnLaterFrames) {
  Run(R"(
    w = WSClient(LOOPER) record(w)
    w:Connect(WS .. "/echo")
    afterConnect = #seen          -- nothing runs inside Connect: the calls wait for a frame
    w:Send("\1\2")
    w.client:SendText("one")
    w.client:SendText("two")
  )");
  // Connect and three sends have returned by now, yet the count taken right after Connect is 0,
  // since no frame has run.
  EXPECT_EQ(Eval<int>("afterConnect"), 0);
  ASSERT_TRUE(Pump("#seen == 4"));
  EXPECT_EQ(Eval<std::string>("seen[1]"), "open:1");
  EXPECT_TRUE(Eval<bool>(R"(seen[2] == "binary:\1\2")"));
  EXPECT_EQ(Eval<std::string>("seen[3]"), "text:one");
  EXPECT_EQ(Eval<std::string>("seen[4]"), "text:two");
  EXPECT_EQ(Eval<std::string>("w.client.url"), Eval<std::string>("WS .. '/echo'"));

  // A message received while onData is empty is dropped (the echo comes before the close).
  Run(R"(
    w.onData = nil
    w.client:SendText("lost")
    w.client:CloseAsync(4000, "bye")
  )");
  // The list held 4 entries. The echo of "lost" finds no handler and adds none, so the close
  // becomes the fifth; a sixth would mean the message had been kept for later.
  ASSERT_TRUE(Pump("seen[#seen] == 'close:4000:bye:true'"));
  EXPECT_EQ(Eval<int>("#seen"), 5);

  // The server's close code and reason reach onClose.
  Run(R"(
    record(w)
    w:Connect(WS .. "/close?code=4002&reason=done")
    w.client:SendText("go")
  )");
  // The same object connects again after its close. Calling record first puts back the onData
  // handler that was cleared above.
  ASSERT_TRUE(Pump("seen[#seen] == 'close:4002:done:true'"));
}

TEST_F(WSClientLuaTest, FailuresAreLoggedOrQueued) {
  Run(R"(
    w = WSClient(LOOPER) record(w)
    w:Connect("http://127.0.0.1/")     -- refused when made: logged, no handler
  )");
  // Gives a wrongly queued notification several frames to show up; without them a count of 0 would
  // prove nothing.
  for (int i = 0; i < 5; ++i) Frame(0.0);
  EXPECT_EQ(Eval<int>("#seen"), 0);
  DeliverLogs();
  EXPECT_TRUE(HasLog("WSClient.Connect", engine::LogType::Error));

  // Sending without a connection raises a Lua error in the caller, unlike the refused URL above,
  // which is only logged.
  EXPECT_NE(ErrorOf("WSClient(LOOPER):Send('x')").find("not connected"), std::string::npos);

  // The time-out runs on the injected clock: moved on by another thread while Connect blocks.
  const int sleepers = clock_->Sleepers();
  // Waits for one sleeper more than were there before, which shows that the time-out is pending on
  // the clock. Advancing earlier would use up the 0.3 s before the wait began and leave Connect
  // blocked. The helper thread is needed because Run does not return until Connect does.
  std::jthread advance([&] {
    if (clock_->WaitForSleepers(sleepers + 1)) clock_->Advance(0.3);
  });
  Run(R"(
    w.connectTimeout = 0.3
    w:Connect(STALL)                   -- no answer: returns after the time-out, both queued
  )");
  ASSERT_TRUE(Pump("#seen == 2"));
  EXPECT_EQ(Eval<std::string>("seen[1]"), "error:Connect timed out");
  EXPECT_EQ(Eval<std::string>("seen[2]"), "close:1006::false");
}

}  // namespace
