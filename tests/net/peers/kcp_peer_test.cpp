/*
 * Runs the KCP clients against a separate Go server process over real UDP sockets. KcpPeerTest
 * pumps a KCPClient on the test thread under the real clock and compares what the server prints
 * and echoes with what was sent, directly or through a lossy relay. NetworkClient works on a
 * thread of its own, so its tests wait for results and guard what the handler shares with them.
 * NetworkClientPeerTest steps that worker with the manual clock while the server answers in real
 * time, so long silences need no long waits.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "engine/net/asio_transport.h"
#include "net/kcp/kcp_client.h"
#include "net/kcp/network_client.h"
#include "peers.h"
#include "support/engine_test.h"

using engine::Bytes;
using net_testing::GoKcpPeer;

namespace {

Bytes B(const std::string& s) { return {s.begin(), s.end()}; }

// Real sockets and the real clock: the Go peer keeps real time.
class KcpPeerTest : public test_support::TestBase {
 protected:
  void SetUp() override {
    quietLog_ = true;
    TestBase::SetUp();
    // Installed after the base SetUp, which has its own clock in place, and before a test body
    // creates its client.
    engine::Clock::Install(std::make_shared<engine::RealClock>());
  }

  // Pumps `client` on this thread until `done` or the bound passes.
  template <class Done>
  bool PumpUntil(KCPClient& client, Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // The client moves only while Pump is called here, so its data handler runs on this thread and
    // the tests fill `got` without a lock.
    return test_support::PollUntil(
        done, [&] { client.Pump(); }, limit, std::chrono::microseconds(200));
  }
};

}  // namespace

TEST_F(KcpPeerTest, PeerReceivesTheWireExamplesAndAcceptsAFreshIdOnEveryConnect) {
  GoKcpPeer peer;
  KCPClient client;
  std::vector<Bytes> got;
  client.SetOnData([&](const Bytes& b) { got.push_back(b); });
  client.Connect("127.0.0.1", peer.Port());
  client.Send(NetworkClient::BuildFrame(7, B("hi"), 0));
  client.Send(NetworkClient::BuildFrame(0, {}, 1));
  std::optional<std::string> conv, data, ping;
  // Expect gets only 2 ms per try because it blocks the thread that must also pump the client. The
  // order of the waits matters too: Expect discards lines it passes over, so asking for "msg "
  // first would lose the "conv " line.
  ASSERT_TRUE(
      PumpUntil(client, [&] { return (conv = peer.Expect("conv ", std::chrono::milliseconds(2))).has_value(); }));
  EXPECT_EQ(*conv, "conv " + std::to_string(client.Conv()));
  ASSERT_TRUE(
      PumpUntil(client, [&] { return (data = peer.Expect("msg ", std::chrono::milliseconds(2))).has_value(); }));
  // The head 0x0b counts 11 bytes: type 00, length 00000002, tag 00000007 and the payload 68 69,
  // so 1 + 4 + 4 + 2.
  EXPECT_EQ(*data,
            "msg 0000000b00000000020000000768"
            "69");
  ASSERT_TRUE(
      PumpUntil(client, [&] { return (ping = peer.Expect("msg ", std::chrono::milliseconds(2))).has_value(); }));
  // A ping is type 01 and a zero length with no tag, hence a head of 5.
  EXPECT_EQ(*ping, "msg 000000050100000000");
  ASSERT_TRUE(PumpUntil(client, [&] { return got.size() == 2; }));  // the echoes

  // Connecting again on the same object must start a new conversation. `got` keeps its two echoes,
  // so the next one is the third.
  const auto first = client.Conv();
  client.Connect("127.0.0.1", peer.Port());
  EXPECT_NE(client.Conv(), first);
  client.Send(B("second session"));
  ASSERT_TRUE(
      PumpUntil(client, [&] { return (conv = peer.Expect("conv ", std::chrono::milliseconds(2))).has_value(); }));
  EXPECT_EQ(*conv, "conv " + std::to_string(client.Conv()));
  ASSERT_TRUE(PumpUntil(client, [&] { return got.size() == 3; }));
  EXPECT_EQ(got[2], B("second session"));
}

TEST_F(KcpPeerTest, ThroughARelayDroppingAFifthEveryMessageArrivesOnceInOrderByteExact) {
  GoKcpPeer peer;
  net_testing::UdpRelay relay(peer.Port(), 0.2, 20240601);
  KCPClient client;
  std::vector<Bytes> got;
  client.SetOnData([&](const Bytes& b) { got.push_back(b); });
  client.Connect("127.0.0.1", relay.Port());
  std::mt19937 rng(5);
  std::vector<Bytes> sent;
  // The client puts a 4-byte head before each message. At KCP's default MTU of 1400 a segment
  // holds 1376 bytes after its 24-byte header, so 1371, 1372 and 1373 fall just below, at and just
  // above one full segment, while 40 KiB needs 30 of them.
  const std::size_t sizes[] = {0, 1, 1371, 1372, 1373, 40 * 1024};
  for (int i = 0; i < 200; ++i) {
    // After the six listed sizes, messages 25, 50 and so on up to 175 are 40 KiB and the others 0
    // to 2999 bytes. The fixed seed gives the same messages on every run.
    std::size_t size = i < 6 ? sizes[i] : (i % 25 == 0 ? 40 * 1024 : rng() % 3000);
    Bytes b(size);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    sent.push_back(std::move(b));
  }
  // Index of the next message to send. At most 8 are unanswered at a time: with 10 echoes back,
  // sending pauses once `next` reaches 18.
  std::size_t next = 0;
  ASSERT_TRUE(PumpUntil(
      client,
      [&] {
        // A few messages ahead of the echoes, as a game would have.
        while (next < sent.size() && next < got.size() + 8) client.Send(sent[next++]);
        return got.size() >= sent.size();
      },
      std::chrono::seconds(90)))
      << got.size() << " of " << sent.size() << " back, " << relay.Dropped() << " dropped, " << relay.Forwarded()
      << " forwarded, session " << client.SessionOk();
  ASSERT_EQ(got.size(), sent.size());
  // Comparing by index, after the count has matched, catches a lost, repeated or reordered message
  // as well as a changed byte.
  for (std::size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(got[i], sent[i]) << "message " << i;
  // Without a real drop the run would say nothing about retransmission.
  EXPECT_GT(relay.Dropped(), 0u);
}

TEST_F(KcpPeerTest, NetworkClientGetsABurstWholeAndDropsMalformedBodies) {
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::uint32_t> tags;  // what OnData must see, in order
  };
  std::vector<std::uint32_t> burst;
  for (std::uint32_t t = 1; t <= 60; ++t) burst.push_back(t);
  burst.push_back(1);  // the echo of our own frame
  for (const Case& c : {Case{{"-mode", "burst", "-n", "60"}, burst}, Case{{"-mode", "malformed"}, {99}}}) {
    SCOPED_TRACE(c.flags[1]);
    ClearLogs();
    GoKcpPeer peer(c.flags);
    // The handler runs on the client's worker while this thread polls `tags`.
    std::mutex mutex;
    std::vector<std::uint32_t> tags;
    // Declared after `mutex` and `tags`, so that when a failed ASSERT leaves the test early the
    // client is destroyed before what its handler uses.
    NetworkClient client;
    client.SetOnData([&](std::uint32_t tag, const Bytes&) {
      std::lock_guard lock(mutex);
      tags.push_back(tag);
    });
    client.Connect("127.0.0.1", peer.Port());
    client.Send(1, B("go"));
    ASSERT_TRUE(test_support::PollUntil(
        [&] {
          std::lock_guard lock(mutex);
          return tags.size() >= c.tags.size();
        },
        [] {}, std::chrono::seconds(10), std::chrono::milliseconds(1)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing more may come
    // Stopping first lets the next line read `tags` without the lock.
    client.Stop();
    EXPECT_EQ(tags, c.tags);
    DeliverLogs();
    if (c.flags[1] == "malformed") {
      EXPECT_TRUE(HasLog("head says 16 bytes", engine::LogType::Warning));
      EXPECT_TRUE(HasLog("announces 3 payload bytes", engine::LogType::Warning));
      // 4294967295 is 0xFFFFFFFF, the largest 32-bit length; adding the 9 bytes of type, length
      // and tag to it in 32 bits would wrap to 8.
      EXPECT_TRUE(HasLog("announces 4294967295 payload bytes", engine::LogType::Warning));
      EXPECT_TRUE(HasLog("has no length head", engine::LogType::Warning));
    }
  }
}

namespace {

// The NetworkClient's worker on the manual clock against the real peer: the test moves time one
// pass at a time, the peer answers in real time between passes.
class NetworkClientPeerTest : public test_support::TestBase {
 protected:
  void SetUp() override {
    quietLog_ = true;
    TestBase::SetUp();
  }
  // Moves manual time in 10 ms steps, so 10.5 s is 1050 passes. Time advances only once the worker
  // sleeps, and the pass count is read before the advance, so a pass that finished earlier can't
  // be taken for the one this step caused.
  void Run(NetworkClient& c, double seconds) {
    const int steps = static_cast<int>(std::lround(seconds / 0.01));
    for (int i = 0; i < steps; ++i) {
      ASSERT_TRUE(clock_->WaitForSleepers(1));
      const auto before = c.Passes();
      clock_->Advance(0.01);
      ASSERT_TRUE(test_support::PollUntil([&] { return c.Passes() > before; }, [] {}, std::chrono::seconds(5)));
    }
  }
};

}  // namespace

TEST_F(NetworkClientPeerTest, ASilentPeerIsLeftAfterElevenSecondsForANewConversation) {
  GoKcpPeer peer({"-mode", "silent", "-n", "1"});
  NetworkClient client;
  std::atomic<int> frames{0};
  client.SetOnData([&](std::uint32_t, const Bytes&) { ++frames; });
  client.Connect("127.0.0.1", peer.Port());
  client.Send(5, B("only answer"));
  // Manual time stands still during this wait, so the first frame has to leave without a clock
  // step.
  auto first = peer.Expect("conv ");
  ASSERT_TRUE(first);
  // The answer comes in real time, so manual time creeps on by 10 ms per try until it is seen. The
  // 10.5 s that follow then stay about half a second short of the limit.
  ASSERT_TRUE(test_support::PollUntil([&] { return frames > 0; }, [&] { Run(client, 0.01); }, std::chrono::seconds(5)));
  Run(client, 10.5);
  DeliverLogs();
  EXPECT_FALSE(HasLog("心跳超时"));
  Run(client, 3.0);  // silence passes 11 s; the next ping speaks on the new session
  DeliverLogs();
  EXPECT_EQ(CountLog("心跳超时"), 1u);
  // Expect goes on after the line it returned before, so this is a later conversation and not the
  // first one again.
  auto second = peer.Expect("conv ");
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  client.Stop();
}
