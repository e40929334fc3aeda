#include "net/kcp/network_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/scene/application.h"
#include "memory_kcp_peer.h"
#include "net/kcp/network_manager.h"
#include "support/engine_test.h"

using engine::Bytes;
using kcp_testing::MemoryKcpPeer;

namespace {

Bytes B(const std::string& s) { return {s.begin(), s.end()}; }
const Bytes kPing = {0, 0, 0, 5, 1, 0, 0, 0, 0};

// A NetworkClient on the in-memory network; the test moves the manual clock one worker pass at
// a time and answers as the server between passes, while the worker sleeps.
class NetworkClientTest : public test_support::TestBase {
 protected:
  void SetUp() override {
    quietLog_ = true;
    TestBase::SetUp();
    net_ = std::make_shared<engine::net::MemoryTransport>();
    peer_ = std::make_unique<MemoryKcpPeer>(*net_, 9000);
    client_ = std::make_unique<NetworkClient>(net_);
    ASSERT_TRUE(clock_->WaitForSleepers(1));
  }
  void TearDown() override {
    client_.reset();
    peer_.reset();
    net_.reset();
    TestBase::TearDown();
  }

  // One worker pass per 10 ms step, `seconds` long; the server polls after each.
  void Run(double seconds) {
    const int steps = static_cast<int>(std::lround(seconds / 0.01));
    for (int i = 0; i < steps; ++i) {
      ASSERT_TRUE(clock_->WaitForSleepers(1));
      const auto before = client_->Passes();
      clock_->Advance(0.01);
      ASSERT_TRUE(test_support::PollUntil([&] { return client_->Passes() > before; }, [] {}, std::chrono::seconds(5)));
      ASSERT_TRUE(clock_->WaitForSleepers(1));
      peer_->Poll();
    }
  }

  std::vector<double> PingTimes() const { return pingTimes_; }
  // Records when pings reached the server, by polling its messages (call after each Run).
  void NotePings() {
    for (; seen_ < peer_->messages.size(); ++seen_) {
      if (peer_->messages[seen_] == kPing) pingTimes_.push_back(clock_->Now());
    }
  }

  std::shared_ptr<engine::net::MemoryTransport> net_;
  std::unique_ptr<MemoryKcpPeer> peer_;
  std::unique_ptr<NetworkClient> client_;
  std::vector<double> pingTimes_;
  std::size_t seen_ = 0;
};

}  // namespace

TEST(NetworkFrame, BuildsAndParsesTheWireExamples) {
  EXPECT_EQ(kcp::AddHead(NetworkClient::BuildFrame(7, B("hi"), 0)),
            (Bytes{0, 0, 0, 0x0B, 0, 0, 0, 0, 2, 0, 0, 0, 7, 'h', 'i'}));
  EXPECT_EQ(kcp::AddHead(NetworkClient::BuildFrame(0, {}, 1)), kPing);

  struct Case {
    const char* name;
    Bytes body;
    bool frame;  // counts as seen
    int msgType;
    std::uint32_t tag;
    Bytes payload;
  };
  const std::vector<Case> cases = {
      {"four bytes", {0, 0, 0, 0}, false, 0, 0, {}},
      {"ping", {1, 0, 0, 0, 0}, true, 1, 0, {}},
      {"other type with junk", {9, 0xFF, 0xFF, 0xFF, 0xFF, 1}, true, 9, 0, {}},
      {"empty data frame", {0, 0, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4}, true, 0, 0xA1B2C3D4u, {}},
      {"tag above 2^31", {0, 0, 0, 0, 1, 0xA1, 0xB2, 0xC3, 0xD4, 'z'}, true, 0, 2712847316u, {'z'}},
      {"data frame without its tag", {0, 0, 0, 0, 0, 1}, true, 0xFF, 0, {}},
      {"payload shorter than L", {0, 0, 0, 0, 3, 0, 0, 0, 1, 'a', 'b'}, true, 0xFF, 0, {}},
      {"L = 0xFFFFFFFF", {0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 'a'}, true, 0xFF, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = NetworkClient::ParseFrame(c.body);
    ASSERT_EQ(f.has_value(), c.frame);
    if (!f) continue;
    EXPECT_EQ(f->msgType, c.msgType);
    EXPECT_EQ(f->tag, c.tag);
    EXPECT_EQ(f->payload, c.payload);
  }
}

TEST_F(NetworkClientTest, PingsEveryFourSecondsAndSendsDataFramesAsTheWireSays) {
  client_->Connect("127.0.0.1", 9000);
  client_->Send(7, B("hi"));
  Run(0.05);
  ASSERT_FALSE(peer_->messages.empty());
  EXPECT_EQ(peer_->messages[0], (Bytes{0, 0, 0, 0x0B, 0, 0, 0, 0, 2, 0, 0, 0, 7, 'h', 'i'}));
  for (int i = 0; i < 9; ++i) {
    Run(1.0);
    NotePings();
  }
  auto pings = PingTimes();
  ASSERT_EQ(pings.size(), 2u);
  EXPECT_NEAR(pings[0], 4.0, 0.05);
  EXPECT_NEAR(pings[1], 8.0, 0.1);
}

TEST_F(NetworkClientTest, SilenceReconnectsWithANewIdAndPingsOrFramesKeepItAlive) {
  std::vector<std::pair<std::uint32_t, Bytes>> data;
  int opens = 0;
  client_->SetOnData([&](std::uint32_t tag, const Bytes& p) { data.emplace_back(tag, p); });
  client_->SetOnOpen([&] { ++opens; });
  client_->Connect("127.0.0.1", 9000);
  client_->Send(1, B("hello"));
  Run(0.1);
  ASSERT_EQ(peer_->convs.size(), 1u);

  // A ping refreshes the silence timer, a 4-byte body does not; a data frame with L = 0 arrives.
  Run(5.0);
  peer_->Send(kcp::AddHead(NetworkClient::BuildFrame(0, {}, 1)));
  Run(5.5);
  peer_->Send(kcp::AddHead(Bytes{0, 0, 0, 0}));
  peer_->Send(kcp::AddHead(NetworkClient::BuildFrame(42, {}, 0)));
  Run(0.1);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].first, 42u);
  EXPECT_TRUE(data[0].second.empty());
  EXPECT_EQ(opens, 1);
  const double lastFrame = clock_->Now();
  Run(10.5);
  DeliverLogs();
  EXPECT_FALSE(HasLog("心跳超时"));
  EXPECT_EQ(peer_->convs.size(), 1u);

  // Then silence: at 11 s "心跳超时" and a connect with a fresh conversation id.
  Run(1.0);
  DeliverLogs();
  EXPECT_EQ(CountLog("心跳超时"), 1u);
  EXPECT_GE(clock_->Now() - lastFrame, 11.0);
  Run(0.1);  // the new session speaks at its next ping or send
  client_->Send(2, B("after"));
  Run(0.1);
  ASSERT_EQ(peer_->convs.size(), 2u);
  EXPECT_NE(peer_->convs[0], peer_->convs[1]);
  peer_->Send(kcp::AddHead(NetworkClient::BuildFrame(43, B("x"), 0)));
  Run(0.1);
  EXPECT_EQ(data.size(), 2u);
  EXPECT_EQ(opens, 1);  // once per object
}

TEST_F(NetworkClientTest, ConnectAttemptsAreNeverCloserThanFiveSeconds) {
  std::vector<double> attempts;
  client_->SetOnError([&](const std::string&) { attempts.push_back(clock_->Now()); });
  client_->Connect("nowhere.test", 9000);  // every attempt fails at once and asks for another
  Run(2.0);
  client_->Connect("nowhere.test", 9000);  // 2 s later: throttled
  Run(30.0);
  ASSERT_GE(attempts.size(), 3u);
  for (std::size_t i = 1; i < attempts.size(); ++i) EXPECT_GE(attempts[i] - attempts[i - 1], 5.0);
  EXPECT_DOUBLE_EQ(attempts[0], 0.0);
}

TEST_F(NetworkClientTest, AWorkerPausedForAMinuteTimesOutAtItsNextPass) {
  client_->Connect("127.0.0.1", 9000);
  client_->Send(1, B("x"));
  Run(0.1);
  ASSERT_TRUE(clock_->WaitForSleepers(1));
  const auto before = client_->Passes();
  clock_->Advance(60.0);
  ASSERT_TRUE(test_support::PollUntil([&] { return client_->Passes() > before; }, [] {}, std::chrono::seconds(5)));
  DeliverLogs();
  EXPECT_EQ(CountLog("心跳超时"), 1u);
}

TEST_F(NetworkClientTest, AThrowingHandlerIsLoggedAndTheWorkerGoesOn) {
  int calls = 0;
  client_->SetOnData([&](std::uint32_t tag, const Bytes&) {
    ++calls;
    if (tag == 1) throw std::runtime_error("handler broke");
  });
  client_->Connect("127.0.0.1", 9000);
  client_->Send(1, B("x"));
  Run(0.05);
  peer_->Send(kcp::AddHead(NetworkClient::BuildFrame(1, {}, 0)));
  peer_->Send(kcp::AddHead(NetworkClient::BuildFrame(2, {}, 0)));
  Run(0.1);
  EXPECT_EQ(calls, 2);
  DeliverLogs();
  EXPECT_TRUE(HasLog("handler broke", engine::LogType::Error));
}

TEST_F(NetworkClientTest, NothingHappensAfterStop) {
  client_->Connect("127.0.0.1", 9000);
  client_->Send(1, B("x"));
  Run(0.1);
  const auto sent = peer_->messages.size();
  client_->Stop();  // waits for the current pass
  EXPECT_FALSE(client_->IsRunning());
  clock_->Advance(30.0);
  peer_->Poll();
  client_->Send(2, B("late"));
  peer_->Poll();
  EXPECT_EQ(peer_->messages.size(), sent);
  EXPECT_EQ(peer_->convs.size(), 1u);
  EXPECT_EQ(clock_->Sleepers(), 0);
}

TEST_F(NetworkClientTest, StopFromInsideAHandlerDoesNotWaitForItself) {
  client_->SetOnData([&](std::uint32_t, const Bytes&) { client_->Stop(); });
  client_->Connect("127.0.0.1", 9000);
  client_->Send(1, B("x"));
  Run(0.05);
  peer_->Send(kcp::AddHead(NetworkClient::BuildFrame(1, {}, 0)));
  ASSERT_TRUE(clock_->WaitForSleepers(1));
  clock_->Advance(0.01);
  ASSERT_TRUE(test_support::PollUntil([&] { return !client_->IsRunning(); }, [] {}, std::chrono::seconds(5)));
}

// Stop racing a reconnect, however the threads interleave: after Stop returns no callback runs,
// no session opens, the worker sleeps no more; ASan sees every round's client freed. A reconnect
// is waiting for its 5 s gap, is asked for by the silence check in the very pass Stop cuts short,
// or runs on the worker right after an error handler started Stop from another thread.
TEST_F(NetworkClientTest, StopRacingAReconnectLeavesNothingBehind) {
  enum class When { kScheduled, kSilencePass, kAfterErrorHandler };
  for (When when : {When::kScheduled, When::kSilencePass, When::kAfterErrorHandler}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(static_cast<int>(when) * 100 + round);
      client_.reset();
      peer_ = std::make_unique<MemoryKcpPeer>(*net_, 9000);
      client_ = std::make_unique<NetworkClient>(net_);
      std::atomic<bool> stopped{false};
      std::atomic<int> late{0};
      std::mutex threadMutex;
      std::thread stopper;
      auto note = [&] {
        if (stopped) ++late;
      };
      client_->SetOnOpen(note);
      client_->SetOnData([&](std::uint32_t, const Bytes&) { note(); });
      client_->SetOnError([&](const std::string&) {
        note();
        if (when != When::kAfterErrorHandler) return;
        std::lock_guard lock(threadMutex);
        if (stopper.joinable()) return;
        stopper = std::thread([&] {  // the worker goes on into its reconnect meanwhile
          client_->Stop();
          stopped = true;
        });
      });
      switch (when) {
        case When::kScheduled:
          client_->Connect("nowhere.test", 9000);  // fails at once; the next try waits 5 s
          Run(2.0);
          client_->Stop();
          stopped = true;
          break;
        case When::kSilencePass:
          client_->Connect("127.0.0.1", 9000);
          client_->Send(1, B("x"));
          Run(0.1);
          ASSERT_TRUE(clock_->WaitForSleepers(1));
          clock_->Advance(11.0);  // the next pass finds 11 s of silence and reconnects
          client_->Stop();        // while that pass may be running
          stopped = true;
          break;
        case When::kAfterErrorHandler:
          client_->Connect("nowhere.test", 9000);
          for (int i = 0; i < 2 && !stopped; ++i) {
            if (clock_->WaitForSleepers(1, std::chrono::milliseconds(100))) clock_->Advance(6.0);
          }
          ASSERT_TRUE(test_support::PollUntil([&] { return stopped.load(); }, [] {}, std::chrono::seconds(5)));
          break;
      }
      {
        std::lock_guard lock(threadMutex);
        if (stopper.joinable()) stopper.join();
      }
      EXPECT_FALSE(client_->IsRunning());
      peer_->Poll();
      const auto convs = peer_->convs.size();
      const auto messages = peer_->messages.size();
      clock_->Advance(60.0);
      peer_->Poll();
      client_->Send(2, B("late"));
      peer_->Poll();
      EXPECT_EQ(peer_->convs.size(), convs);
      EXPECT_EQ(peer_->messages.size(), messages);
      EXPECT_EQ(late.load(), 0);
      EXPECT_EQ(clock_->Sleepers(), 0);
    }
  }
}

// A clock whose wall time can jump while its monotonic time goes on: the manual clock inside.
class WallJumpClock final : public engine::Clock {
 public:
  explicit WallJumpClock(std::shared_ptr<engine::ManualClock> inner) : inner_(std::move(inner)) {}
  [[nodiscard]] double Now() const override { return inner_->Now(); }
  [[nodiscard]] std::chrono::system_clock::time_point WallNow() const override {
    return inner_->WallNow() + std::chrono::seconds(jump_.load());
  }
  bool SleepUntil(double deadline, std::stop_token stop) override { return inner_->SleepUntil(deadline, stop); }
  engine::WakeReason WaitUntil(double deadline, engine::Wakeup& wake, std::stop_token stop) override {
    return inner_->WaitUntil(deadline, wake, stop);
  }
  void Jump(std::int64_t seconds) { jump_ += seconds; }

 private:
  std::shared_ptr<engine::ManualClock> inner_;
  std::atomic<std::int64_t> jump_{0};
};

TEST_F(NetworkClientTest, WallClockJumpsChangeNoPingOrSilenceTimer) {
  auto wall = std::make_shared<WallJumpClock>(clock_);
  client_.reset();  // the worker reads the clock installed when it starts
  engine::Clock::Install(wall);
  client_ = std::make_unique<NetworkClient>(net_);
  client_->Connect("127.0.0.1", 9000);
  client_->Send(1, B("x"));
  Run(0.05);
  const auto start = wall->WallNow();
  // A day forward, an hour back, a daylight-saving hour forward, one jump per second.
  const std::int64_t jumps[] = {86400, -3600, 3600, -86400 * 3, 7 * 86400, -60, 0, 0, 0, 0, 0};
  for (std::int64_t j : jumps) {
    wall->Jump(j);
    Run(1.0);
    NotePings();
  }
  EXPECT_NE(wall->WallNow() - start, std::chrono::seconds(11));  // the wall clock did move away
  DeliverLogs();
  auto pings = PingTimes();
  ASSERT_EQ(pings.size(), 2u);
  EXPECT_NEAR(pings[0], 4.0, 0.05);
  EXPECT_NEAR(pings[1], 8.0, 0.1);
  // The peer never answered: silence ends the session at 11 s of monotonic time, not before.
  EXPECT_EQ(CountLog("心跳超时"), 1u);
  EXPECT_EQ(peer_->convs.size(), 1u);
  client_.reset();
  engine::Clock::Install(clock_);
}

TEST(NetworkManager, InitCallsBackAtOnceAndSendAfterStopIsDropped) {
  auto net = std::make_shared<engine::net::MemoryTransport>();
  engine::net::Transport::Install(net);
  MemoryKcpPeer peer(*net, 9100);
  bool called = false;
  NetworkManager::Init("127.0.0.1", 9100, [&] { called = true; });
  EXPECT_TRUE(called);  // before any frame has arrived
  ASSERT_TRUE(NetworkManager::Client());
  NetworkManager::Send(5u, std::string("hi"));
  ASSERT_TRUE(
      test_support::PollUntil([&] { return !peer.messages.empty(); }, [&] { peer.Poll(); }, std::chrono::seconds(5)));
  EXPECT_EQ(peer.messages[0], kcp::AddHead(NetworkClient::BuildFrame(5, B("hi"), 0)));
  NetworkManager::Stop();
  EXPECT_FALSE(NetworkManager::Client());
  NetworkManager::Send(6u, std::string("dropped"));
  NetworkManager::SendMessage(6u, B("dropped"));

  // Application quit stops the client too.
  NetworkManager::Init("127.0.0.1", 9100, nullptr);
  ASSERT_TRUE(NetworkManager::Client());
  engine::Application::RaiseQuit();
  EXPECT_FALSE(NetworkManager::Client());
  engine::net::Transport::Install(nullptr);
}
