#pragma once
// The KCP protocol engine: reliable, ordered messages over an unreliable datagram path. It owns no
// socket and reads no clock: the owner feeds it received datagrams (Input), asks it for messages
// (Recv), hands it messages (Send), drives its timers with the time in milliseconds (Update), and
// gets its outgoing datagrams through the output callback.
//
// How it works. Every segment starts with a 24-byte little-endian header (conv, cmd, frg, wnd,
// ts, sn, una, len). A message is cut into segments of at most mtu - 24 bytes; frg counts the
// fragments still to come, so the last one has frg 0. Sent segments wait in the send queue until
// the window (the smaller of our send window, the peer's advertised window and, with congestion
// control, the congestion window) lets them into the send buffer, where each stays until it is
// acknowledged one by one (cmd 82) or cumulatively (una). A segment is sent again when its
// retransmission time-out runs out (the time-out follows the measured round trip and backs off),
// or early when `fastresend` later segments were acknowledged before it. Received segments within
// the receive window are acknowledged and filed by sn; those in order move to the receive queue,
// from which whole messages are taken. A zero window from the peer is probed (cmd 83) with a
// growing pause; the peer answers with its window (cmd 84).
//
// Unlike a plain window, the receive window counts only the segments of whole messages waiting
// to be read, so a message of more fragments than the window still arrives whole; fragments of
// one message must count down by one, or the run is dropped.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kcp {

enum Command : std::uint8_t { kPush = 81, kAck = 82, kWindowAsk = 83, kWindowTell = 84 };

inline constexpr std::size_t kHeaderSize = 24;
inline constexpr std::size_t kMaxFragments = 256;  // frg is one byte

struct SegmentHeader {
  std::uint32_t conv = 0;
  std::uint8_t cmd = 0;
  std::uint8_t frg = 0;
  std::uint16_t wnd = 0;
  std::uint32_t ts = 0;
  std::uint32_t sn = 0;
  std::uint32_t una = 0;
  std::uint32_t len = 0;
};

// Reads one header from the front of `bytes` (at least 24 bytes), little-endian.
std::optional<SegmentHeader> ParseHeader(std::span<const std::uint8_t> bytes);
void WriteHeader(const SegmentHeader& h, std::uint8_t* out);
// The conversation id of a datagram's first segment, when it has one.
std::optional<std::uint32_t> PeekConv(std::span<const std::uint8_t> datagram);

enum class InputResult { kOk = 0, kShort = -1, kWrongConv = -2, kLengthPastEnd = -3, kUnknownCommand = -4 };
const char* InputResultText(InputResult r);

class Engine {
 public:
  using Output = std::function<void(std::span<const std::uint8_t>)>;

  Engine(std::uint32_t conv, Output output);

  // Queues one message. False (nothing queued) when it needs more fragments than MaxFragments().
  bool Send(std::span<const std::uint8_t> message);
  // Feeds one received datagram. Segments before a bad one are kept.
  InputResult Input(std::span<const std::uint8_t> datagram);
  // Size of the next whole message, or nullopt when none is complete.
  [[nodiscard]] std::optional<std::size_t> PeekSize() const;
  // Takes the next whole message.
  std::optional<std::vector<std::uint8_t>> Recv();

  // Drives the timers; call it every Interval() ms or at Check(). Flushes when due.
  void Update(std::uint32_t nowMs);
  // Sends acks, probes and every segment the window and the timers allow, now.
  void Flush();
  // The time at which Update has work next (at most one interval from nowMs).
  [[nodiscard]] std::uint32_t Check(std::uint32_t nowMs) const;

  // nodelay 0: off; 1: on (low minimum time-out, gentler back-off); 2: on, gentlest back-off.
  // interval: ms between flushes (10..5000). resend: duplicate acks for a fast resend (0 off).
  // noCongestion: ignore the congestion window.
  void NoDelay(int nodelay, int interval, int resend, bool noCongestion);
  void SetWindows(std::uint32_t send, std::uint32_t receive);
  bool SetMtu(std::uint32_t mtu);
  // Messages larger than this many fragments are refused by Send (default: the receive window,
  // since a peer with a plain window can never take in more).
  void SetMaxFragments(std::size_t n) { maxFragments_ = n; }
  [[nodiscard]] std::size_t MaxFragments() const { return maxFragments_; }

  [[nodiscard]] std::uint32_t Conv() const { return conv_; }
  [[nodiscard]] std::uint32_t Mss() const { return mss_; }
  [[nodiscard]] std::uint32_t Interval() const { return interval_; }
  [[nodiscard]] std::uint32_t Rto() const { return rxRto_; }
  [[nodiscard]] std::uint32_t RemoteWindow() const { return rmtWnd_; }
  [[nodiscard]] std::size_t WaitingToSend() const { return sndQueue_.size() + sndBuf_.size(); }
  // A segment was sent DeadLink times without an ack.
  [[nodiscard]] bool Dead() const { return dead_; }
  // Statistics for tests and logs.
  struct Stats {
    std::uint64_t timeoutResends = 0;
    std::uint64_t fastResends = 0;
    std::uint64_t outOfWindow = 0;   // pushed segments outside the receive window
    std::uint64_t badFragments = 0;  // runs dropped because frg did not count down
    std::uint64_t probesSent = 0;
  };
  [[nodiscard]] const Stats& GetStats() const { return stats_; }

 private:
  struct Segment {
    SegmentHeader h;
    std::vector<std::uint8_t> data;
    std::uint32_t resendts = 0;
    std::uint32_t rto = 0;
    std::uint32_t fastack = 0;
    std::uint32_t xmit = 0;
  };

  [[nodiscard]] std::uint16_t WindowUnused() const;
  [[nodiscard]] std::size_t Used() const { return rcvQueue_.size() - partial_; }
  void UpdateAck(std::int32_t rtt);
  void ShrinkBuf();
  void ParseAck(std::uint32_t sn);
  void ParseUna(std::uint32_t una);
  void ParseFastack(std::uint32_t sn);
  void ParseData(Segment seg);
  void MoveReady();
  void PushReady(Segment seg);

  std::uint32_t conv_;
  Output output_;
  std::uint32_t mtu_ = 1400;
  std::uint32_t mss_ = 1400 - kHeaderSize;
  std::uint32_t sndUna_ = 0, sndNxt_ = 0, rcvNxt_ = 0;
  std::uint32_t ssthresh_ = 2;
  std::int32_t rxRttval_ = 0, rxSrtt_ = 0;
  std::uint32_t rxRto_ = 200, rxMinrto_ = 100;
  std::uint32_t sndWnd_ = 32, rcvWnd_ = 128, rmtWnd_ = 128, cwnd_ = 0, incr_ = 0;
  std::uint32_t probe_ = 0;
  std::uint32_t current_ = 0, interval_ = 100, tsFlush_ = 100;
  std::uint32_t tsProbe_ = 0, probeWait_ = 0;
  std::uint32_t deadLink_ = 20;
  int nodelay_ = 0;
  bool updated_ = false;
  bool dead_ = false;
  std::uint32_t fastresend_ = 0;
  bool nocwnd_ = false;
  std::size_t maxFragments_ = 128;
  std::size_t partial_ = 0;  // trailing segments of rcvQueue_ that form an unfinished message

  std::deque<Segment> sndQueue_, sndBuf_, rcvBuf_, rcvQueue_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> acks_;  // (sn, ts) to acknowledge
  Stats stats_;
};

}  // namespace kcp
