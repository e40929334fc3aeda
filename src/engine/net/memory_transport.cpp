/*
 * Simulates a network inside the process, with streams, datagrams and name lookup, and with
 * planned or random faults. Stream work becomes tasks with a due time, which one completion thread
 * runs in order of time and posting; their handlers run there with no lock held. Datagrams skip
 * that thread: Send puts them straight into the receiver's mailbox with a due time, and Receive
 * picks those that are due. Time comes from Clock::Current(), so delays follow whatever clock is
 * current. Sockets hold the transport weakly, and once it is gone stream calls return without
 * invoking their handlers.
 */
#include "engine/net/memory_transport.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace engine::net {

namespace {
double Now() { return Clock::Current().Now(); }
// Equal due times fall back to the sequence number, which keeps posting order.
bool Later(const auto& a, const auto& b) { return a.due != b.due ? a.due > b.due : a.seq > b.seq; }
}  // namespace

// ---- FaultPlan

void FaultPlan::At(Step step, int n, Fault fault) {
  std::lock_guard lock(mutex_);
  // n counts from 1 per step. A second fault for the same step and number replaces the first, and
  // one for a number already passed never fires.
  faults_[{step, n}] = fault;
}

std::optional<Fault> FaultPlan::Next(Step step) {
  std::lock_guard lock(mutex_);
  // Counts the call before looking it up: after At(Step::kRead, 3, f) the first two reads get
  // nothing and the third gets f.
  int n = ++counts_[step];
  auto it = faults_.find({step, n});
  if (it == faults_.end()) return std::nullopt;
  return it->second;
}

int FaultPlan::Count(Step step) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(step);
  return it == counts_.end() ? 0 : it->second;
}

// ---- completion thread

struct MemoryTransport::Executor {
  struct Task {
    double due;
    std::uint64_t seq;
    std::function<void()> fn;
  };
  // The standard heap functions keep the greatest element in front, so the comparison is inverted
  // to bring the earliest task there.
  static bool Earlier(const Task& a, const Task& b) { return Later(a, b); }

  std::mutex mutex;
  // Shared by the thread waiting for tasks and by callers of WaitIdle, hence notify_all: a single
  // notification could wake the wrong one.
  std::condition_variable_any idle;
  std::vector<Task> tasks;  // a heap, earliest first
  std::uint64_t seq = 0;
  bool running = false;  // a task is being run
  Wakeup wake;
  std::stop_source stop;
  std::thread thread;

  // Takes the executor by shared_ptr, so it stays valid for a detached thread after the transport
  // is destroyed.
  static void Run(std::shared_ptr<Executor> self) {
    std::stop_token stop = self->stop.get_token();
    std::unique_lock lock(self->mutex);
    while (!stop.stop_requested()) {
      if (self->tasks.empty()) {
        self->idle.notify_all();
        self->idle.wait(lock, stop, [&] { return !self->tasks.empty(); });
        continue;
      }
      const double due = self->tasks.front().due;
      if (due <= Now()) {
        std::pop_heap(self->tasks.begin(), self->tasks.end(), Earlier);
        Task task = std::move(self->tasks.back());
        self->tasks.pop_back();
        self->running = true;
        // Tasks run unlocked because they may post further tasks, which takes this mutex.
        lock.unlock();
        task.fn();
        // Destroys the captures before relocking: they may own streams whose destructor posts a
        // task and would lock the mutex again. It also happens while running is set, so WaitIdle
        // covers it.
        task.fn = nullptr;
        lock.lock();
        self->running = false;
        continue;
      }
      // Only future tasks are left, which counts as idle. The wait below is unlocked so that Post
      // can add an earlier task and wake the thread.
      self->idle.notify_all();
      lock.unlock();
      Clock::Current().WaitUntil(due, self->wake, stop);
      lock.lock();
    }
  }
};

MemoryTransport::MemoryTransport() : executor_(std::make_shared<Executor>()) {
  executor_->thread = std::thread(&Executor::Run, executor_);
}

MemoryTransport::~MemoryTransport() {
  // Tasks still queued are dropped unrun, so their handlers are not called.
  executor_->stop.request_stop();
  executor_->wake.Notify();
  {
    std::lock_guard lock(executor_->mutex);  // no wait can miss the stop
  }
  executor_->idle.notify_all();
  // A task that dropped the last reference runs on the thread itself: let it finish on its own.
  if (executor_->thread.get_id() == std::this_thread::get_id()) {
    executor_->thread.detach();
  } else if (executor_->thread.joinable()) {
    executor_->thread.join();
  }
}

void MemoryTransport::Post(double due, std::function<void()> fn) {
  auto& e = *executor_;
  {
    std::lock_guard lock(e.mutex);
    // The sequence number is taken under the lock, so tasks with the same due time run in the
    // order they were posted.
    e.tasks.push_back({due, e.seq++, std::move(fn)});
    std::push_heap(e.tasks.begin(), e.tasks.end(), Executor::Earlier);
  }
  e.idle.notify_all();
  e.wake.Notify();
}

bool MemoryTransport::WaitIdle(std::chrono::milliseconds timeout) {
  auto& e = *executor_;
  std::unique_lock lock(e.mutex);
  // Tasks due later do not count: with one due at 5 and the clock at 3 this returns true. The
  // timeout runs in real time, not on the engine clock. Called from a task it can only time out,
  // as that task itself counts as running.
  return e.idle.wait_for(lock, timeout, [&] { return !e.running && (e.tasks.empty() || e.tasks.front().due > Now()); });
}

// ---- names

void MemoryTransport::AddHost(const std::string& name, std::vector<std::string> addresses) {
  std::lock_guard lock(mutex_);
  hosts_[name] = std::move(addresses);
}

std::vector<Endpoint> MemoryTransport::Resolve(const std::string& host, std::uint16_t port, std::error_code& error) {
  error.clear();
  std::lock_guard lock(mutex_);
  auto it = hosts_.find(host);
  std::vector<Endpoint> out;
  if (it != hosts_.end()) {
    // Names added with AddHost come first; anything else must look like a numeric address. That is
    // a test of shape, not a parse: only hex digits, dots and colons, with at least one dot or
    // colon, so "cafe" fails.
    for (const auto& a : it->second) out.push_back({a, port});
  } else if (!host.empty() && host.find_first_not_of("0123456789.:abcdefABCDEF") == std::string::npos &&
             (host.find('.') != std::string::npos || host.find(':') != std::string::npos)) {
    out.push_back({host, port});
  }
  if (out.empty()) error = std::make_error_code(std::errc::host_unreachable);
  return out;
}

// ---- streams

struct MemoryTransport::Conn {
  // Index 0 is the connecting end and index 1 the accepted one. A write by one end lands in the
  // other side's `in`, so each side holds what its own reader will see.
  struct Side {
    std::deque<std::uint8_t> in;
    bool eof = false;       // the other end closed: reads end after the data
    std::error_code error;  // reads fail at once (reset, or this end closed)
    std::span<std::uint8_t> readInto;
    // Non-empty exactly while a read is pending; each side can have one.
    ByteStream::IoHandler readDone;
    std::size_t readCap = 0;  // 0: no cap
    double readDue = 0.0;
    double writeDue = 0.0;  // writes stay in order even when one is delayed
    bool closed = false;
  };
  std::mutex mutex;
  Side side[2];
};

namespace {

// What posted tasks need of a stream, held by shared_ptr so a connect can finish after the stream
// object is gone. The plan belongs to the transport, so it may be used only after net has been
// locked successfully.
struct EndState {
  std::weak_ptr<MemoryTransport> net;
  FaultPlan* plan = nullptr;
  std::shared_ptr<MemoryTransport::Conn> conn;
  int me = 0;
};

// Completes every pending read that can complete, outside the lock.
void Service(const std::shared_ptr<MemoryTransport::Conn>& conn) {
  std::vector<std::pair<ByteStream::IoHandler, std::pair<std::error_code, std::size_t>>> done;
  {
    std::lock_guard lock(conn->mutex);
    for (auto& s : conn->side) {
      // A delayed read stays pending even if data is already there; AsyncReadSome has posted
      // another Service for the moment it falls due.
      if (!s.readDone || s.readDue > Now()) continue;
      std::error_code ec;
      std::size_t n = 0;
      // The order matters: an error wins over buffered data, and data over end of stream, so a
      // reader gets the remaining bytes before the end.
      if (s.error) {
        ec = s.error;
      } else if (!s.in.empty()) {
        n = std::min(s.in.size(), s.readInto.size());
        // With 10 bytes queued, room for 4 and a cap of 3, this read gets 3 and 7 stay for the
        // next ones.
        if (s.readCap) n = std::min(n, s.readCap);
        std::copy_n(s.in.begin(), n, s.readInto.begin());
        s.in.erase(s.in.begin(), s.in.begin() + static_cast<std::ptrdiff_t>(n));
      } else if (s.eof) {
        ec = make_error_code(NetError::kEndOfStream);
      } else {
        // Nothing to report yet. The read stays pending until a write, a reset or a close calls
        // Service again.
        continue;
      }
      done.push_back({std::move(s.readDone), {ec, n}});
      // A moved-from std::function has an unspecified state, and an empty handler is what marks
      // that no read is pending.
      s.readDone = nullptr;
    }
  }
  // Called after unlocking because a handler usually starts the next read, which takes the same
  // mutex.
  for (auto& [fn, r] : done) fn(r.first, r.second);
}

// Breaks both directions and throws away unread data, keeping an error set earlier. The caller
// holds conn.mutex.
void Reset(MemoryTransport::Conn& conn, std::error_code ec) {
  for (auto& s : conn.side) {
    s.in.clear();
    if (!s.error) s.error = ec;
  }
}

class MemoryStream final : public ByteStream {
 public:
  MemoryStream(std::weak_ptr<MemoryTransport> net, FaultPlan* plan, std::shared_ptr<MemoryTransport::Conn> conn = {},
               int me = 0)
      : state_(std::make_shared<EndState>(EndState{std::move(net), plan, std::move(conn), me})) {}
  ~MemoryStream() override { Close(); }

  void AsyncConnect(const Endpoint& to, ConnectHandler done) override {
    auto net = state_->net.lock();
    if (!net) return;
    // Drawn when the call is made, so faults are numbered in call order even if a delay makes the
    // tasks run in another order.
    auto fault = state_->plan->Next(Step::kConnect);
    double due = Now() + (fault && fault->kind == Fault::Kind::kDelay ? fault->seconds : 0.0);
    net->Post(due, [s = state_, to, fault, done = std::move(done)] {
      auto n = s->net.lock();
      if (!n) return;
      if (fault && fault->kind == Fault::Kind::kFail) return done(fault->error);
      // Only the port selects the listener; the address is not looked at.
      auto accept = n->FindListener(to.port);
      if (!accept) return done(std::make_error_code(std::errc::connection_refused));
      auto conn = std::make_shared<MemoryTransport::Conn>();
      s->conn = conn;
      s->me = 0;
      // The server gets its end before the client hears of success, both on the completion thread.
      // Until this task has run the client stream has no connection, and its reads and writes
      // report not_connected.
      accept(std::make_unique<MemoryStream>(n, &n->ServerFaults(), conn, 1));
      done({});
    });
  }

  void AsyncReadSome(std::span<std::uint8_t> into, IoHandler done) override {
    auto net = state_->net.lock();
    if (!net) return;
    auto conn = state_->conn;
    if (!conn) {
      net->Post(Now(), [done = std::move(done)] { done(std::make_error_code(std::errc::not_connected), 0); });
      return;
    }
    auto fault = state_->plan->Next(Step::kRead);
    double due = Now();
    {
      std::lock_guard lock(conn->mutex);
      auto& s = conn->side[state_->me];
      if (s.readDone) {
        net->Post(Now(), [done = std::move(done)] { done(std::make_error_code(std::errc::operation_in_progress), 0); });
        return;
      }
      s.readInto = into;
      s.readDone = std::move(done);
      s.readCap = 0;
      // At least 1, because a cap of 0 means no cap.
      if (fault && fault->kind == Fault::Kind::kSplit) s.readCap = std::max<std::size_t>(1, fault->bytes);
      if (fault && fault->kind == Fault::Kind::kDelay) due += fault->seconds;
      // A planned failure resets the whole connection, so the peer's reads and writes fail from
      // now on too.
      if (fault && fault->kind == Fault::Kind::kFail) Reset(*conn, fault->error);
      s.readDue = due;
    }
    net->Post(due, [conn] { Service(conn); });
  }

  void AsyncWrite(std::span<const std::uint8_t> bytes, IoHandler done) override {
    auto net = state_->net.lock();
    if (!net) return;
    auto conn = state_->conn;
    // Copied during the call, so the caller's buffer is not read later, unlike in the asio stream,
    // which needs it until done.
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    if (!conn) {
      net->Post(Now(), [done = std::move(done)] { done(std::make_error_code(std::errc::not_connected), 0); });
      return;
    }
    auto fault = state_->plan->Next(Step::kWrite);
    const int peer = 1 - state_->me;
    std::error_code failed;
    double due = Now();
    {
      std::lock_guard lock(conn->mutex);
      auto& mine = conn->side[state_->me];
      if (mine.error || mine.closed) failed = mine.error ? mine.error : std::make_error_code(std::errc::not_connected);
      if (!failed && fault && fault->kind == Fault::Kind::kFail) {
        Reset(*conn, fault->error);
        failed = fault->error;
      }
      if (fault && fault->kind == Fault::Kind::kDelay) due += fault->seconds;
      // Keeps writes in order: one made at 10 with a delay of 2 is due at 12, and the next, made
      // at 11, is moved from 11 to 12 and runs after it by sequence number.
      due = std::max(due, mine.writeDue);
      mine.writeDue = due;
    }
    const std::size_t size = copy.size();
    if (failed) {
      net->Post(Now(), [conn, failed, done = std::move(done)] {
        done(failed, 0);
        // Reads left pending by the reset complete only when Service runs, on either end.
        Service(conn);
      });
      return;
    }
    std::size_t now = size;
    int copies = 1;
    // A split at 4 of 10 bytes delivers 4 and then 6 as separate tasks, so a waiting reader can
    // see two pieces.
    if (fault && fault->kind == Fault::Kind::kSplit) now = std::min(size, fault->bytes);
    if (fault && fault->kind == Fault::Kind::kLoss) copies = 0;
    if (fault && fault->kind == Fault::Kind::kDuplicate) copies = 2;
    auto append = [conn, peer](std::vector<std::uint8_t> part, int times) {
      {
        std::lock_guard lock(conn->mutex);
        auto& s = conn->side[peer];
        if (s.error || s.closed) return;
        for (int i = 0; i < times; ++i) s.in.insert(s.in.end(), part.begin(), part.end());
      }
      Service(conn);
    };
    std::vector<std::uint8_t> first(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(now));
    std::vector<std::uint8_t> rest(copy.begin() + static_cast<std::ptrdiff_t>(now), copy.end());
    net->Post(due, [append, first = std::move(first), copies, size, done = std::move(done)]() mutable {
      append(std::move(first), copies);
      // Reports the full size even if the bytes were split, duplicated or lost: as on a real
      // network, the writer does not learn what arrived.
      done({}, size);
    });
    if (!rest.empty())
      net->Post(due, [append, rest = std::move(rest), copies]() mutable { append(std::move(rest), copies); });
  }

  void Close() override {
    auto conn = state_->conn;
    if (!conn) return;
    {
      std::lock_guard lock(conn->mutex);
      auto& mine = conn->side[state_->me];
      if (mine.closed) return;
      mine.closed = true;
      if (!mine.error) mine.error = std::make_error_code(std::errc::operation_canceled);
      // The peer may still read what is buffered before it sees the end, while this end's pending
      // read is canceled.
      conn->side[1 - state_->me].eof = true;
    }
    // Posted rather than called, so that read handlers run on the completion thread and not inside
    // Close or the destructor.
    if (auto net = state_->net.lock()) net->Post(Now(), [conn] { Service(conn); });
  }

 private:
  std::shared_ptr<EndState> state_;
};

}  // namespace

std::unique_ptr<ByteStream> MemoryTransport::NewStream() {
  // The transport must be owned by a shared_ptr; otherwise the weak pointer is empty and the
  // stream's calls do nothing.
  return std::make_unique<MemoryStream>(weak_from_this(), &clientFaults_);
}

void MemoryTransport::Listen(std::uint16_t port, std::function<void(std::unique_ptr<ByteStream>)> accept) {
  std::lock_guard lock(mutex_);
  listeners_[port] = std::move(accept);
}

void MemoryTransport::StopListening(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  listeners_.erase(port);
}

std::function<void(std::unique_ptr<ByteStream>)> MemoryTransport::FindListener(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(port);
  // Returns a copy, so the accept function runs without mutex_ and may itself call Listen or
  // StopListening.
  return it == listeners_.end() ? nullptr : it->second;
}

// ---- datagrams

struct MemoryTransport::Mailbox {
  struct Packet {
    double due;
    std::uint64_t seq;
    std::vector<std::uint8_t> bytes;
  };
  std::mutex mutex;
  // Kept in arrival order, not sorted by due time; Receive searches it for the earliest packet
  // that is due.
  std::vector<Packet> queue;
  std::uint64_t seq = 0;
  std::function<void()> readable;
  std::weak_ptr<Mailbox> lastSender;
  bool open = true;
};

namespace {

class MemoryDatagram final : public Datagram {
 public:
  MemoryDatagram(std::weak_ptr<MemoryTransport> net, FaultPlan* plan, bool bound)
      : net_(std::move(net)), plan_(plan), bound_(bound), box_(std::make_shared<MemoryTransport::Mailbox>()) {}
  ~MemoryDatagram() override { Close(); }

  std::shared_ptr<MemoryTransport::Mailbox> Box() const { return box_; }
  void Pair(const std::shared_ptr<MemoryTransport::Mailbox>& other) { peer_ = other; }

  std::error_code Connect(const Endpoint& to) override {
    auto net = net_.lock();
    if (!net) return std::make_error_code(std::errc::not_connected);
    peer_ = net->FindBound(to.port);  // none: datagrams vanish, as on a real network
    std::lock_guard lock(box_->mutex);
    box_->open = true;
    return {};
  }

  std::error_code Send(std::span<const std::uint8_t> bytes) override {
    auto net = net_.lock();
    if (!net) return std::make_error_code(std::errc::not_connected);
    {
      std::lock_guard lock(box_->mutex);
      if (!box_->open) return std::make_error_code(std::errc::not_connected);
    }
    auto fault = plan_->Next(Step::kSend);
    if (fault && fault->kind == Fault::Kind::kFail) return fault->error;
    std::shared_ptr<MemoryTransport::Mailbox> to;
    // A bound socket answers whoever sent to it last; the others send to the peer set by Connect
    // or Pair. The two mailbox mutexes are never held together, so two ends sending to each other
    // cannot deadlock.
    if (bound_) {
      std::lock_guard lock(box_->mutex);
      to = box_->lastSender.lock();
    } else {
      to = peer_.lock();
    }
    if (!to) return {};
    {
      std::lock_guard lock(to->mutex);
      to->lastSender = box_;
    }
    net->Deliver(to, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), fault);
    return {};
  }

  std::optional<std::size_t> Receive(std::span<std::uint8_t> into, std::error_code& error) override {
    error.clear();
    std::vector<std::uint8_t> bytes;
    {
      std::lock_guard lock(box_->mutex);
      if (!box_->open) {
        error = std::make_error_code(std::errc::not_connected);
        return std::nullopt;
      }
      const double now = Now();
      auto best = box_->queue.end();
      for (auto it = box_->queue.begin(); it != box_->queue.end(); ++it) {
        if (it->due > now) continue;
        // Picks the earliest due, then the lowest sequence number. At time 6, a packet due at 3 is
        // taken before an older one due at 5, which is how delays reorder datagrams.
        if (best == box_->queue.end() || !Later(*it, *best)) best = it;
      }
      if (best == box_->queue.end()) return std::nullopt;
      bytes = std::move(best->bytes);
      box_->queue.erase(best);
    }
    // Counted only when a packet was taken, so empty polls do not use up fault numbers. The packet
    // has already left the queue and is lost if the fault is a failure.
    auto fault = plan_->Next(Step::kReceive);
    if (fault && fault->kind == Fault::Kind::kFail) {
      error = fault->error;
      return std::nullopt;
    }
    // Bytes beyond the caller's buffer are dropped with the packet. A result of 0 is an empty
    // datagram, while nullopt without an error means nothing is due.
    std::size_t n = std::min(bytes.size(), into.size());
    if (n) std::memcpy(into.data(), bytes.data(), n);
    return n;
  }

  void SetOnReadable(std::function<void()> readable) override {
    std::lock_guard lock(box_->mutex);
    box_->readable = std::move(readable);
  }

  void Close() override {
    std::lock_guard lock(box_->mutex);
    box_->open = false;
    box_->queue.clear();
    box_->readable = nullptr;
  }

 private:
  std::weak_ptr<MemoryTransport> net_;
  FaultPlan* plan_;
  bool bound_;
  std::shared_ptr<MemoryTransport::Mailbox> box_;
  std::weak_ptr<MemoryTransport::Mailbox> peer_;
};

}  // namespace

std::unique_ptr<Datagram> MemoryTransport::NewDatagram() {
  return std::make_unique<MemoryDatagram>(weak_from_this(), &clientFaults_, false);
}

std::unique_ptr<Datagram> MemoryTransport::Bind(std::uint16_t port) {
  auto d = std::make_unique<MemoryDatagram>(weak_from_this(), &serverFaults_, true);
  std::lock_guard lock(mutex_);
  // The table holds mailboxes weakly, so a destroyed socket frees its port by itself, and binding
  // a port again replaces the earlier entry.
  bound_[port] = d->Box();
  return d;
}

std::pair<std::unique_ptr<Datagram>, std::unique_ptr<Datagram>> MemoryTransport::DatagramPair() {
  auto a = std::make_unique<MemoryDatagram>(weak_from_this(), &clientFaults_, false);
  auto b = std::make_unique<MemoryDatagram>(weak_from_this(), &serverFaults_, false);
  // Neither end is bound, so both send through these links. A later Connect on one would replace
  // its link.
  a->Pair(b->Box());
  b->Pair(a->Box());
  return {std::move(a), std::move(b)};
}

std::shared_ptr<MemoryTransport::Mailbox> MemoryTransport::FindBound(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  auto it = bound_.find(port);
  return it == bound_.end() ? nullptr : it->second.lock();
}

void MemoryTransport::SetConditions(const LinkConditions& conditions) {
  std::lock_guard lock(mutex_);
  conditions_ = conditions;
  // Reseeding makes runs repeatable, as long as the datagrams are sent in the same order under the
  // same conditions.
  rng_.seed(conditions.seed);
}

void MemoryTransport::Deliver(const std::shared_ptr<Mailbox>& to, std::vector<std::uint8_t> bytes,
                              std::optional<Fault> fault) {
  int copies = 1;
  double delay = 0.0;
  {
    std::lock_guard lock(mutex_);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // A draw is made only for a condition above 0, so switching one on or off shifts the random
    // sequence for the others. A lost datagram stays lost when duplicated, as 0 * 2 is 0.
    if (conditions_.loss > 0 && unit(rng_) < conditions_.loss) copies = 0;
    if (conditions_.duplicate > 0 && unit(rng_) < conditions_.duplicate) copies *= 2;
    // The second draw sets the length: 0.25 with a maxDelay of 0.4 delays by 0.1 seconds, and
    // packets sent meanwhile overtake it.
    if (conditions_.reorder > 0 && unit(rng_) < conditions_.reorder) delay = unit(rng_) * conditions_.maxDelay;
  }
  // Planned faults come after the random ones: loss and duplication replace the number of copies,
  // so a planned duplicate arrives even if the draw lost it, while a delay is added on top.
  if (fault) {
    if (fault->kind == Fault::Kind::kLoss) copies = 0;
    if (fault->kind == Fault::Kind::kDuplicate) copies = 2;
    if (fault->kind == Fault::Kind::kDelay) delay += fault->seconds;
  }
  if (copies == 0) return;
  std::function<void()> readable;
  {
    std::lock_guard lock(to->mutex);
    if (!to->open) return;
    for (int i = 0; i < copies; ++i) to->queue.push_back({Now() + delay, to->seq++, bytes});
    // Copied so that it is called after unlocking, on the sender's thread; it may then call
    // Receive, which takes the same mutex.
    readable = to->readable;
  }
  // Delayed datagrams are found by the receiver's next poll; only arrivals ring now.
  if (readable && delay == 0.0) readable();
}

}  // namespace engine::net
