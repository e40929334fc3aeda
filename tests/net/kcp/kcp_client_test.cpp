/*
 * Drives KCPClient against an in-memory KCP peer, mostly on one thread and a manual clock, so that
 * timing is repeatable. A test connects, sends something first so that the peer learns of the
 * session, and then alternates the two sides with Exchange. The later tests move callbacks to a
 * LooperManager, once with the client's own pump thread running. The checks cover the length head,
 * size limits, error reports, and closing or destroying the client while work is pending.
 */
#include "net/kcp/kcp_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/scene/scene_object.h"
#include "memory_kcp_peer.h"
#include "sched/looper_manager.h"
#include "support/engine_test.h"

using engine::Bytes;
using kcp_testing::MemoryKcpPeer;

namespace {

Bytes B(const std::string& s) { return {s.begin(), s.end()}; }

class KCPClientTest : public test_support::EngineTest {
 protected:
  // The transport is made first because both the peer and the client are built on it; TearDown
  // releases them in the opposite order.
  void SetUp() override {
    quietLog_ = true;
    EngineTest::SetUp();
    net_ = std::make_shared<engine::net::MemoryTransport>();
    peer_ = std::make_unique<MemoryKcpPeer>(*net_, 9000);
    client_ = std::make_unique<KCPClient>(net_);
  }
  void TearDown() override {
    client_.reset();
    peer_.reset();
    net_.reset();
    EngineTest::TearDown();
  }

  // Moves time on and lets both sides work, on this thread.
  void Exchange(int steps = 10, double dt = 0.01) {
    // The peer works before the client in each step, so a reply it sends in Poll can reach the
    // client in the same step. The defaults move the clock by 10 x 0.01 = 0.1 s.
    for (int i = 0; i < steps; ++i) {
      clock_->Advance(dt);
      peer_->Poll();
      client_->Pump();
    }
  }

  std::shared_ptr<engine::net::MemoryTransport> net_;
  std::unique_ptr<MemoryKcpPeer> peer_;
  std::unique_ptr<KCPClient> client_;
};

}  // namespace

TEST_F(KCPClientTest, SendsHeadedMessagesAndDeliversBodiesAndOpensOnce) {
  std::vector<Bytes> got;
  int opens = 0;
  client_->SetOnData([&](const Bytes& b) { got.push_back(b); });
  client_->SetOnOpen([&] { ++opens; });

  client_->Send(B("before"));  // no session: dropped without a word
  EXPECT_FALSE(client_->SessionOk());
  client_->Connect("127.0.0.1", 9000);
  ASSERT_TRUE(client_->SessionOk());
  client_->Send(B("abc"));
  Exchange(1);  // a sent message goes out at once, without waiting for the interval
  ASSERT_EQ(peer_->messages.size(), 1u);
  // The head is the body length as four bytes, highest first: 3 gives 0, 0, 0, 3.
  EXPECT_EQ(peer_->messages[0], (Bytes{0, 0, 0, 3, 'a', 'b', 'c'}));

  // Five messages waiting are all delivered by one pump step; extra bytes after a body are ignored.
  for (int i = 0; i < 5; ++i) peer_->Send(kcp::AddHead(B("m" + std::to_string(i))));
  // The head says 1 while two bytes follow, so only "x" may reach the handler.
  Bytes trailing = kcp::AddHead(B("x"));
  trailing.push_back('!');
  peer_->Send(trailing);
  clock_->Advance(0.01);
  client_->Pump();
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[4], B("m4"));
  EXPECT_EQ(got[5], B("x"));
  EXPECT_EQ(opens, 1);

  // A new connect keeps the object's first contact: no second OnOpen.
  const auto firstConv = client_->Conv();
  // Connecting again without Close replaces the session, and the new one gets a different
  // conversation number.
  client_->Connect("127.0.0.1", 9000);
  EXPECT_NE(client_->Conv(), firstConv);
  client_->Send(B("again"));
  Exchange(1);
  peer_->Send(kcp::AddHead(B("hello")));
  Exchange(2);
  EXPECT_EQ(got.back(), B("hello"));
  EXPECT_EQ(opens, 1);
  EXPECT_TRUE(client_->HasComunication());
  // The list covers both sessions. The allowed range leaves out 0 and ends at 2^31 - 2.
  for (auto conv : peer_->convs) {
    EXPECT_GE(conv, 1u);
    EXPECT_LE(conv, 2147483646u);
  }
}

TEST_F(KCPClientTest, MessagesBeyondTheReadBufferArriveWholeAndOversizeSendsAreRefused) {
  std::vector<Bytes> got;
  client_->SetOnData([&](const Bytes& b) { got.push_back(b); });
  client_->Connect("127.0.0.1", 9000);
  client_->Send(B("hi"));
  Exchange(1);
  // With its 4-byte head this is 40964 bytes, or 30 segments of up to 1376 bytes, which still fits
  // the 32-segment limit.
  Bytes big(40 * 1024);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31);
  peer_->Send(kcp::AddHead(big));
  Exchange(20);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], big);

  // 32 x 1376 + 1 = 44033 bytes, and the head makes it 44037, five more than 32 segments can hold.
  client_->Send(Bytes(32 * 1376 + 1));  // 33 segments with the head
  DeliverLogs();
  EXPECT_TRUE(HasLog("needs more than 32 segments", engine::LogType::Error));
  Exchange(5);
  // Only "hi" ever reached the peer; nothing of the refused message was sent in part.
  EXPECT_EQ(peer_->messages.size(), 1u);
}

TEST_F(KCPClientTest, MalformedHeadsAreDroppedWithALogLineAndRawModeKeepsBytes) {
  std::vector<Bytes> got;
  client_->SetOnData([&](const Bytes& b) { got.push_back(b); });
  client_->Connect("127.0.0.1", 9000);
  client_->Send(B("hi"));
  Exchange(1);
  peer_->Send(B("\x00\x00"));                       // shorter than a head
  peer_->Send(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 'a'});  // a head of 4 GiB and one byte
  peer_->Send(Bytes{0, 0, 0, 2, 'o', 'k'});
  Exchange(2);
  // A bad head costs only its own message: the session stays up and the good message behind the
  // two bad ones is delivered.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], B("ok"));
  DeliverLogs();
  EXPECT_EQ(CountLog("dropped", engine::LogType::Warning), 2u);

  // The switch takes effect on the live session in both directions: the body goes out without a
  // head, and what arrives is handed over whole.
  client_->SetIsHeadlike(false);
  client_->Send(B("raw"));
  peer_->Send(B("raw back"));
  Exchange(2);
  EXPECT_EQ(peer_->messages.back(), B("raw"));
  EXPECT_EQ(got.back(), B("raw back"));
}

TEST_F(KCPClientTest, ErrorsReachOnErrorAndHandlersMaySendAndClose) {
  std::vector<std::string> errors;
  client_->SetOnError([&](const std::string& e) { errors.push_back(e); });
  client_->Connect("no-such-host.test", 9000);
  EXPECT_FALSE(client_->SessionOk());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("no-such-host.test"), std::string::npos);
  // The port is above 65535, the highest a 16-bit port number can hold. As with the unknown host,
  // the error is reported before Connect returns.
  client_->Connect("127.0.0.1", 70000);
  EXPECT_EQ(errors.size(), 2u);

  // Handlers run with no lock held: answering and closing from inside one is fine.
  client_->Connect("127.0.0.1", 9000);
  client_->SetOnData([&](const Bytes& b) {
    client_->Send(b);
    if (b == B("bye")) client_->Close();
  });
  client_->Send(B("start"));
  Exchange(1);
  peer_->Send(kcp::AddHead(B("echo me")));
  peer_->Send(kcp::AddHead(B("bye")));
  Exchange(3);
  EXPECT_FALSE(client_->SessionOk());
  Exchange(3);
  // Message 0 is "start" and message 1 the echoed reply. The reply to "bye" is left open, because
  // Close follows its Send directly.
  ASSERT_GE(peer_->messages.size(), 2u);
  EXPECT_EQ(peer_->messages[1], kcp::AddHead(B("echo me")));
}

TEST_F(KCPClientTest, OwnPumpThreadWakesOnArrivalAndHandsCallbacksToTheLooper) {
  auto* so = engine::SceneObject::Create("GameApp");
  auto* looper = so->AddComponent<Vesperin::LooperManager>();
  std::vector<Bytes> got;
  std::atomic<int> offMain{0};
  client_->SetOnData([&](const Bytes& b) {
    // The counter is atomic because a misplaced callback would run on the pump thread. The vector
    // needs no lock as long as callbacks stay on the main thread, which is what the test checks.
    if (!engine::Log::IsMainThread()) ++offMain;
    got.push_back(b);
  });
  client_->Connect("127.0.0.1", 9000);
  client_->RunInThread(engine::Handle<Vesperin::LooperManager>(looper));
  EXPECT_TRUE(client_->IsThreadRuning());
  client_->Send(B("hi"));
  // The peer is polled on this thread while the client pumps on its own, so the wait is bounded in
  // real time and not by the manual clock.
  ASSERT_TRUE(test_support::PollUntil([&] { return !peer_->messages.empty(); }, [&] { peer_->Poll(); },
                                      std::chrono::seconds(5)));
  // The clock stands still: only the datagram's arrival can wake the pump thread.
  peer_->Send(kcp::AddHead(B("pushed")));
  ASSERT_TRUE(StepUntil([&] { return !got.empty(); }));
  EXPECT_EQ(got[0], B("pushed"));
  EXPECT_EQ(offMain.load(), 0);

  client_->Close();
  EXPECT_FALSE(client_->IsThreadRuning());
  // The running flag is already false when Close returns, but the exit line is written by the
  // thread itself and may come later, so it is polled for.
  ASSERT_TRUE(test_support::PollUntil(
      [&] {
        DeliverLogs();
        return HasLog("kcp thread exit.");
      },
      [] {}, std::chrono::seconds(5)));
}

TEST_F(KCPClientTest, ADroppedClientLeavesQueuedCallbacksHarmless) {
  auto* looper = engine::SceneObject::Create("GameApp")->AddComponent<Vesperin::LooperManager>();
  // The handler holds the counter by shared pointer, so a callback that ran too late would be
  // counted instead of touching a dead local.
  auto calls = std::make_shared<std::atomic<int>>(0);
  client_->SetOnData([calls](const Bytes&) { ++*calls; });
  // Setting a looper without starting the thread keeps Pump on this thread but still queues the
  // callbacks, which gives the test a moment between queuing and running.
  client_->SetLooper(engine::Handle<Vesperin::LooperManager>(looper));
  client_->Connect("127.0.0.1", 9000);
  client_->Send(B("hi"));
  Exchange(1);
  peer_->Send(kcp::AddHead(B("late")));
  Exchange(1);  // queued on the looper, not yet run
  client_.reset();
  // Frames are run after the client is gone to give the queued callback its chance; it must find
  // no client and do nothing.
  Frame();
  Frame();
  EXPECT_EQ(calls->load(), 0);
}
