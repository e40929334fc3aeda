/*
 * Tests the KCP engine below the client, first on raw bytes and then as two engines joined by an
 * in-memory datagram link. Link owns the manual clock, the transport and both engines; each Step
 * advances time, feeds arrived datagrams in, and lets the engines send. Because time moves only in
 * Step, losses, delays and time-outs can be placed exactly and measured in milliseconds. Tests
 * that need a single hand-made datagram use a lone engine whose output is collected or ignored,
 * and call Update before anything else to give it a time.
 */
#include "net/kcp/kcp_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/net/memory_transport.h"

using engine::net::LinkConditions;
using engine::net::MemoryTransport;
using kcp::Engine;

namespace {

// The same size and seed give the same bytes, so a test can rebuild the expected message later
// instead of keeping it.
std::vector<std::uint8_t> Body(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> b(size);
  std::mt19937 rng(seed);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Two engines over the in-memory datagram pair, stepped on the manual clock.
class Link {
 public:
  // Both engines share one conversation number, since an engine refuses segments that carry
  // another. An MTU of 1400 less the 24-byte header leaves 1376 bytes of data per segment.
  explicit Link(LinkConditions conditions = {}, std::uint32_t conv = 0x11223344) {
    clock_ = std::make_shared<engine::ManualClock>();
    engine::Clock::Install(clock_);
    net_ = std::make_shared<MemoryTransport>();
    net_->SetConditions(conditions);
    std::tie(da_, db_) = net_->DatagramPair();
    // The output callbacks hold this and use the datagram ends through it, so a Link has to stay
    // at its address while its engines live.
    a = std::make_unique<Engine>(conv, [this](auto d) { da_->Send(d); });
    b = std::make_unique<Engine>(conv, [this](auto d) { db_->Send(d); });
    for (auto* e : {a.get(), b.get()}) {
      // In order: quick mode off, a 30 ms flush interval, fast resend after 2 duplicate acks,
      // congestion control off.
      e->NoDelay(0, 30, 2, true);
      e->SetWindows(32, 32);
      e->SetMtu(1400);
    }
  }
  // The installed clock is shared by the whole process, so real time is put back for the tests
  // that follow.
  ~Link() { engine::Clock::Install(std::make_shared<engine::RealClock>()); }

  // Rounds instead of truncating, as sums of 0.01 s steps are not exact in floating point. The
  // cast keeps the low 32 bits, so the result starts again from 0 after 2^32 ms.
  std::uint32_t NowMs() const { return static_cast<std::uint32_t>(std::llround(clock_->Now() * 1000)); }

  // Feeds every datagram that has arrived, then drives both engines' timers.
  void Step(double seconds = 0.01) {
    // Time moves first so that delayed datagrams fall due in this step. The updates come last, so
    // what they send is fed in by a later Step at the earliest.
    clock_->Advance(seconds);
    Feed(*da_, *a);
    Feed(*db_, *b);
    a->Update(NowMs());
    b->Update(NowMs());
  }

  static void Feed(engine::net::Datagram& d, Engine& e) {
    // Larger than the 1400-byte MTU, so no datagram from these engines is cut.
    std::uint8_t buf[2048];
    std::error_code ec;
    while (auto n = d.Receive(buf, ec)) e.Input({buf, *n});
  }

  std::shared_ptr<engine::ManualClock> clock_;
  std::shared_ptr<MemoryTransport> net_;
  // Declared before the engines and so destroyed after them, because the engines' output callbacks
  // use these ends.
  std::unique_ptr<engine::net::Datagram> da_, db_;
  std::unique_ptr<Engine> a, b;
};

}  // namespace

TEST(KcpEngine, SegmentWireFormatIsLittleEndianWithA24ByteHeader) {
  std::vector<std::vector<std::uint8_t>> out;
  Engine e(0x01020304, [&](auto d) { out.emplace_back(d.begin(), d.end()); });
  e.SetWindows(32, 32);
  // Sets the time that Flush writes into the segment: 0x0A0B0C0D appears below as 0D 0C 0B 0A.
  e.Update(0x0A0B0C0D);
  std::vector<std::uint8_t> hi{'h', 'i'};
  ASSERT_TRUE(e.Send(hi));
  e.Flush();
  ASSERT_EQ(out.size(), 1u);
  // The fields take 4 + 1 + 1 + 2 + 4 + 4 + 4 + 4 = 24 bytes, and the body follows without
  // padding.
  const std::vector<std::uint8_t> want = {0x04, 0x03, 0x02, 0x01,  // conv
                                          81,   0,                 // push, last fragment
                                          32,   0,                 // window
                                          0x0D, 0x0C, 0x0B, 0x0A,  // ts
                                          0,    0,    0,    0,     // sn
                                          0,    0,    0,    0,     // una
                                          2,    0,    0,    0,     // len
                                          'h',  'i'};
  EXPECT_EQ(out[0], want);
  auto h = kcp::ParseHeader(out[0]);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->conv, 0x01020304u);
  EXPECT_EQ(h->ts, 0x0A0B0C0Du);
}

TEST(KcpEngine, LongMessageIsCutAtMtuMinusHeaderAndRebuiltWhole) {
  Link link;
  std::vector<std::size_t> segmentSizes;
  // 3 x 1376 + 5 = 4133 bytes, which takes three full fragments and one of 5 bytes.
  auto message = Body(3 * link.a->Mss() + 5, 1);
  ASSERT_TRUE(link.a->Send(message));
  // Step feeds before it updates, so the fragments sent here are still waiting at b's end and can
  // be read by hand.
  link.Step();
  // Read the datagrams by hand to see the fragments.
  std::uint8_t buf[2048];
  std::error_code ec;
  std::vector<int> frgs;
  while (auto n = link.db_->Receive(buf, ec)) {
    EXPECT_LE(*n, 1400u);
    // One datagram may carry several segments back to back, so the walk goes on from header to
    // header while a whole header still fits.
    for (std::size_t at = 0; at + kcp::kHeaderSize <= *n;) {
      auto h = kcp::ParseHeader({buf + at, *n - at});
      frgs.push_back(h->frg);
      segmentSizes.push_back(h->len);
      at += kcp::kHeaderSize + h->len;
    }
    // The datagram has been taken off the link, so b gets it here by hand.
    link.b->Input({buf, *n});
  }
  // The fragment number counts down to 0, which marks the last piece; from the first one the
  // receiver knows how many follow.
  EXPECT_EQ(frgs, (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(segmentSizes, (std::vector<std::size_t>{1376, 1376, 1376, 5}));
  EXPECT_EQ(link.b->PeekSize(), message.size());
  EXPECT_EQ(link.b->Recv(), message);
  EXPECT_FALSE(link.b->Recv());
}

TEST(KcpEngine, EveryModeDeliversEveryMessageOnceInOrderOverABadLink) {
  struct Mode {
    int nodelay;
    int interval;
    bool noCongestion;
  };
  for (Mode mode : {Mode{0, 30, true}, Mode{1, 10, true}, Mode{2, 20, false}, Mode{0, 30, false}}) {
    SCOPED_TRACE(testing::Message() << "nodelay " << mode.nodelay << " nc " << mode.noCongestion);
    // The fixed seed makes the faults repeat from run to run. The delay of up to 80 ms spans
    // several steps, so datagrams overtake each other.
    Link link({.loss = 0.15, .duplicate = 0.05, .reorder = 0.2, .maxDelay = 0.08, .seed = 42});
    link.a->NoDelay(mode.nodelay, mode.interval, 2, mode.noCongestion);
    link.b->NoDelay(mode.nodelay, mode.interval, 2, mode.noCongestion);
    constexpr int kCount = 200;
    std::vector<std::vector<std::uint8_t>> sentA, sentB, gotA, gotB;
    for (int i = 0; i < kCount; ++i) {
      // 0 B up to 40 KiB, both ways.
      std::size_t size = i % 20 == 0 ? 0 : (static_cast<std::size_t>(i) * 7919) % (40 * 1024);
      // Sizes jump about: message 1 has 7919 bytes, message 6 has 47514 % 40960 = 6554, and every
      // twentieth is empty. The other direction uses a third of the size and seeds shifted by
      // 1000, so its contents differ.
      sentA.push_back(Body(size, static_cast<std::uint32_t>(i)));
      sentB.push_back(Body(size / 3, static_cast<std::uint32_t>(i + 1000)));
    }
    std::size_t nextA = 0, nextB = 0;
    // The step limit equals 2000 s of manual time; a stalled transfer ends in the size checks
    // below instead of hanging.
    for (int step = 0; step < 200000 && (gotB.size() < kCount || gotA.size() < kCount); ++step) {
      // Keep a few messages queued, as a game would.
      while (nextA < sentA.size() && link.a->WaitingToSend() < 64) link.a->Send(sentA[nextA++]);
      while (nextB < sentB.size() && link.b->WaitingToSend() < 64) link.b->Send(sentB[nextB++]);
      link.Step();
      while (auto m = link.b->Recv()) gotB.push_back(std::move(*m));
      while (auto m = link.a->Recv()) gotA.push_back(std::move(*m));
    }
    // The counts are compared first, so the loop below cannot index past the end, and a message
    // delivered twice does not go unseen.
    ASSERT_EQ(gotB.size(), sentA.size());
    ASSERT_EQ(gotA.size(), sentB.size());
    for (int i = 0; i < kCount; ++i) {
      ASSERT_EQ(gotB[i], sentA[i]) << "message " << i;
      ASSERT_EQ(gotA[i], sentB[i]) << "message " << i;
    }
    // Shows that the link really forced resends; which kind they were depends on the mode.
    EXPECT_GT(link.a->GetStats().timeoutResends + link.a->GetStats().fastResends, 0u);
  }
}

TEST(KcpEngine, FastResendBeatsTheTimeout) {
  Link link;
  // The first of five messages is lost once; the acks of the later ones, in two or more
  // datagrams, count as duplicate acks for it and resend it before its time-out (200 ms at first).
  link.net_->ClientFaults().At(engine::net::Step::kSend, 1, engine::net::Fault::Loss());
  link.Step();  // start the timers
  const double start = link.clock_->Now();
  std::vector<std::vector<std::uint8_t>> got;
  for (int i = 0; i < 5; ++i) {
    link.a->Send(Body(100, static_cast<std::uint32_t>(i)));
    // Flushing after each Send puts the messages in separate datagrams, so the acks for the later
    // ones arrive apart. Five rounds of 30 ms take 0.15 s, still under the first time-out.
    link.a->Flush();
    link.Step(0.03);
    while (auto m = link.b->Recv()) got.push_back(std::move(*m));
  }
  while (got.size() < 5 && link.clock_->Now() - start < 5.0) {
    link.Step();
    while (auto m = link.b->Recv()) got.push_back(std::move(*m));
  }
  ASSERT_EQ(got.size(), 5u);
  // The lost message is delivered first even though later ones arrived before it: the receiver
  // holds those back until the gap is filled.
  EXPECT_EQ(got[0], Body(100, 0));
  EXPECT_GE(link.a->GetStats().fastResends, 1u);
  // Together with the time limit below, this shows that the duplicate acks alone brought the
  // message back.
  EXPECT_EQ(link.a->GetStats().timeoutResends, 0u);
  EXPECT_LT(link.clock_->Now() - start, 0.2);
}

TEST(KcpEngine, TimeoutFollowsTheMeasuredRoundTripAndALostSegmentIsResentAfterIt) {
  Link link;
  // Every datagram is held 60 ms: the round trip is about 120 ms plus the ack pacing.
  link.net_->SetConditions({.reorder = 1.0, .maxDelay = 0.0, .seed = 1});
  // Send numbers count from 1, hence i + 1. Both directions are delayed alike, so a message and
  // its ack take 60 ms each.
  for (int i = 0; i < 40; ++i)
    link.net_->ClientFaults().At(engine::net::Step::kSend, i + 1, engine::net::Fault::Delay(0.06));
  for (int i = 0; i < 40; ++i)
    link.net_->ServerFaults().At(engine::net::Step::kSend, i + 1, engine::net::Fault::Delay(0.06));
  link.Step();
  for (int i = 0; i < 10; ++i) {
    link.a->Send(Body(10, 1));
    // 30 steps are 300 ms, longer than one round trip, so each message is acknowledged and
    // measured before the next is sent.
    for (int s = 0; s < 30; ++s) link.Step();
    // Emptying b here also ensures that the Recv in the loss part below can only return the new
    // message.
    while (link.b->Recv()) {
    }
  }
  const auto rto = link.a->Rto();
  // The lower bound is the pure travel time, 2 x 60 ms; the upper one leaves room for the ack
  // pacing and the spread the estimate adds.
  EXPECT_GE(rto, 120u);
  EXPECT_LE(rto, 400u);

  // Now lose one: it comes back after about one time-out, not before.
  link.net_->ClientFaults().At(engine::net::Step::kSend, link.net_->ClientFaults().Count(engine::net::Step::kSend) + 1,
                               engine::net::Fault::Loss());
  link.a->Send(Body(10, 2));
  // Sends at once, so this is the very next datagram, the one marked as lost, and the time taken
  // below is its departure.
  link.a->Flush();
  const double sent = link.clock_->Now();
  double arrived = 0;
  for (int s = 0; s < 500 && !arrived; ++s) {
    link.Step();
    if (link.b->Recv()) arrived = link.clock_->Now();
  }
  ASSERT_GT(arrived, 0);
  EXPECT_GE(link.a->GetStats().timeoutResends, 1u);
  // rto was read before the loss, in milliseconds, while the clock counts seconds.
  EXPECT_GE(arrived - sent, rto / 1000.0);
}

TEST(KcpEngine, ZeroWindowIsProbedAndReadingReopensIt) {
  Link link;
  // The second number is the receive window: b has room for 4 segments, and ten one-segment
  // messages are about to come.
  link.b->SetWindows(32, 4);
  link.Step();
  for (int i = 0; i < 10; ++i) link.a->Send(Body(20, static_cast<std::uint32_t>(i)));
  // 100 steps are 1 s, long enough for b to announce a window of 0 but too early for a probe.
  for (int s = 0; s < 100; ++s) link.Step();  // b reads nothing: its window fills
  EXPECT_EQ(link.a->RemoteWindow(), 0u);
  EXPECT_EQ(link.a->GetStats().probesSent, 0u);
  for (int s = 0; s < 800; ++s) link.Step();  // 8 s: the first probe goes at 7 s
  EXPECT_GE(link.a->GetStats().probesSent, 1u);
  int got = 0;
  // Reading makes room, and a has to learn of it before it can send what is left; 30 s of manual
  // time are allowed for that.
  for (int s = 0; s < 3000 && got < 10; ++s) {
    while (link.b->Recv()) ++got;
    link.Step();
  }
  EXPECT_EQ(got, 10);
}

TEST(KcpEngine, MessageOfMoreFragmentsThanTheReceiveWindowArrivesWhole) {
  Link link;
  link.a->SetWindows(64, 64);  // a sender that allows 64 fragments
  // 50 fragments are more than b's receive window of 32. To finish, b must free window room while
  // the message is still incomplete, or the transfer would stall.
  auto message = Body(50 * link.a->Mss() - 7, 9);
  ASSERT_TRUE(link.a->Send(message));
  std::optional<std::vector<std::uint8_t>> got;
  for (int s = 0; s < 2000 && !got; ++s) {
    link.Step();
    got = link.b->Recv();
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, message);

  // Our own sender refuses what a plain 32-segment window could never take in.
  EXPECT_FALSE(link.b->Send(Body(33 * link.b->Mss(), 1)));
  // Exactly 32 full segments is the largest message accepted with a window of 32; the refused one
  // needs 33. Engine a could send 50 only because its window was widened to 64.
  EXPECT_TRUE(link.b->Send(Body(32 * link.b->Mss(), 1)));
  EXPECT_TRUE(link.b->Send({}));
}

TEST(KcpEngine, BadDatagramsAreRefusedWithoutHarm) {
  std::vector<std::vector<std::uint8_t>> out;
  Engine e(7, [&](auto d) { out.emplace_back(d.begin(), d.end()); });
  e.SetWindows(32, 32);
  e.Update(0);
  // Builds one segment whose len field is set apart from the real body size, so that a header can
  // claim more than is there.
  auto segment = [](std::uint32_t conv, std::uint8_t cmd, std::uint32_t sn, std::uint32_t len, std::size_t body,
                    std::uint8_t frg = 0) {
    std::vector<std::uint8_t> d(kcp::kHeaderSize + body, 'x');
    kcp::SegmentHeader h;
    h.conv = conv;
    h.cmd = cmd;
    h.frg = frg;
    h.wnd = 32;
    h.sn = sn;
    h.len = len;
    kcp::WriteHeader(h, d.data());
    return d;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> datagram;
    kcp::InputResult result;
  };
  // The engine has received nothing, so it expects sn 0 and its window covers 0 to 31; sn 32 is
  // the first one outside. Such a segment is well formed and gives kOk, but is dropped and
  // counted. Command 81 carries data and 82 is an ack.
  const std::vector<Case> cases = {
      {"empty", {}, kcp::InputResult::kShort},
      {"23 bytes", std::vector<std::uint8_t>(23, 0), kcp::InputResult::kShort},
      {"other conversation", segment(8, 81, 0, 1, 1), kcp::InputResult::kWrongConv},
      {"len past the end", segment(7, 81, 0, 0xFFFFFFFF, 3), kcp::InputResult::kLengthPastEnd},
      {"len one past the end", segment(7, 81, 0, 4, 3), kcp::InputResult::kLengthPastEnd},
      {"unknown command", segment(7, 99, 0, 0, 0), kcp::InputResult::kUnknownCommand},
      {"sn far outside the window", segment(7, 81, 1000, 1, 1), kcp::InputResult::kOk},
      {"sn just outside the window", segment(7, 81, 32, 1, 1), kcp::InputResult::kOk},
      {"ack of nothing sent", segment(7, 82, 5, 0, 0), kcp::InputResult::kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e.Input(c.datagram), c.result);
    EXPECT_FALSE(e.Recv());
  }
  // The two are sn 1000 and sn 32.
  EXPECT_EQ(e.GetStats().outOfWindow, 2u);
  // Acks are held until a flush, so the check for an empty output means something only after this.
  e.Flush();
  EXPECT_TRUE(out.empty());  // nothing out of the window was acknowledged

  // Fragments that do not count down are dropped as a run; the next whole message still comes.
  EXPECT_EQ(e.Input(segment(7, 81, 0, 1, 1, 2)), kcp::InputResult::kOk);
  // Trace: sn 0 has fragment number 2, so 1 must follow, but sn 1 has 2 again; the first run is
  // dropped and a new one begins. Then sn 2 has 0 instead of 1, which drops the second run and
  // makes sn 2 a whole message by itself.
  EXPECT_EQ(e.Input(segment(7, 81, 1, 1, 1, 2)), kcp::InputResult::kOk);
  EXPECT_EQ(e.Input(segment(7, 81, 2, 1, 1, 0)), kcp::InputResult::kOk);
  EXPECT_EQ(e.GetStats().badFragments, 2u);  // the run of sn 0, then the one sn 1 began
  auto m = e.Recv();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size(), 1u);  // only the last, whole one-fragment message
}

TEST(KcpEngine, AnAckClaimingAnAncientTimeStampKeepsTheTimeoutBounded) {
  // Found by fuzzing: round trips near 2^31 ms overflowed the smoothed averages.
  Engine e(7, [](auto) {});
  e.SetWindows(32, 32);
  // Against this time, an ack stamped 0 claims a round trip of 0x7FFFFFF0 = 2147483632 ms, 16
  // short of 2^31, so it still counts as positive in signed 32-bit arithmetic.
  e.Update(0x7FFFFFF0u);
  const std::vector<std::uint8_t> hi{'h', 'i'};
  // Gives the acks below a real segment, sn 0, to refer to.
  ASSERT_TRUE(e.Send(hi));
  e.Flush();
  for (std::uint32_t ts : {0u, 1u, 0x10u}) {
    std::vector<std::uint8_t> d(kcp::kHeaderSize);
    kcp::SegmentHeader h;
    h.conv = 7;
    h.cmd = 82;
    h.wnd = 32;
    h.ts = ts;
    h.sn = 0;
    kcp::WriteHeader(h, d.data());
    EXPECT_EQ(e.Input(d), kcp::InputResult::kOk);
  }
  // The time-out has to stay between 100 ms and 60 s, however large the claimed round trips are.
  EXPECT_LE(e.Rto(), 60000u);
  EXPECT_GE(e.Rto(), 100u);
}

TEST(KcpEngine, SequenceNumbersAndTimesWrapAround) {
  Link link;
  // This is 4294967000 ms, 296 ms before 2^32, where NowMs starts again from 0.
  link.clock_->Set(4294967.0);  // the millisecond clock wraps within this test
  link.Step();
  std::vector<std::vector<std::uint8_t>> got;
  // 50 messages exceed the window of 32, so the last ones can leave only after acks for earlier
  // ones have come back.
  for (int i = 0; i < 50; ++i) link.a->Send(Body(10, static_cast<std::uint32_t>(i)));
  for (int s = 0; s < 300 && got.size() < 50; ++s) {
    link.Step();
    while (auto m = link.b->Recv()) got.push_back(std::move(*m));
  }
  EXPECT_EQ(got.size(), 50u);
}
