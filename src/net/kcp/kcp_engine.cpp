/*
 * Turns messages into numbered segments and back, and decides when each one goes out, is repeated
 * or is dropped as acknowledged. Outgoing data waits in sndQueue_ after Send, gets its sn in Flush
 * on entering sndBuf_, and stays there until Input sees an ack. Incoming data passes from Input
 * through rcvBuf_, sorted by sn, to rcvQueue_, where Recv takes whole messages. Input sends
 * nothing itself: acks and probe bits wait for Flush, which does nothing until the first Update
 * has set the clock. No lock is taken, so calls on one engine must not overlap.
 */
#include "net/kcp/kcp_engine.h"

#include <algorithm>
#include <cstring>

namespace kcp {

namespace {

constexpr std::uint32_t kRtoMin = 100;
constexpr std::uint32_t kRtoNoDelayMin = 30;
constexpr std::uint32_t kRtoMax = 60000;
constexpr std::uint32_t kAskSend = 1;  // we must ask the peer for its window
constexpr std::uint32_t kAskTell = 2;  // we must tell the peer our window
constexpr std::uint32_t kProbeInit = 7000;
constexpr std::uint32_t kProbeLimit = 120000;

// Sequence numbers and times wrap: compare by signed difference.
std::int32_t Diff(std::uint32_t later, std::uint32_t earlier) { return static_cast<std::int32_t>(later - earlier); }

std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

}  // namespace

std::optional<SegmentHeader> ParseHeader(std::span<const std::uint8_t> b) {
  if (b.size() < kHeaderSize) return std::nullopt;
  SegmentHeader h;
  h.conv = Get32(b.data());
  h.cmd = b[4];
  h.frg = b[5];
  h.wnd = static_cast<std::uint16_t>(b[6] | b[7] << 8);
  h.ts = Get32(b.data() + 8);
  h.sn = Get32(b.data() + 12);
  h.una = Get32(b.data() + 16);
  h.len = Get32(b.data() + 20);
  return h;
}

void WriteHeader(const SegmentHeader& h, std::uint8_t* out) {
  Put32(out, h.conv);
  out[4] = h.cmd;
  out[5] = h.frg;
  out[6] = std::uint8_t(h.wnd);
  out[7] = std::uint8_t(h.wnd >> 8);
  Put32(out + 8, h.ts);
  Put32(out + 12, h.sn);
  Put32(out + 16, h.una);
  Put32(out + 20, h.len);
}

std::optional<std::uint32_t> PeekConv(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < kHeaderSize) return std::nullopt;
  return Get32(datagram.data());
}

const char* InputResultText(InputResult r) {
  switch (r) {
    case InputResult::kOk: return "ok";
    case InputResult::kShort: return "shorter than a segment header";
    case InputResult::kWrongConv: return "another conversation";
    case InputResult::kLengthPastEnd: return "segment length past the end of the datagram";
    case InputResult::kUnknownCommand: return "unknown command";
  }
  return "?";
}

Engine::Engine(std::uint32_t conv, Output output) : conv_(conv), output_(std::move(output)) {}

bool Engine::Send(std::span<const std::uint8_t> message) {
  // Rounds up: with mss_ 1376, 3000 bytes give 3 segments of 1376, 1376 and 248 bytes with frg 2,
  // 1, 0. An empty message still takes one segment, so the peer receives it as a message.
  std::size_t count = message.empty() ? 1 : (message.size() + mss_ - 1) / mss_;
  // Checked before anything is queued, so a refused message leaves no fragments behind. 256
  // fragments is the limit because the first then carries frg 255.
  if (count > std::min(maxFragments_, kMaxFragments)) return false;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t size = std::min<std::size_t>(mss_, message.size() - offset);
    Segment seg;
    seg.h.conv = conv_;
    seg.h.cmd = kPush;
    seg.h.frg = static_cast<std::uint8_t>(count - i - 1);
    seg.h.len = static_cast<std::uint32_t>(size);
    seg.data.assign(message.begin() + static_cast<std::ptrdiff_t>(offset),
                    message.begin() + static_cast<std::ptrdiff_t>(offset + size));
    offset += size;
    sndQueue_.push_back(std::move(seg));
  }
  return true;
}

std::optional<std::size_t> Engine::PeekSize() const {
  if (rcvQueue_.empty() || Used() == 0) return std::nullopt;
  std::size_t size = 0;
  for (const auto& seg : rcvQueue_) {
    size += seg.data.size();
    if (seg.h.frg == 0) return size;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> Engine::Recv() {
  auto size = PeekSize();
  if (!size) return std::nullopt;
  const bool wasFull = Used() >= rcvWnd_;
  std::vector<std::uint8_t> out;
  out.reserve(*size);
  while (!rcvQueue_.empty()) {
    Segment seg = std::move(rcvQueue_.front());
    rcvQueue_.pop_front();
    out.insert(out.end(), seg.data.begin(), seg.data.end());
    if (seg.h.frg == 0) break;
  }
  MoveReady();
  // The peer may be waiting for our window to open: tell it at the next flush.
  if (wasFull && Used() < rcvWnd_) probe_ |= kAskTell;
  return out;
}

void Engine::PushReady(Segment seg) {
  // Within a run each frg is one less than the one before: after 2 only 1 fits. partial_ above 0
  // also guarantees that back() exists.
  if (partial_ > 0 && seg.h.frg + 1u != rcvQueue_.back().h.frg) {
    // The run did not count down: drop the unfinished message it belonged to.
    rcvQueue_.erase(rcvQueue_.end() - static_cast<std::ptrdiff_t>(partial_), rcvQueue_.end());
    partial_ = 0;
    ++stats_.badFragments;
  }
  const bool last = seg.h.frg == 0;
  rcvQueue_.push_back(std::move(seg));
  partial_ = last ? 0 : partial_ + 1;
}

void Engine::MoveReady() {
  // Stops at the first gap in sn or once Used() reaches the window; Recv calls again after making
  // room.
  while (!rcvBuf_.empty() && rcvBuf_.front().h.sn == rcvNxt_ && Used() < rcvWnd_) {
    PushReady(std::move(rcvBuf_.front()));
    rcvBuf_.pop_front();
    ++rcvNxt_;
  }
}

void Engine::UpdateAck(std::int32_t rtt) {
  // The peer echoes our time stamps, so a hostile or broken one can claim any round trip: one
  // longer than the largest time-out says nothing more, and keeps the averages from overflowing.
  rtt = std::min(rtt, static_cast<std::int32_t>(kRtoMax));
  // The first sample sets both averages: 100 ms gives rxSrtt_ 100 and rxRttval_ 50, and with
  // interval_ 100 a time-out of 100 + max(100, 200) = 300. A second sample of 180 gives 110 and
  // 57, so 110 + 228 = 338.
  if (rxSrtt_ == 0) {
    rxSrtt_ = rtt;
    rxRttval_ = rtt / 2;
  } else {
    std::int32_t delta = std::abs(rtt - rxSrtt_);
    rxRttval_ = (3 * rxRttval_ + delta) / 4;
    rxSrtt_ = std::max((7 * rxSrtt_ + rtt) / 8, 1);
  }
  std::uint32_t rto = static_cast<std::uint32_t>(rxSrtt_) +
                      std::max<std::uint32_t>(interval_, 4u * static_cast<std::uint32_t>(rxRttval_));
  rxRto_ = std::clamp(rto, rxMinrto_, kRtoMax);
}

void Engine::ShrinkBuf() { sndUna_ = sndBuf_.empty() ? sndNxt_ : sndBuf_.front().h.sn; }

void Engine::ParseAck(std::uint32_t sn) {
  if (Diff(sn, sndUna_) < 0 || Diff(sn, sndNxt_) >= 0) return;
  auto it = std::lower_bound(sndBuf_.begin(), sndBuf_.end(), sn,
                             [](const Segment& s, std::uint32_t v) { return Diff(s.h.sn, v) < 0; });
  if (it != sndBuf_.end() && it->h.sn == sn) sndBuf_.erase(it);
}

void Engine::ParseUna(std::uint32_t una) {
  while (!sndBuf_.empty() && Diff(una, sndBuf_.front().h.sn) > 0) sndBuf_.pop_front();
}

void Engine::ParseFastack(std::uint32_t sn) {
  if (Diff(sn, sndUna_) < 0 || Diff(sn, sndNxt_) >= 0) return;
  for (auto& seg : sndBuf_) {
    if (Diff(sn, seg.h.sn) <= 0) break;
    ++seg.fastack;  // a later segment was acknowledged before this one
  }
}

void Engine::ParseData(Segment seg) {
  const std::uint32_t sn = seg.h.sn;
  // Takes only sn from rcvNxt_ up to, but not including, rcvNxt_ + rcvWnd_; older ones have
  // already moved on to rcvQueue_.
  if (Diff(sn, rcvNxt_ + rcvWnd_) >= 0 || Diff(sn, rcvNxt_) < 0) return;
  auto it = std::lower_bound(rcvBuf_.begin(), rcvBuf_.end(), sn,
                             [](const Segment& s, std::uint32_t v) { return Diff(s.h.sn, v) < 0; });
  if (it != rcvBuf_.end() && it->h.sn == sn) return;  // a duplicate
  rcvBuf_.insert(it, std::move(seg));
  MoveReady();
}

InputResult Engine::Input(std::span<const std::uint8_t> data) {
  if (data.size() < kHeaderSize) return InputResult::kShort;
  const std::uint32_t prevUna = sndUna_;
  bool acked = false;
  std::uint32_t maxAck = 0;
  InputResult result = InputResult::kOk;
  while (data.size() >= kHeaderSize) {
    SegmentHeader h = *ParseHeader(data);
    if (h.conv != conv_) {
      result = InputResult::kWrongConv;
      break;
    }
    data = data.subspan(kHeaderSize);
    if (data.size() < h.len) {
      result = InputResult::kLengthPastEnd;
      break;
    }
    if (h.cmd < kPush || h.cmd > kWindowTell) {
      result = InputResult::kUnknownCommand;
      break;
    }
    rmtWnd_ = h.wnd;
    ParseUna(h.una);
    ShrinkBuf();
    switch (h.cmd) {
      case kAck:
        if (Diff(current_, h.ts) >= 0) UpdateAck(Diff(current_, h.ts));
        ParseAck(h.sn);
        ShrinkBuf();
        // acked marks the first ack, because comparing with the initial maxAck of 0 would mislead
        // once sn has passed 2^31.
        if (!acked || Diff(h.sn, maxAck) > 0) maxAck = h.sn;
        acked = true;
        break;
      case kPush:
        if (Diff(h.sn, rcvNxt_ + rcvWnd_) < 0) {
          // An old sn is acknowledged again though its data is dropped: the earlier ack may be
          // lost, and the peer would keep resending. One past the window gets no ack, so the peer
          // sends it again later.
          acks_.emplace_back(h.sn, h.ts);
          if (Diff(h.sn, rcvNxt_) >= 0) {
            Segment seg;
            seg.h = h;
            seg.data.assign(data.begin(), data.begin() + h.len);
            ParseData(std::move(seg));
          }
        } else {
          ++stats_.outOfWindow;
        }
        break;
      case kWindowAsk: probe_ |= kAskTell; break;
      default: break;  // a window tell only updates rmtWnd_
    }
    data = data.subspan(h.len);
  }
  // Done once per datagram with the highest ack: if acks 5, 6 and 7 arrive together while 4 is
  // missing, fastack of 4 rises by one, not three.
  if (acked) ParseFastack(maxAck);
  if (Diff(sndUna_, prevUna) > 0 && !nocwnd_ && cwnd_ < rmtWnd_) {
    if (cwnd_ < ssthresh_) {
      ++cwnd_;
      incr_ += mss_;
    } else {
      // Past ssthresh_ growth is slower and counted in bytes. With mss_ 1376 and incr_ 11008 (8
      // segments) one step adds 172 + 86 = 258 bytes; cwnd_ waits until incr_ covers 9 segments,
      // 12384. The lower bound on incr_ prevents a division by zero.
      incr_ = std::max(incr_, mss_);
      incr_ += (mss_ * mss_) / incr_ + mss_ / 16;
      if ((cwnd_ + 1) * mss_ <= incr_) cwnd_ = (incr_ + mss_ - 1) / std::max<std::uint32_t>(mss_, 1);
    }
    if (cwnd_ > rmtWnd_) {
      cwnd_ = rmtWnd_;
      incr_ = rmtWnd_ * mss_;
    }
  }
  if (data.size() > 0 && data.size() < kHeaderSize && result == InputResult::kOk) result = InputResult::kShort;
  return result;
}

std::uint16_t Engine::WindowUnused() const {
  std::size_t used = Used();
  return used < rcvWnd_ ? static_cast<std::uint16_t>(std::min<std::size_t>(rcvWnd_ - used, 0xFFFF)) : 0;
}

void Engine::Flush() {
  if (!updated_) return;
  std::vector<std::uint8_t> buffer;
  buffer.reserve(mtu_);
  auto emit = [&](const SegmentHeader& h, std::span<const std::uint8_t> payload) {
    // Packs segments into one datagram until the next would pass mtu_. The empty test lets a
    // segment that alone exceeds mtu_, cut before SetMtu lowered it, go out by itself.
    if (buffer.size() + kHeaderSize + payload.size() > mtu_ && !buffer.empty()) {
      output_(buffer);
      buffer.clear();
    }
    std::size_t at = buffer.size();
    buffer.resize(at + kHeaderSize);
    WriteHeader(h, buffer.data() + at);
    buffer.insert(buffer.end(), payload.begin(), payload.end());
  };

  SegmentHeader ctl;
  ctl.conv = conv_;
  ctl.wnd = WindowUnused();
  ctl.una = rcvNxt_;

  ctl.cmd = kAck;
  for (auto [sn, ts] : acks_) {
    ctl.sn = sn;
    ctl.ts = ts;
    emit(ctl, {});
  }
  acks_.clear();
  ctl.sn = ctl.ts = 0;

  // A closed peer window first arms a 7000 ms timer and sends no probe. Each expiry sends one and
  // lengthens the wait by half: 10500, 15750, 23625, up to 120000.
  if (rmtWnd_ == 0) {
    if (probeWait_ == 0) {
      probeWait_ = kProbeInit;
      tsProbe_ = current_ + probeWait_;
    } else if (Diff(current_, tsProbe_) >= 0) {
      probeWait_ = std::min(std::max(probeWait_, kProbeInit) + probeWait_ / 2, kProbeLimit);
      tsProbe_ = current_ + probeWait_;
      probe_ |= kAskSend;
    }
  } else {
    tsProbe_ = 0;
    probeWait_ = 0;
  }
  if (probe_ & kAskSend) {
    ctl.cmd = kWindowAsk;
    emit(ctl, {});
    ++stats_.probesSent;
  }
  if (probe_ & kAskTell) {
    ctl.cmd = kWindowTell;
    emit(ctl, {});
  }
  probe_ = 0;

  std::uint32_t window = std::min(sndWnd_, rmtWnd_);
  if (!nocwnd_) window = std::min(cwnd_, window);
  while (Diff(sndNxt_, sndUna_ + window) < 0 && !sndQueue_.empty()) {
    Segment seg = std::move(sndQueue_.front());
    sndQueue_.pop_front();
    // sn is given here, not in Send, so sndBuf_ stays sorted, which the search in ParseAck and the
    // front lookup in ShrinkBuf rely on.
    seg.h.sn = sndNxt_++;
    sndBuf_.push_back(std::move(seg));
  }

  const std::uint32_t resent = fastresend_ > 0 ? fastresend_ : 0xFFFFFFFFu;
  const std::uint32_t rtomin = nodelay_ == 0 ? (rxRto_ >> 3) : 0;
  bool lost = false;
  bool fast = false;
  for (auto& seg : sndBuf_) {
    bool send = false;
    if (seg.xmit == 0) {
      send = true;
      seg.rto = rxRto_;
      seg.resendts = current_ + seg.rto + rtomin;
    } else if (Diff(current_, seg.resendts) >= 0) {
      send = true;
      // Starting at 200 with rxRto_ 200, repeated time-outs give 400, 800 in mode 0, 300, 450 in
      // mode 1, and 300, 400 otherwise.
      if (nodelay_ == 0) {
        seg.rto += std::max(seg.rto, rxRto_);
      } else if (nodelay_ == 1) {
        seg.rto += seg.rto / 2;
      } else {
        seg.rto += rxRto_ / 2;
      }
      seg.rto = std::min(seg.rto, kRtoMax);
      seg.resendts = current_ + seg.rto;
      lost = true;
      ++stats_.timeoutResends;
    } else if (seg.fastack >= resent) {
      send = true;
      seg.fastack = 0;
      seg.resendts = current_ + seg.rto;
      fast = true;
      ++stats_.fastResends;
    }
    if (!send) continue;
    ++seg.xmit;
    seg.h.ts = current_;
    seg.h.wnd = ctl.wnd;
    seg.h.una = rcvNxt_;
    emit(seg.h, seg.data);
    if (seg.xmit >= deadLink_) dead_ = true;
  }
  if (!buffer.empty()) output_(buffer);

  // With 20 in flight and resend 2, ssthresh_ becomes 10 and cwnd_ 12. A time-out in the same
  // flush overrides this below with cwnd_ 1.
  if (fast) {
    std::uint32_t inflight = sndNxt_ - sndUna_;
    ssthresh_ = std::max<std::uint32_t>(inflight / 2, 2);
    cwnd_ = ssthresh_ + resent;
    incr_ = cwnd_ * mss_;
  }
  if (lost) {
    ssthresh_ = std::max<std::uint32_t>(window / 2, 2);
    cwnd_ = 1;
    incr_ = mss_;
  }
  // cwnd_ starts at 0, so with congestion control the first flush lets no data out; this opens it
  // to one segment for the next.
  if (cwnd_ < 1) {
    cwnd_ = 1;
    incr_ = mss_;
  }
}

void Engine::Update(std::uint32_t nowMs) {
  current_ = nowMs;
  if (!updated_) {
    updated_ = true;
    tsFlush_ = current_;
  }
  std::int32_t slap = Diff(current_, tsFlush_);
  // A clock jump of 10 seconds or more either way restarts the schedule at now; otherwise a
  // backward jump would stall flushing until the clock caught up.
  if (slap >= 10000 || slap < -10000) {
    tsFlush_ = current_;
    slap = 0;
  }
  if (slap >= 0) {
    // Counts from the due time, not from now, so small delays do not add up: interval 100, due
    // 1000, called at 1030 gives 1100. Called at 1250, the passed slot is dropped and the next is
    // 1350.
    tsFlush_ += interval_;
    if (Diff(current_, tsFlush_) >= 0) tsFlush_ = current_ + interval_;
    Flush();
  }
}

std::uint32_t Engine::Check(std::uint32_t nowMs) const {
  if (!updated_) return nowMs;
  std::uint32_t tsFlush = tsFlush_;
  if (Diff(nowMs, tsFlush) >= 10000 || Diff(nowMs, tsFlush) < -10000) tsFlush = nowMs;
  if (Diff(nowMs, tsFlush) >= 0) return nowMs;
  std::int32_t minimal = Diff(tsFlush, nowMs);
  for (const auto& seg : sndBuf_) {
    std::int32_t d = Diff(seg.resendts, nowMs);
    if (d <= 0) return nowMs;
    minimal = std::min(minimal, d);
  }
  if (!sndQueue_.empty() || !acks_.empty())
    minimal = std::min<std::int32_t>(minimal, static_cast<std::int32_t>(interval_));
  return nowMs + static_cast<std::uint32_t>(std::min<std::int32_t>(minimal, static_cast<std::int32_t>(interval_)));
}

void Engine::NoDelay(int nodelay, int interval, int resend, bool noCongestion) {
  // Negative values keep the current setting, but noCongestion is always applied. The new minimum
  // takes effect at the next round-trip sample, when UpdateAck clamps rxRto_ again.
  if (nodelay >= 0) {
    nodelay_ = nodelay;
    rxMinrto_ = nodelay ? kRtoNoDelayMin : kRtoMin;
  }
  if (interval >= 0) interval_ = static_cast<std::uint32_t>(std::clamp(interval, 10, 5000));
  if (resend >= 0) fastresend_ = static_cast<std::uint32_t>(resend);
  nocwnd_ = noCongestion;
}

void Engine::SetWindows(std::uint32_t send, std::uint32_t receive) {
  if (send > 0) sndWnd_ = send;
  if (receive > 0) {
    rcvWnd_ = receive;
    // Overwrites a limit set earlier, so SetMaxFragments must come after SetWindows to last.
    maxFragments_ = receive;
  }
}

bool Engine::SetMtu(std::uint32_t mtu) {
  // 50 leaves at least 26 payload bytes, so mss_ is never 0 as a divisor in Send. Segments already
  // queued keep their size.
  if (mtu < 50 || mtu < kHeaderSize) return false;
  mtu_ = mtu;
  mss_ = mtu - static_cast<std::uint32_t>(kHeaderSize);
  return true;
}

}  // namespace kcp
