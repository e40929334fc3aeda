/*
 * Checks a TCP client whose messages travel behind a two-byte length, low byte first. The framing
 * functions are tested directly on byte buffers. The client runs on an in-memory network, where
 * the test holds the server end, writes raw bytes to it and plants faults on a chosen connect,
 * read or write by its number. What the client receives is queued on a LooperManager and reaches
 * the callbacks during a frame, so tests step frames until the recorded opens, data or disconnects
 * show the result, and step a few more where nothing may follow.
 */
#include "net/tcp/tcp_client.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/net/memory_transport.h"
#include "engine/scene/scene_object.h"
#include "sched/looper_manager.h"
#include "sched/main_thread.h"
#include "support/engine_test.h"

using engine::Bytes;
using engine::net::Fault;
using engine::net::Step;

namespace {

Bytes B(const std::string& s) { return {s.begin(), s.end()}; }

TEST(TcpFrames, CutterKeepsPartialFramesAndDeliversEmptyOnesAtOnce) {
  struct Case {
    const char* name;
    Bytes in;
    std::vector<Bytes> frames;
    Bytes rest;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {}},
      {"one byte of a length", {3}, {}, {3}},
      {"lone empty frame", {0, 0}, {{}}, {}},
      {"two frames in one read", {1, 0, 'a', 2, 0, 'b', 'c'}, {{'a'}, {'b', 'c'}}, {}},
      {"frame and a half", {1, 0, 'a', 3, 0, 'x'}, {{'a'}}, {3, 0, 'x'}},
      {"announced 65535, little came", {0xFF, 0xFF, 1, 2, 3}, {}, {0xFF, 0xFF, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // CutFrames takes whole frames off the front and leaves the remainder in its argument, hence
    // the copy. The remainder keeps its length bytes: from 1 0 a 3 0 x it delivers "a" and leaves
    // 3 0 x, ready for the next read to be appended.
    Bytes buffer = c.in;
    EXPECT_EQ(tcp::CutFrames(buffer), c.frames);
    EXPECT_EQ(buffer, c.rest);
  }
  EXPECT_EQ(tcp::Frame(B("abc")), (Bytes{3, 0, 'a', 'b', 'c'}));
  // 65535 is the largest length two bytes can hold, giving 65537 with the header. One more byte
  // cannot be announced, so Frame returns nothing.
  EXPECT_EQ(tcp::Frame(Bytes(65535))->size(), 65537u);
  EXPECT_FALSE(tcp::Frame(Bytes(65536)));
}

// A TCPClient on the in-memory network, with a server end the test drives byte by byte.
class TCPClientTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    quietLog_ = true;
    EngineTest::SetUp();
    looper_ = engine::SceneObject::Create("GameApp")->AddComponent<Vesperin::LooperManager>();
    net_ = std::make_shared<engine::net::MemoryTransport>();
    // Runs once for each accepted connection, and the newest becomes server_. A test that connects
    // again therefore talks to the new socket.
    net_->Listen(7000, [this](std::unique_ptr<engine::net::ByteStream> s) {
      std::lock_guard lock(mutex_);
      if (server_) oldServers_.push_back(std::move(server_));  // kept open: only the client closes
      server_ = std::move(s);
    });
    client_ = std::make_unique<TCPClient>(engine::Handle<Vesperin::LooperManager>(looper_), net_);
    client_->SetOnOpen([this] {
      EXPECT_TRUE(engine::Log::IsMainThread());
      ++opens_;
    });
    client_->SetOnData([this](const Bytes& b) { data_.push_back(b); });
    client_->SetOnDisconnect([this](const std::string& r) { disconnects_.push_back(r); });
  }
  void TearDown() override {
    // The client goes before the server ends, so that closing those cannot raise a disconnect into
    // a fixture that is being taken apart.
    client_.reset();
    server_.reset();
    oldServers_.clear();
    net_.reset();
    EngineTest::TearDown();
  }

  void Open() {
    client_->Connect("127.0.0.1", 7000);
    // opens_ is not reset between connections, so Open() serves for the first connect of a test
    // only.
    ASSERT_TRUE(StepUntil([&] { return opens_ == 1; }));
  }

  void ServerWrite(const Bytes& b) {
    std::lock_guard lock(mutex_);
    // The write may finish after this method has returned; the completion handler holds the copy
    // so that the bytes live until then.
    auto copy = std::make_shared<Bytes>(b);
    server_->AsyncWrite(*copy, [copy](std::error_code, std::size_t) {});
  }

  // Everything the server end has read, until `n` bytes are there.
  Bytes ServerRead(std::size_t n) {
    Bytes got;
    while (got.size() < n) {
      // Buffer and promise are shared with the handler, because after a wait that timed out the
      // read may still complete and write to them. The size exceeds the largest frame, 65537
      // bytes.
      auto buf = std::make_shared<std::vector<std::uint8_t>>(70000);
      auto p = std::make_shared<std::promise<std::size_t>>();
      // An error is turned into a count of 0, which ends the loop. The caller then gets fewer
      // bytes than it asked for and its comparison fails, instead of the test hanging.
      server_->AsyncReadSome(*buf, [p, buf](std::error_code ec, std::size_t k) { p->set_value(ec ? 0 : k); });
      auto f = p->get_future();
      if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) break;
      std::size_t k = f.get();
      if (k == 0) break;
      got.insert(got.end(), buf->begin(), buf->begin() + static_cast<long>(k));
    }
    return got;
  }

  Vesperin::LooperManager* looper_ = nullptr;
  std::shared_ptr<engine::net::MemoryTransport> net_;
  std::mutex mutex_;
  std::unique_ptr<engine::net::ByteStream> server_;
  std::vector<std::unique_ptr<engine::net::ByteStream>> oldServers_;
  std::unique_ptr<TCPClient> client_;
  int opens_ = 0;
  std::vector<Bytes> data_;
  std::vector<std::string> disconnects_;
};

}  // namespace

TEST_F(TCPClientTest, FramesSplitAtEveryByteArriveWholeOnceInOrder) {
  net_->ServerFaults().At(Step::kWrite, 1, Fault::Split(1));
  Open();
  // The three frames take 5 + 2 + 7 = 14 bytes, so the loop below caps reads 1 to 16, enough for
  // one byte at a time.
  Bytes stream;
  for (const char* s : {"one", "", "three"}) {
    auto f = tcp::Frame(B(s));
    stream.insert(stream.end(), f->begin(), f->end());
  }
  // Byte by byte: every client read is capped at one byte.
  for (int i = 1; i <= static_cast<int>(stream.size()) + 2; ++i)
    net_->ClientFaults().At(Step::kRead, i, Fault::Split(1));
  ServerWrite(stream);
  ASSERT_TRUE(StepUntil([&] { return data_.size() == 3; }));
  EXPECT_EQ(data_, (std::vector<Bytes>{B("one"), B(""), B("three")}));
  // One more frame shows that no message is delivered twice.
  Frame();
  EXPECT_EQ(data_.size(), 3u);
}

TEST_F(TCPClientTest, ALoneEmptyFrameArrivesBeforeTheServerCloses) {
  Open();
  // A length of zero and no body: the frame is complete with its header and must not wait for
  // further bytes.
  ServerWrite({0, 0});
  {
    std::lock_guard lock(mutex_);
    server_->Close();
  }
  ASSERT_TRUE(StepUntil([&] { return !disconnects_.empty(); }));
  // The wait above was for the disconnect alone, so the message must have been delivered by then.
  EXPECT_EQ(data_, (std::vector<Bytes>{Bytes{}}));
  EXPECT_EQ(disconnects_, (std::vector<std::string>{"read error"}));
}

TEST_F(TCPClientTest, WritesAreFramedAndRefusedWhenTheyCannotBe) {
  client_->WriteMessage(B("early"));
  DeliverLogs();
  EXPECT_TRUE(HasLog("client not connected.", engine::LogType::Error));
  Open();
  client_->WriteMessage(B("abc"));
  client_->WriteMessage(Bytes(65536));
  DeliverLogs();
  EXPECT_TRUE(HasLog("longer than 65535", engine::LogType::Error));
  // "early" was refused and not kept for later; otherwise it would be the first thing the server
  // reads.
  EXPECT_EQ(ServerRead(5), (Bytes{3, 0, 'a', 'b', 'c'}));
}

TEST_F(TCPClientTest, ResetMidFrameAndRefusedConnectsReportTheirReasons) {
  Open();
  // Announces 65535 bytes and sends three, so the client is left holding an unfinished frame.
  ServerWrite({0xFF, 0xFF, 1, 2, 3});
  // The partial frame was the server's write 1; write 2 fails and breaks the connection.
  net_->ServerFaults().At(Step::kWrite, 2, Fault::Fail());
  ServerWrite({4});
  ASSERT_TRUE(StepUntil([&] { return !disconnects_.empty(); }));
  EXPECT_EQ(disconnects_[0], "read error");
  // An unfinished frame is dropped with its connection, not handed over in part.
  EXPECT_TRUE(data_.empty());

  client_->Connect("127.0.0.1", 7999);  // nobody listens
  ASSERT_TRUE(StepUntil([&] { return disconnects_.size() == 2; }));
  EXPECT_EQ(disconnects_[1], "connect timeout");

  client_->Connect("no-address.test", 7000);
  DeliverLogs();
  EXPECT_TRUE(HasLog("host invalid", engine::LogType::Error));
  // A host that is no address is reported in the log alone: no third disconnect may follow in
  // these frames.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(disconnects_.size(), 2u);
}

TEST_F(TCPClientTest, OwnerCloseAndReconnectRaiseNothingFromTheOldSocket) {
  Open();
  // A close by the owner is not a disconnect, so the callback stays silent.
  client_->Close();
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_TRUE(disconnects_.empty());

  // A delayed connect of an old socket completes after a new one opened: it must not touch it.
  net_->ClientFaults().At(Step::kConnect, 2, Fault::Delay(5.0));
  client_->Connect("127.0.0.1", 7000);  // connect 2, delayed
  client_->Connect("127.0.0.1", 7000);  // connect 3 replaces it silently
  // The second open is that of connect 3; connect 2 is still waiting on the clock.
  ASSERT_TRUE(StepUntil([&] { return opens_ == 2; }));
  ASSERT_TRUE(net_->WaitIdle());
  clock_->Advance(5.0);  // the old connect completes now
  for (int i = 0; i < 5; ++i) Frame();
  // The completion released by the clock has to pass through the network first; the frame after it
  // then delivers whatever that may have queued.
  ASSERT_TRUE(net_->WaitIdle());
  Frame();
  // Would be 3 if the replaced socket still reported its connect.
  EXPECT_EQ(opens_, 2);
  EXPECT_TRUE(disconnects_.empty());
}

TEST_F(TCPClientTest, WritesFromFourThreadsNeverInterleave) {
  Open();
  std::vector<std::jthread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([this, t] {
      for (int i = 0; i < 250; ++i) client_->WriteMessage(B("t" + std::to_string(t) + ":" + std::to_string(i)));
    });
  }
  // Destroying the jthreads joins them, so all 1000 writes have been made before the server reads.
  writers.clear();
  // Serves only to add up the expected size. A frame is 2 bytes plus its text, which is equally
  // long for every thread because the thread number is one digit; the total is 7560 bytes.
  Bytes all;
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 250; ++i) all.resize(all.size() + 2 + ("t0:" + std::to_string(i)).size());
  }
  Bytes got = ServerRead(all.size());
  auto frames = tcp::CutFrames(got);
  ASSERT_EQ(frames.size(), 1000u);
  EXPECT_TRUE(got.empty());
  int next[4] = {0, 0, 0, 0};
  for (const auto& f : frames) {
    std::string s(f.begin(), f.end());
    // Threads may alternate freely, but within each one the numbers must rise by one. The digit
    // after "t" selects the counter.
    int t = s[1] - '0';
    ASSERT_EQ(s, "t" + std::to_string(t) + ":" + std::to_string(next[t])) << "each thread's frames in its order";
    ++next[t];
  }
}

TEST_F(TCPClientTest, AClientDroppedWithCallbacksQueuedCallsNothing) {
  Open();
  ServerWrite({1, 0, 'x'});
  ASSERT_TRUE(net_->WaitIdle());
  // Waits without running a frame, so the delivery is queued but not yet made. The lock is needed
  // because the queue is filled from the network's side.
  ASSERT_TRUE(test_support::PollUntil(
      [&] {
        std::lock_guard lock(looper_->mLock);
        return !looper_->actions.empty();
      },
      [] {}, std::chrono::seconds(5)));
  client_.reset();
  // Runs the queue after the client has gone; the queued callback must notice that and do nothing.
  Frame();
  EXPECT_TRUE(data_.empty());
}

TEST_F(TCPClientTest, AnswersWrittenWhileFramesAreDeliveredAllGoOutEvenPastAThrowingHandler) {
  Open();
  client_->SetOnData([this](const Bytes& b) {
    data_.push_back(b);
    // Written before the throw, so the answer to "b" has to go out too, and the exception must not
    // keep "c" from being delivered.
    client_->WriteMessage(Bytes{'r', b[0]});
    if (b[0] == 'b') throw std::runtime_error("handler broke");
  });
  ServerWrite({1, 0, 'a', 1, 0, 'b', 1, 0, 'c'});  // one read, one delivery
  ASSERT_TRUE(StepUntil([&] { return data_.size() == 3; }));
  EXPECT_EQ(data_, (std::vector<Bytes>{B("a"), B("b"), B("c")}));
  // Three answers of 2 length bytes and 2 body bytes make 12.
  EXPECT_EQ(ServerRead(12), (Bytes{2, 0, 'r', 'a', 2, 0, 'r', 'b', 2, 0, 'r', 'c'}));
  DeliverLogs();
  EXPECT_TRUE(HasLog("handler broke", engine::LogType::Error));
}

TEST_F(TCPClientTest, FramesQueuedForALooperThatWentArriveThroughTheDispatcher) {
  // Sets up the dispatcher that takes over once the looper is gone.
  Vesperin::MainThread::initMainThread(false);
  Open();
  ServerWrite({1, 0, 'a'});
  // Makes sure that "a" sits in the looper's queue, undelivered, when the looper is destroyed.
  ASSERT_TRUE(test_support::PollUntil(
      [&] {
        std::lock_guard lock(looper_->mLock);
        return !looper_->actions.empty();
      },
      [] {}, std::chrono::seconds(5)));
  engine::DestroyImmediate(looper_);  // its queue goes with it
  looper_ = nullptr;
  ServerWrite({1, 0, 'b'});
  ASSERT_TRUE(StepUntil([&] { return data_.size() == 2; }));
  // "a" must not be lost with the queue, nor overtaken by "b", which was sent after the looper had
  // gone.
  EXPECT_EQ(data_, (std::vector<Bytes>{B("a"), B("b")}));
}
