/*
 * Drives the in-memory transport through connects, reads, writes, datagrams and injected faults
 * while a manual clock controls time. Both fixtures install that clock globally before they create
 * the transport, and delayed data is released when a test calls Advance. Faults are registered per
 * side, by kind of step and a count starting at 1, before the operation they are to strike. Stream
 * completions come through callbacks that the helpers turn into waits, while datagrams are
 * collected by calling Receive until it returns nothing.
 */
#include "engine/net/memory_transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "support/wait.h"

using namespace engine::net;

namespace {

std::vector<std::uint8_t> B(const std::string& s) { return {s.begin(), s.end()}; }
std::string S(std::span<const std::uint8_t> b) { return {b.begin(), b.end()}; }

// A manual clock and a memory network with one accepting server end kept by the test.
class MemoryStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<engine::ManualClock>();
    engine::Clock::Install(clock_);
    net_ = std::make_shared<MemoryTransport>();
    // The server end is stored before accepted_ is set, so a thread that sees the flag also sees
    // the stream.
    net_->Listen(7000, [this](std::unique_ptr<ByteStream> s) {
      server_ = std::move(s);
      accepted_ = true;
    });
  }
  // Both stream ends are released before the test drops its network. Putting the real clock back
  // keeps later tests from running on one that moves only by Advance.
  void TearDown() override {
    client_.reset();
    server_.reset();
    net_.reset();
    engine::Clock::Install(std::make_shared<engine::RealClock>());
  }

  // The listener must have accepted by the time the connect callback reports success, so server_
  // can be used as soon as this returns.
  void ConnectClient() {
    client_ = net_->NewStream();
    std::promise<std::error_code> done;
    client_->AsyncConnect({"127.0.0.1", 7000}, [&](std::error_code ec) { done.set_value(ec); });
    ASSERT_FALSE(done.get_future().get());
    ASSERT_TRUE(accepted_);
  }

  // One read of up to `max` bytes on `s`, waited for in real time (bounded).
  std::pair<std::error_code, std::string> Read(ByteStream& s, std::size_t max = 64) {
    std::vector<std::uint8_t> buf(max);
    auto p = std::make_shared<std::promise<std::pair<std::error_code, std::string>>>();
    auto f = p->get_future();
    s.AsyncReadSome(buf, [&buf, p](std::error_code ec, std::size_t n) { p->set_value({ec, S({buf.data(), n})}); });
    // The limit turns a read that gets no data into a timed_out result instead of a hung test.
    if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
      return {std::make_error_code(std::errc::timed_out), ""};
    return f.get();
  }

  // Blocks with no limit until the write completes, which keeps bytes and p alive for the
  // callback. A write held back by the manual clock would therefore hang here; the delay test
  // calls AsyncWrite directly for that reason.
  std::error_code Write(ByteStream& s, const std::string& text) {
    auto bytes = B(text);
    std::promise<std::error_code> p;
    s.AsyncWrite(bytes, [&](std::error_code ec, std::size_t) { p.set_value(ec); });
    return p.get_future().get();
  }

  std::shared_ptr<engine::ManualClock> clock_;
  std::shared_ptr<MemoryTransport> net_;
  std::unique_ptr<ByteStream> client_;
  std::unique_ptr<ByteStream> server_;
  std::atomic<bool> accepted_{false};
};

}  // namespace

TEST_F(MemoryStreamTest, BytesFlowBothWaysAndCloseEndsThePeersStream) {
  ConnectClient();
  EXPECT_FALSE(Write(*client_, "hello"));
  EXPECT_EQ(Read(*server_).second, "hello");
  EXPECT_FALSE(Write(*server_, "back"));
  EXPECT_EQ(Read(*client_).second, "back");

  EXPECT_FALSE(Write(*client_, "last"));
  client_->Close();
  EXPECT_EQ(Read(*server_).second, "last");  // data before the end is still read
  EXPECT_EQ(Read(*server_).first, make_error_code(NetError::kEndOfStream));
  // Writing on an end that was closed locally must return an error.
  EXPECT_TRUE(Write(*client_, "after close"));
}

// The fixture listens on 7000 only, so 7001 has no listener.
TEST_F(MemoryStreamTest, ConnectToAPortNobodyListensOnIsRefused) {
  auto s = net_->NewStream();
  std::promise<std::error_code> done;
  s->AsyncConnect({"127.0.0.1", 7001}, [&](std::error_code ec) { done.set_value(ec); });
  EXPECT_EQ(done.get_future().get(), std::make_error_code(std::errc::connection_refused));
}

TEST_F(MemoryStreamTest, FaultsStrikeAtTheirStep) {
  struct Case {
    const char* name;
    Step step;
    Fault fault;
    std::vector<std::string> serverReads;  // what the server's reads see, in order
  };
  // Split(2) cuts the first read to two bytes and leaves the rest for the next. Loss drops the
  // first write, though the writer is still told it succeeded, so the server sees just the second.
  const std::vector<Case> cases = {
      {"split read", Step::kRead, Fault::Split(2), {"ab", "cdef"}},
      {"lost write", Step::kWrite, Fault::Loss(), {"cdef"}},
      {"duplicated write", Step::kWrite, Fault::Duplicate(), {"abcdef"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs again for each row, on top of the call gtest makes, so step counts and faults from one
    // row do not reach the next. Faults must be set before ConnectClient and the writes.
    SetUp();
    // The server's reads are its end's step 1, 2...; the client's writes its step 1, 2...
    (c.step == Step::kRead ? net_->ServerFaults() : net_->ClientFaults()).At(c.step, 1, c.fault);
    ConnectClient();
    // The duplicate row makes a single write of "abc", which the server reads as one chunk,
    // "abcabc". The other rows write "ab" and then "cdef".
    EXPECT_FALSE(Write(*client_, c.fault.kind == Fault::Kind::kDuplicate ? "abc" : "ab"));
    if (c.fault.kind != Fault::Kind::kDuplicate) {
      EXPECT_FALSE(Write(*client_, "cdef"));
    }
    std::string seen;
    for (const auto& want : c.serverReads) {
      auto [ec, got] = Read(*server_);
      EXPECT_FALSE(ec);
      seen = got;
      if (c.fault.kind == Fault::Kind::kDuplicate) {
        EXPECT_EQ(got, "abcabc");
      } else if (c.step == Step::kRead) {
        EXPECT_EQ(got, want);
      }
    }
    if (c.fault.kind == Fault::Kind::kLoss) {
      EXPECT_EQ(seen, "cdef");
    }
    TearDown();
  }
}

TEST_F(MemoryStreamTest, FailedWriteResetsBothEnds) {
  net_->ClientFaults().At(Step::kWrite, 2, Fault::Fail());
  ConnectClient();
  EXPECT_FALSE(Write(*client_, "one"));
  EXPECT_EQ(Write(*client_, "two"), std::make_error_code(std::errc::connection_reset));
  // The reset also discards "one", which was written successfully but not yet read: the server's
  // first read reports the error and not the data.
  EXPECT_EQ(Read(*server_).first, std::make_error_code(std::errc::connection_reset));
  EXPECT_EQ(Read(*client_).first, std::make_error_code(std::errc::connection_reset));
}

TEST_F(MemoryStreamTest, DelayedWriteArrivesWhenTheManualClockGetsThereAndKeepsOrder) {
  // Only the first write is delayed, yet the second must wait behind it, because a stream may not
  // reorder its bytes.
  net_->ClientFaults().At(Step::kWrite, 1, Fault::Delay(2.0));
  ConnectClient();
  auto first = B("slow");
  auto second = B("-fast");
  std::atomic<int> written{0};
  client_->AsyncWrite(first, [&](std::error_code, std::size_t) { ++written; });
  client_->AsyncWrite(second, [&](std::error_code, std::size_t) { ++written; });
  std::vector<std::uint8_t> buf(64);
  std::atomic<std::size_t> got{0};
  server_->AsyncReadSome(buf, [&](std::error_code, std::size_t n) { got = n; });
  // Lets the transport finish what it can do at the current time, so the zeros checked next mean
  // the data is held back and not merely late.
  ASSERT_TRUE(net_->WaitIdle());
  EXPECT_EQ(got.load(), 0u);
  EXPECT_EQ(written.load(), 0);
  clock_->Advance(1.0);
  ASSERT_TRUE(net_->WaitIdle());
  EXPECT_EQ(got.load(), 0u);
  // The clock now stands at 2.0 seconds, the moment the delayed write falls due.
  clock_->Advance(1.0);
  ASSERT_TRUE(test_support::PollUntil([&] { return written == 2 && got > 0; }, [] {}, std::chrono::seconds(5)));
  std::string seen = S({buf.data(), got.load()});
  // The nine bytes may come in one read or as "slow" and "-fast" separately, so a second read is
  // made only when the first was short.
  if (seen.size() < 9) seen += Read(*server_).second;
  EXPECT_EQ(seen, "slow-fast");
}

namespace {

class MemoryDatagramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<engine::ManualClock>();
    engine::Clock::Install(clock_);
    net_ = std::make_shared<MemoryTransport>();
    // a_ is the client side of the pair: faults set through ClientFaults strike its sends, and b_
    // receives them.
    std::tie(a_, b_) = net_->DatagramPair();
  }
  void TearDown() override { engine::Clock::Install(std::make_shared<engine::RealClock>()); }

  // Stops at the first empty Receive, so it returns what has arrived by the clock's current time
  // and leaves delayed datagrams for a later call.
  std::vector<std::string> Drain(Datagram& d) {
    std::vector<std::string> out;
    std::uint8_t buf[256];
    std::error_code ec;
    while (auto n = d.Receive(buf, ec)) out.push_back(S({buf, *n}));
    return out;
  }

  std::shared_ptr<engine::ManualClock> clock_;
  std::shared_ptr<MemoryTransport> net_;
  std::unique_ptr<Datagram> a_, b_;
};

}  // namespace

TEST_F(MemoryDatagramTest, FaultsAtStepNLoseDuplicateDelayOrFail) {
  // Steps count sends on this side: "2" is lost, "3" arrives twice, "4" is held for one second and
  // "6" fails. Only the failure is reported to the sender; the other faults still return success.
  net_->ClientFaults().At(Step::kSend, 2, Fault::Loss());
  net_->ClientFaults().At(Step::kSend, 3, Fault::Duplicate());
  net_->ClientFaults().At(Step::kSend, 4, Fault::Delay(1.0));
  net_->ClientFaults().At(Step::kSend, 6, Fault::Fail(std::make_error_code(std::errc::network_unreachable)));
  int rang = 0;
  b_->SetOnReadable([&] { ++rang; });
  for (const char* m : {"1", "2", "3", "4", "5"}) EXPECT_FALSE(a_->Send(B(m)));
  EXPECT_EQ(a_->Send(B("6")), std::make_error_code(std::errc::network_unreachable));
  EXPECT_EQ(Drain(*b_), (std::vector<std::string>{"1", "3", "3", "5"}));
  // Four datagrams were drained for three rings, so the two copies of "3" share one.
  EXPECT_EQ(rang, 3);  // one ring per immediate arrival, not for the delayed one
  clock_->Advance(1.0);
  EXPECT_EQ(Drain(*b_), (std::vector<std::string>{"4"}));
  EXPECT_TRUE(b_->Send(B("x")) == std::error_code{});
  EXPECT_EQ(Drain(*a_), (std::vector<std::string>{"x"}));
}

TEST_F(MemoryDatagramTest, SeededConditionsRepeatExactly) {
  auto run = [&](std::uint64_t seed) {
    // Rebuilds the clock and network for each run, so the seed is the only thing that differs
    // between runs.
    SetUp();
    net_->SetConditions({.loss = 0.2, .duplicate = 0.1, .reorder = 0.3, .maxDelay = 0.05, .seed = seed});
    for (int i = 0; i < 200; ++i) a_->Send(B(std::to_string(i)));
    // 0.1 seconds is past the maximum delay of 0.05, so held datagrams are released before the
    // drain.
    clock_->Advance(0.1);
    return Drain(*b_);
  };
  auto first = run(7);
  EXPECT_EQ(first, run(7));
  EXPECT_NE(first, run(8));
  // With 200 sends, a loss of 0.2 leaves about 160 and duplicates add roughly 16, so the bounds of
  // 120 and 240 leave wide room for chance.
  EXPECT_LT(first.size(), 200u + 40u);
  EXPECT_GT(first.size(), 120u);
  // Reordering must show up as a number smaller than the one before it. The values are compared as
  // integers, since as strings "10" would sort before "9".
  EXPECT_FALSE(
      std::is_sorted(first.begin(), first.end(), [](auto& x, auto& y) { return std::stoi(x) < std::stoi(y); }));
}

TEST_F(MemoryDatagramTest, BoundSocketAnswersItsLastSenderAndClosedSocketsRefuse) {
  auto server = net_->Bind(9000);
  auto client = net_->NewDatagram();
  ASSERT_FALSE(client->Connect({"127.0.0.1", 9000}));
  EXPECT_FALSE(client->Send(B("ping")));
  EXPECT_EQ(Drain(*server), (std::vector<std::string>{"ping"}));
  // The bound socket has no Connect call; its reply goes to the address that last sent to it, so
  // the ping has to arrive first.
  EXPECT_FALSE(server->Send(B("pong")));
  EXPECT_EQ(Drain(*client), (std::vector<std::string>{"pong"}));
  client->Close();
  std::uint8_t buf[8];
  std::error_code ec;
  EXPECT_FALSE(client->Receive(buf, ec));
  EXPECT_TRUE(ec);
  EXPECT_TRUE(client->Send(B("late")));
}

TEST(MemoryTransport, ResolvesNumbersAndRegisteredNamesOnly) {
  auto net = std::make_shared<MemoryTransport>();
  // One name may stand for several addresses, and Resolve returns an endpoint for each. Numeric
  // addresses need no registration, while an unknown name gives an empty list and sets ec.
  net->AddHost("game.test", {"10.0.0.2", "10.0.0.3"});
  std::error_code ec;
  EXPECT_EQ(net->Resolve("game.test", 5, ec).size(), 2u);
  EXPECT_EQ(net->Resolve("127.0.0.1", 5, ec).front(), (Endpoint{"127.0.0.1", 5}));
  EXPECT_TRUE(net->Resolve("nowhere.test", 5, ec).empty());
  EXPECT_TRUE(ec);
}
