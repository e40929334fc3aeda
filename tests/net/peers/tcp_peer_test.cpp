/*
 * Exercises TCPClient against a Node frame server over loopback, with one server process shared by
 * the whole suite and a new client and looper for each test. A test sends a command as a frame
 * body, then steps engine frames until the callbacks have recorded the expected bodies or
 * disconnect reasons. The server's replies cover joined, split, cut-off and stalled frames.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/scene/scene_object.h"
#include "net/tcp/tcp_client.h"
#include "peers.h"
#include "sched/looper_manager.h"
#include "support/engine_test.h"

using engine::Bytes;

namespace {

Bytes B(const std::string& s) { return {s.begin(), s.end()}; }

class TcpPeerTest : public test_support::EngineTest {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<net_testing::TcpFrameServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    quietLog_ = true;
    EngineTest::SetUp();
    looper_ = engine::SceneObject::Create("GameApp")->AddComponent<Vesperin::LooperManager>();
    client_ = std::make_unique<TCPClient>(engine::Handle<Vesperin::LooperManager>(looper_));
    client_->SetOnOpen([this] { ++opens_; });
    client_->SetOnData([this](const Bytes& b) {
      // Delivery on the main thread is what lets `data_` go without a lock.
      EXPECT_TRUE(engine::Log::IsMainThread());
      data_.push_back(b);
    });
    client_->SetOnDisconnect([this](const std::string& r) { disconnects_.push_back(r); });
  }
  void TearDown() override {
    // The client holds a handle to the looper, so it goes before the engine and its scene are torn
    // down.
    client_.reset();
    EngineTest::TearDown();
  }

  void Open() {
    client_->Connect("127.0.0.1", server_->Port("tcp"));
    // Waits for exactly one open, so a test that opens again must first set `opens_` back to 0.
    ASSERT_TRUE(StepUntil([&] { return opens_ == 1; }));
  }

  static inline std::unique_ptr<net_testing::TcpFrameServer> server_;
  Vesperin::LooperManager* looper_ = nullptr;
  std::unique_ptr<TCPClient> client_;
  int opens_ = 0;
  std::vector<Bytes> data_;
  std::vector<std::string> disconnects_;
};

}  // namespace

TEST_F(TcpPeerTest, EchoesCoalescedAndSplitFramesAndTheLargestBody) {
  Open();
  client_->WriteMessage(B("coalesce:5"));
  // `data_` is not cleared between steps, so the expected totals run 5, then 7, then 8.
  ASSERT_TRUE(StepUntil([&] { return data_.size() == 5; }));
  EXPECT_EQ(data_, (std::vector<Bytes>{B("c0"), B("c1"), B("c2"), B("c3"), B("c4")}));
  client_->WriteMessage(B("split"));
  ASSERT_TRUE(StepUntil([&] { return data_.size() == 7; }));
  EXPECT_EQ(data_[5], B("split-one"));
  EXPECT_EQ(data_[6], B("split-two"));
  Bytes big(65535);
  // No power of two is a multiple of 253, so a block shifted by 256 or 4096 bytes, say, would show
  // up as a mismatch.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 253);
  client_->WriteMessage(big);
  ASSERT_TRUE(StepUntil([&] { return data_.size() == 8; }));
  EXPECT_EQ(data_[7], big);
  EXPECT_TRUE(disconnects_.empty());
}

TEST_F(TcpPeerTest, EndingsReportTheirReasons) {
  struct Case {
    const char* command;
    std::vector<Bytes> data;
  };
  // The four endings share one reason and differ in the data before it: "empty-close" still
  // delivers one empty body, while a frame cut off midway delivers nothing.
  for (const Case& c :
       {Case{"empty-close", {Bytes{}}}, Case{"close-mid", {}}, Case{"reset-mid", {}}, Case{"close", {}}}) {
    SCOPED_TRACE(c.command);
    data_.clear();
    disconnects_.clear();
    opens_ = 0;
    Open();
    client_->WriteMessage(B(c.command));
    ASSERT_TRUE(StepUntil([&] { return !disconnects_.empty(); }));
    EXPECT_EQ(disconnects_, (std::vector<std::string>{"read error"}));
    EXPECT_EQ(data_, c.data);
  }
}

TEST_F(TcpPeerTest, RefusedConnectAndOwnerCloseOfAStalledRead) {
  int port;
  {
    net_testing::TcpFrameServer gone;
    // The server ends with this scope, leaving a port that was just in use and now has no
    // listener.
    port = gone.Port("tcp");
  }
  client_->Connect("127.0.0.1", port);
  ASSERT_TRUE(StepUntil([&] { return !disconnects_.empty(); }));
  // A refused connection is reported with the same text as a timeout.
  EXPECT_EQ(disconnects_[0], "connect timeout");

  disconnects_.clear();
  Open();
  client_->WriteMessage(B("stall"));  // 65535 announced, 10 bytes sent, then nothing
  for (int i = 0; i < 20; ++i) Frame();
  client_->Close();
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_TRUE(data_.empty());
  // A close by the owner raises no disconnect callback, and the partial body is never delivered.
  EXPECT_TRUE(disconnects_.empty());
  client_->WriteMessage(B("after close"));
  DeliverLogs();
  EXPECT_TRUE(HasLog("client not connected.", engine::LogType::Error));
}

TEST_F(TcpPeerTest, AThousandWritesFromFourThreadsComeBackIntactInEachThreadsOrder) {
  Open();
  {
    // The jthreads join at the end of this scope, so all 4 × 250 writes have been made before the
    // frames are stepped.
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([this, t] {
        for (int i = 0; i < 250; ++i) client_->WriteMessage(B("t" + std::to_string(t) + ":" + std::to_string(i)));
      });
    }
  }
  ASSERT_TRUE(StepUntil([&] { return data_.size() >= 1000; }));
  ASSERT_EQ(data_.size(), 1000u);
  // Next number expected from each writer. Threads may interleave freely, but "t2:17" passes only
  // as the eighteenth frame from writer 2; with the total fixed at 1000, that also rules out gaps
  // and repeats.
  int next[4] = {0, 0, 0, 0};
  for (const auto& f : data_) {
    std::string s(f.begin(), f.end());
    int t = s[1] - '0';
    ASSERT_EQ(s, "t" + std::to_string(t) + ":" + std::to_string(next[t]));
    ++next[t];
  }
}
