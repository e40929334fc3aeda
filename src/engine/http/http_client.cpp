#include "engine/http/http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/http/deadline_timer.h"
#include "engine/http/easy_pool.h"
#include "engine/http/http_request.h"
#include "engine/http/response_head.h"
#include "engine/scene/engine.h"

namespace engine {

// One request as the network thread runs it. What the network thread reads of the request
// (URL, method, headers, handlers, hook) stays in the request, which cannot change after Send
// and is kept alive (`owner`) until the network thread has let go of the transfer and said so
// with its completion event; the rest is marked by the side that owns it.
struct HttpTransfer {
  // Main thread only.
  std::shared_ptr<HttpRequest> owner;
  bool headDelivered = false;
  bool disposePending = false;

  // Set at Send, read by the network thread.
  const HttpRequest* request = nullptr;
  UploadHandler* upload = nullptr;
  DownloadHandler* download = nullptr;
  CertificateHook* hook = nullptr;
  bool streaming = false;
  bool capped = false;  // the handler keeps the body in memory
  uint64_t maxBody = 0;
  double timeout = 0.0;
  double stallTimeout = 0.0;

  // Network thread only.
  CURL* easy = nullptr;
  HttpEasyProfile profile;
  curl_slist* headerList = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  size_t activeIndex = 0;
  bool isFile = false;
  double started = 0.0;
  double lastActivity = 0.0;
  curl_off_t lastUploaded = 0;
  ResponseHead head;
  bool headSeen = false;  // OnNetworkHead ran (or the head event went out)
  bool hookRefused = false;
  bool bodyRefused = false;  // refused on the network side: no response is taken, code 0
  std::optional<RequestResult> failureKind;
  std::string failure;

  // Both threads.
  std::atomic<bool> cancelled{false};
  std::atomic<uint64_t> downloaded{0};
  std::atomic<uint64_t> uploaded{0};
  std::atomic<int64_t> downloadTotal{-1};
  std::atomic<int64_t> uploadTotal{0};
  std::atomic<bool> finished{false};
  // Streaming: bytes handed to the main thread and not yet delivered. Past a bound the transfer
  // pauses (network thread) until the main thread has caught up, so a main thread that pumps
  // slowly never piles up a whole body in the queue.
  std::atomic<uint64_t> queued{0};
  std::atomic<bool> paused{false};
  std::atomic<bool> resumePosted{false};
};

namespace {

struct Event {
  enum class Kind : uint8_t { Head, Data, Done };
  Kind kind = Kind::Done;
  std::shared_ptr<HttpTransfer> transfer;
  long status = 0;
  int64_t contentLength = -1;
  std::string headLines;  // parsed into the request's header map on the main thread
  Bytes data;
  RequestResult result = RequestResult::InProgress;
  std::string error;
  bool complete = false;
};

struct Command {
  enum class Kind : uint8_t { Add, Cancel, Resume };
  Kind kind;
  std::shared_ptr<HttpTransfer> transfer;
};

constexpr size_t kMaxCoalescedChunk = 1 << 20;
// Streamed bytes queued for the main thread at which a transfer pauses; it resumes below half.
constexpr uint64_t kMaxQueuedStream = uint64_t{4} << 20;
constexpr size_t kMaxPooledEasies = 64;
// Receive buffer of a transfer whose body is written on the network side: a large body then
// costs a fraction of the reads and writes of libcurl's 16 KiB default.
constexpr long kBulkBuffer = 256 * 1024;
// How long after a waiting thread's last wait the network thread takes the transfers back.
constexpr auto kHandBack = std::chrono::milliseconds(2);
// The network thread's sleep with nothing in flight; commands, sockets and the deadline timer
// end it early, so this only bounds how long a lost wake-up could go unnoticed.
constexpr int kIdleSleepMs = 60 * 60 * 1000;

std::atomic<double> gDefaultStallTimeout{30.0};
std::atomic<uint64_t> gMaxBodyBytes{uint64_t{256} << 20};

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  HeaderNameLess less;
  auto head = s.substr(0, prefix.size());
  return !less(head, prefix) && !less(prefix, head);
}

std::string HostOf(const std::string& url) {
  std::string host;
  if (CURLU* u = curl_url()) {
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
      char* part = nullptr;
      if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) host = part;
      curl_free(part);
    }
    curl_url_cleanup(u);
  }
  return host;
}

std::string MiB(uint64_t bytes) {
  if (bytes % (uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

// The transfers are driven through libcurl's socket interface over one epoll set, `ioFd`
// (libcurl's sockets, its timer as a timerfd, and a wake-up eventfd). Whoever holds `driver`
// runs a round: commands, socket events, completions, deadlines, the hand-over of events. The
// network thread sleeps without holding it, on a set of its own (`netFd`) that holds `ioFd`, so:
// - A request sent while the client is idle, or while a waiting thread holds `ioFd`, is started
//   by the thread that sends it, in Send (when no other thread is in a round; else the command
//   waits for that round's end, and the eventfd is written once per burst). With transfers on the
//   network thread (a frame loop) it goes to the network thread, so a frame loop never runs a
//   round or a handler's network side.
// - A main thread blocked in WaitForEvents holds `driver`, takes `ioFd` out of the network
//   thread's set and waits on it itself, so every answer wakes the waiting thread and the
//   network thread sleeps through them: requests made and awaited from one thread (one at a
//   time or many in flight) cross no thread at all, as a plain libcurl loop does. The network
//   thread takes `ioFd` back once no thread has waited for kHandBack (a timerfd in its set):
//   a caller that handles its events and waits again keeps driving, and what it leaves
//   unfinished when it stops waiting goes on without it. Outside WaitForEvents (a frame loop)
//   every body byte is handled on the network thread.
// - Events: a round collects its events in `outbox` (streaming chunks of one transfer merge
//   there without any lock) and moves them to `events` with one lock; the main thread's pump
//   reads `eventsPending` first and takes no lock when nothing came. A main thread blocked in
//   WaitForEvents without `driver` is signalled only when it said it waits.
// - A finished transfer's event is handed over before its handle is detached and pooled.
// Idle, the network thread sleeps in epoll_wait with no timer armed: no CPU at all.
struct HttpClient::Impl {
  CURLM* multi = nullptr;
  int ioFd = -1;   // epoll: the two below and libcurl's sockets
  int netFd = -1;  // epoll: the network thread's: ioFd (unless a waiting thread has it) and handBackFd
  int handBackFd = -1;  // timerfd: a waiting thread left ioFd this long ago
  // Who has ioFd. Not `driver`'s: the network thread decides without waiting for a round.
  std::mutex attachMutex;
  bool attached = true;        // ioFd is in netFd
  std::atomic<bool> held{false};  // !attached, for Post to read without the lock
  bool waiterDriving = false;  // a thread is in DriveUntilEvents
  bool handBackArmed = false;
  std::chrono::steady_clock::time_point handBackAt;  // ioFd goes back from then on
  // libcurl's sockets. A connection socket opened and closed through our hooks (`owned`) stays in
  // ioFd while it idles in the connection pool, so a request that reuses it changes nothing.
  struct Watched {
    uint32_t inSet = 0;  // its events in ioFd; 0: not in it
    bool wanted = false;  // libcurl watches it
    bool owned = false;
  };
  std::unordered_map<int, Watched> watched;
  int wakeFd = -1;   // commands and deadlines for the driver
  int timerFd = -1;  // libcurl's next time-out
  std::optional<std::chrono::steady_clock::time_point> timerDue;  // while the timerfd is armed
  // Raised by the first wake-up written, cleared when a driver reads it: a burst of commands
  // costs one write.
  std::atomic<bool> wakePending{false};

  void Wake() {
    if (wakePending.exchange(true)) return;
    const uint64_t one = 1;
    (void)!::write(wakeFd, &one, sizeof one);
  }

  std::mutex driver;

  std::mutex commandMutex;
  std::vector<Command> commands;
  bool quit = false;
  std::atomic<bool> commandsPending{false};

  std::mutex eventMutex;
  std::condition_variable eventsArrived;
  std::vector<Event> events;
  std::atomic<bool> eventsPending{false};
  std::atomic<bool> mainWaiting{false};
  std::vector<Event> spare;  // main thread: the drained batch, kept for its capacity
  bool pumping = false;

  size_t inFlight = 0;  // main thread

  std::atomic<size_t> busy{0};  // transfers running, as the last round left them
  // The driver's.
  std::vector<Command> batch;
  std::vector<std::shared_ptr<HttpTransfer>> active;
  std::vector<Event> outbox;
  std::vector<std::shared_ptr<HttpTransfer>> retiring;  // done, handle not yet detached
  EasyPool pool{kMaxPooledEasies};
  size_t pausedCount = 0;
  double nextDue = std::numeric_limits<double>::infinity();  // no deadline falls before this
  double stepNow = 0.0;  // the engine clock when the current step began
  std::string lineBuffer;

  std::unique_ptr<DeadlineTimer> timer;
  std::thread network;
  std::once_flag started;

  void EnsureStarted() {
    std::call_once(started, [this] {
      timer = std::make_unique<DeadlineTimer>([this] { Wake(); });
      network = std::thread([this] { Run(); });
    });
  }

  // `allowInline` false: the command must not run on the posting thread (a file: URL, which libcurl
  // reads whole in one go).
  void Post(Command c, bool allowInline = true) {
    {
      std::lock_guard lock(commandMutex);
      commands.push_back(std::move(c));
    }
    commandsPending.store(true);
    if (tDriving) return;  // posted from inside a round (a handler's hook): that round takes it
    // Started here unless another thread is in a round: the answer wakes whoever waits on ioFd.
    if (allowInline && (busy.load(std::memory_order_relaxed) == 0 || held.load(std::memory_order_relaxed))) {
      if (std::unique_lock drive(driver, std::try_to_lock); drive) {
        Driving mark;
        (void)Step(nullptr, 0);
        return;
      }
    }
    Wake();
  }

  void StopNetwork() {
    {
      std::lock_guard lock(commandMutex);
      quit = true;
    }
    commandsPending.store(true);
    Wake();
  }

  // ---- the driver ----

  void PostEvent(Event e) { outbox.push_back(std::move(e)); }

  void FlushEvents() {
    if (outbox.empty()) return;
    {
      std::lock_guard lock(eventMutex);
      if (events.empty()) {
        events.swap(outbox);
      } else {
        for (auto& e : outbox) {
          Event& last = events.back();
          if (e.kind == Event::Kind::Data && last.kind == Event::Kind::Data && last.transfer == e.transfer &&
              last.data.size() < kMaxCoalescedChunk) {
            last.data.insert(last.data.end(), e.data.begin(), e.data.end());
          } else {
            events.push_back(std::move(e));
          }
        }
      }
      eventsPending.store(true, std::memory_order_release);
    }
    outbox.clear();
    if (mainWaiting.load()) eventsArrived.notify_one();
  }

  static int OnSocket(CURL*, curl_socket_t fd, int what, void* user, void*) {
    auto& self = *static_cast<Impl*>(user);
    if (what == CURL_POLL_REMOVE) {
      auto it = self.watched.find(fd);
      if (it == self.watched.end()) return 0;
      if (it->second.owned) {
        it->second.wanted = false;  // idle: left in the set until it fires or closes
      } else {
        self.Unwatch(fd, it->second);
        self.watched.erase(it);
      }
      return 0;
    }
    const uint32_t events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
    Watched& w = self.watched[fd];
    w.wanted = true;
    // Only a socket we saw opened and not closed is surely the one the set holds under its number.
    if (w.owned && w.inSet == events) return 0;
    epoll_event ev{};
    ev.data.fd = fd;
    ev.events = events;
    // A socket closed without our hook (and its number reused) is gone from the set; one the set
    // still holds under a number we dropped is changed in place.
    if (::epoll_ctl(self.ioFd, w.inSet ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) != 0) {
      if (errno == ENOENT) ::epoll_ctl(self.ioFd, EPOLL_CTL_ADD, fd, &ev);
      if (errno == EEXIST) ::epoll_ctl(self.ioFd, EPOLL_CTL_MOD, fd, &ev);
    }
    w.inSet = events;
    return 0;
  }

  void Unwatch(int fd, Watched& w) {
    if (w.inSet) ::epoll_ctl(ioFd, EPOLL_CTL_DEL, fd, nullptr);
    w.inSet = 0;
  }

  static curl_socket_t OnOpenSocket(void*, curlsocktype, curl_sockaddr* address) {
    const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
    if (fd != CURL_SOCKET_BAD) {
      Impl& self = *Self();
      auto it = self.watched.find(fd);
      if (it != self.watched.end()) {
        self.Unwatch(fd, it->second);  // a number whose socket closed without us
      }
      self.watched[fd] = Watched{.owned = true};
    }
    return fd;
  }

  static int OnCloseSocket(void*, curl_socket_t fd) {
    Impl& self = *Self();
    if (auto it = self.watched.find(fd); it != self.watched.end()) {
      self.Unwatch(fd, it->second);
      self.watched.erase(it);
    }
    return ::close(fd);
  }

  void ReadMessages() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) Complete(msg->easy_handle, msg->data.result);
    }
  }

  // Runs what libcurl has due now, then arms the timerfd for its next time-out.
  void RunDueTimers() {
    long ms = -1;
    for (int pass = 0; pass < 8; ++pass) {
      curl_multi_timeout(multi, &ms);
      if (ms != 0) break;
      int running = 0;
      curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
      ReadMessages();
    }
    if (ms < 0) {
      if (!timerDue) return;
      itimerspec off{};
      ::timerfd_settime(timerFd, 0, &off, nullptr);
      timerDue.reset();
      return;
    }
    // Re-armed only when the due time moves by a millisecond or more.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (timerDue && due - *timerDue < std::chrono::milliseconds(1) && *timerDue - due < std::chrono::milliseconds(1)) {
      return;
    }
    itimerspec spec{};
    spec.it_value.tv_sec = ms / 1000;
    spec.it_value.tv_nsec = ms % 1000 * 1000000 + 1;  // never all zero: that disarms
    ::timerfd_settime(timerFd, 0, &spec, nullptr);
    timerDue = due;
  }

  // The sockets and descriptors epoll reported.
  void Dispatch(const epoll_event* ready, int n) {
    for (int i = 0; i < n; ++i) {
      const int fd = ready[i].data.fd;
      uint64_t count = 0;
      if (fd == wakeFd) {
        (void)!::read(wakeFd, &count, sizeof count);
        wakePending.store(false);
      } else if (fd == timerFd) {
        (void)!::read(timerFd, &count, sizeof count);
        timerDue.reset();
        int running = 0;
        curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
      } else {
        if (auto it = watched.find(fd); it != watched.end() && !it->second.wanted) {
          Unwatch(fd, it->second);  // an idle connection spoke or closed: libcurl finds out on reuse
          continue;
        }
        const uint32_t e = ready[i].events;
        const int mask = ((e & EPOLLIN) ? CURL_CSELECT_IN : 0) | ((e & EPOLLOUT) ? CURL_CSELECT_OUT : 0) |
                         ((e & (EPOLLERR | EPOLLHUP)) ? CURL_CSELECT_ERR : 0);
        int running = 0;
        curl_multi_socket_action(multi, fd, mask, &running);
      }
    }
  }

  // What epoll reported (`n` of `ready`), then a round. False once the client quits.
  bool Step(const epoll_event* ready, int n) {
    stepNow = Clock::Current().Now();
    if (n > 0) Dispatch(ready, n);
    return Round();
  }

  // One round: commands, due timers, completions, deadlines, the events' hand-over. False once
  // the client quits.
  bool Round() {
    if (commandsPending.exchange(false)) {
      std::lock_guard lock(commandMutex);
      if (quit) {
        // Left for the network thread, whichever thread saw it first.
        commandsPending.store(true);
        const uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
        return false;
      }
      batch.swap(commands);
    }
    for (auto& c : batch) {
      switch (c.kind) {
        case Command::Kind::Add: Add(std::move(c.transfer)); break;
        case Command::Kind::Cancel: Remove(*c.transfer, CURLE_ABORTED_BY_CALLBACK); break;
        case Command::Kind::Resume: break;  // the wake-up was the point: ResumeDrained below
      }
    }
    batch.clear();
    if (pausedCount > 0) ResumeDrained();
    ReadMessages();
    RunDueTimers();
    CheckDeadlines();
    FlushEvents();
    if (!retiring.empty()) {
      RetireHandles();
      RunDueTimers();  // what the detached handles leave due
      FlushEvents();
    }
    busy.store(active.size(), std::memory_order_relaxed);
    if (commandsPending.load()) Wake();  // posted by a hook during this round
    return true;
  }

  static constexpr int kMaxReady = 64;
  // Set on the thread holding `driver`: a hook that posts from inside a round must not lock it.
  static inline thread_local bool tDriving = false;
  struct Driving {
    Driving() { tDriving = true; }
    ~Driving() { tDriving = false; }
    Driving(const Driving&) = delete;
    Driving& operator=(const Driving&) = delete;
  };

  void Run() {
    epoll_event ready[kMaxReady];
    std::unique_lock drive(driver, std::defer_lock);
    for (;;) {
      const int woke = ::epoll_wait(netFd, ready, 2, kIdleSleepMs);
      bool io = woke <= 0;
      for (int i = 0; i < woke; ++i) io = ready[i].data.fd == handBackFd ? TakeBack() || io : true;
      if (!io) continue;  // a waiting thread came back and keeps ioFd
      drive.lock();
      Driving mark;
      // What was ready may have been taken by a thread that drove meanwhile.
      const int n = ::epoll_wait(ioFd, ready, kMaxReady, 0);
      if (!Step(ready, n)) break;
      drive.unlock();
    }
    Driving mark;
    while (!active.empty()) Remove(*active.back(), CURLE_ABORTED_BY_CALLBACK);
    RetireHandles();
    FlushEvents();
    pool.Clear();
  }

  // Main thread in WaitForEvents, holding `driver`: rounds on this thread until events are
  // queued or `seconds` passed. Meanwhile ioFd is out of the network thread's set, so answers
  // wake this thread only; it stays out for kHandBack after the wait.
  bool DriveUntilEvents(double seconds) {
    Driving mark;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    epoll_event ready[kMaxReady];
    {
      std::lock_guard lock(attachMutex);
      waiterDriving = true;
      if (attached) {
        ::epoll_ctl(netFd, EPOLL_CTL_DEL, ioFd, nullptr);
        attached = false;
        held.store(true, std::memory_order_relaxed);
      }
    }
    // Whatever is due now (commands, libcurl's timer, deadlines) shows in ioFd: no round first.
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      const int wait = static_cast<int>(std::clamp<int64_t>(left.count(), 0, kIdleSleepMs));
      const int n = ::epoll_wait(ioFd, ready, kMaxReady, wait);
      if (!Step(ready, n) || eventsPending.load(std::memory_order_acquire) || wait == 0) break;
    }
    {
      std::lock_guard lock(attachMutex);
      waiterDriving = false;
      handBackAt = std::chrono::steady_clock::now() + kHandBack;
      if (!handBackArmed) ArmHandBack(kHandBack);
    }
    return eventsPending.load(std::memory_order_acquire);
  }

  void ArmHandBack(std::chrono::nanoseconds after) {
    itimerspec spec{};
    const auto ns = std::max<int64_t>(after.count(), 1);  // never all zero: that disarms
    spec.it_value.tv_sec = ns / 1000000000;
    spec.it_value.tv_nsec = ns % 1000000000;
    ::timerfd_settime(handBackFd, 0, &spec, nullptr);
    handBackArmed = true;
  }

  // Network thread: handBackFd fired. ioFd comes back unless a thread waits again or waited
  // meanwhile (then the timer is armed again, by that thread when it leaves or here until
  // kHandBack after its wait). True when ioFd came back.
  bool TakeBack() {
    uint64_t count = 0;
    (void)!::read(handBackFd, &count, sizeof count);
    std::lock_guard lock(attachMutex);
    handBackArmed = false;
    if (attached || waiterDriving) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < handBackAt) {
      ArmHandBack(handBackAt - now);
      return false;
    }
    AttachToNetworkThread();
    return true;
  }

  // Whatever is ready in ioFd now wakes the network thread.
  void AttachToNetworkThread() {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = ioFd;
    ::epoll_ctl(netFd, EPOLL_CTL_ADD, ioFd, &ev);
    attached = true;
    held.store(false, std::memory_order_relaxed);
  }

  // Paused streams whose queue the main thread has drained to half go on.
  void ResumeDrained() {
    for (size_t i = 0; i < active.size(); ++i) {
      HttpTransfer& t = *active[i];
      if (!t.paused.load() || t.queued.load() >= kMaxQueuedStream / 2) continue;
      t.paused.store(false);
      t.resumePosted.store(false);
      --pausedCount;
      Touch(t);
      curl_easy_pause(t.easy, CURLPAUSE_CONT);  // may hand over the held chunk at once
    }
  }

  // Transfers past their deadline fail; the timer is armed for the earliest one left. Skipped
  // while no deadline can be due yet (`nextDue` only ever errs early).
  void CheckDeadlines() {
    if (active.empty()) return;
    const double now = stepNow;
    if (now < nextDue) return;
    double earliest = std::numeric_limits<double>::infinity();
    for (size_t i = active.size(); i-- > 0;) {
      HttpTransfer& t = *active[i];
      const double total = t.timeout > 0 ? t.started + t.timeout : earliest;
      // A stream paused for a slow main thread is not stalled.
      const double stall = t.stallTimeout > 0 && !t.paused.load() ? t.lastActivity + t.stallTimeout : earliest;
      const double due = std::min(total, stall);
      if (now >= due) {
        t.failureKind = RequestResult::ConnectionError;
        t.failure =
            stall <= total ? "Stall timeout: no data for " + std::to_string(t.stallTimeout) + " s" : "Request timeout";
        Remove(t, CURLE_OPERATION_TIMEDOUT);
      } else {
        earliest = std::min(earliest, due);
      }
    }
    nextDue = earliest;
    if (earliest < std::numeric_limits<double>::infinity()) timer->Arm(earliest);
  }

  void Add(std::shared_ptr<HttpTransfer> t) {
    if (t->cancelled.load()) {
      Finished(*t, t, CURLE_ABORTED_BY_CALLBACK);
      return;
    }
    t->started = t->lastActivity = stepNow;
    if (t->download) {
      std::string error;
      if (!t->download->OnNetworkBegin(error)) {
        t->failureKind = RequestResult::DataProcessingError;
        t->failure = error;
        Finished(*t, t, CURLE_WRITE_ERROR);
        return;
      }
    }
    if (!Configure(*t)) {
      Finished(*t, t, CURLE_FAILED_INIT);
      ReleaseHandle(*t);
      return;
    }
    double due = std::numeric_limits<double>::infinity();
    if (t->timeout > 0) due = t->started + t->timeout;
    if (t->stallTimeout > 0) due = std::min(due, t->started + t->stallTimeout);
    if (due < nextDue) {
      nextDue = due;
      timer->Arm(due);
    }
    CURL* easy = t->easy;
    t->activeIndex = active.size();
    active.push_back(std::move(t));
    curl_multi_add_handle(multi, easy);
  }

  // Takes `t` out of the running set; false when it is not in it.
  bool Detach(HttpTransfer& t, std::shared_ptr<HttpTransfer>& out) {
    const size_t i = t.activeIndex;
    if (i >= active.size() || active[i].get() != &t) return false;
    if (t.paused.exchange(false)) --pausedCount;
    out = std::move(active[i]);
    if (i + 1 != active.size()) {
      active[i] = std::move(active.back());
      active[i]->activeIndex = i;
    }
    active.pop_back();
    return true;
  }

  // Stops a transfer that is still running (abort, time-out) and reports it.
  void Remove(HttpTransfer& t, CURLcode code) {
    std::shared_ptr<HttpTransfer> keep;
    if (!Detach(t, keep)) return;
    curl_multi_remove_handle(multi, t.easy);
    Finished(t, keep, code);
    ReleaseHandle(t);
  }

  // A transfer that libcurl finished: it is reported now; its handle, which libcurl no longer
  // drives, is detached after this round's events went out.
  void Complete(CURL* easy, CURLcode code) {
    HttpTransfer* t = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
    std::shared_ptr<HttpTransfer> keep;
    if (!t || !Detach(*t, keep)) return;
    Finished(*t, keep, code);
    retiring.push_back(std::move(keep));
  }

  void RetireHandles() {
    for (auto& t : retiring) {
      curl_multi_remove_handle(multi, t->easy);
      ReleaseHandle(*t);
    }
    retiring.clear();
  }

  // The head hook for an answer that brought no body byte.
  void HeadWithoutBody(HttpTransfer& t, long status) {
    if (t.headSeen || status <= 0 || !t.download || t.streaming) return;
    t.headSeen = true;
    std::string error;
    if (!t.download->OnNetworkHead(status, t.head, -1, error)) RefuseBody(t, error);
  }

  void RefuseBody(HttpTransfer& t, std::string error) {
    t.bodyRefused = true;
    t.failureKind = RequestResult::DataProcessingError;
    t.failure = error.empty() ? "download handler refused the response" : std::move(error);
  }

  void Finished(HttpTransfer& t, const std::shared_ptr<HttpTransfer>& keep, CURLcode code) {
    Event e;
    e.kind = Event::Kind::Done;
    e.transfer = keep;
    long status = 0;
    curl_off_t length = -1;
    if (t.easy) {
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    }
    if (t.isFile && code == CURLE_OK && status == 0) status = 200;
    if (code == CURLE_OK && !t.failureKind) HeadWithoutBody(t, status);
    if (t.failureKind) {
      e.result = *t.failureKind;
      e.error = t.failure;
    } else if (t.hookRefused) {
      e.result = RequestResult::ConnectionError;
      e.error = "Certificate refused by the certificate hook";
    } else if (t.cancelled.load()) {
      e.result = RequestResult::ConnectionError;
      e.error = "Request aborted";
    } else if (code != CURLE_OK) {
      e.result = RequestResult::ConnectionError;
      e.error = t.errorBuffer[0] ? std::string(t.errorBuffer) : std::string(curl_easy_strerror(code));
    } else if (status >= 400) {
      e.result = RequestResult::ProtocolError;
      e.error = t.head.StatusText().empty() ? "HTTP " + std::to_string(status) : std::string(t.head.StatusText());
    } else {
      e.result = RequestResult::Success;
    }
    e.complete = e.result == RequestResult::Success || e.result == RequestResult::ProtocolError;
    if (t.download) t.download->OnNetworkEnd(e.result == RequestResult::Success);
    if (t.upload && e.complete) {
      t.upload->sent_.store(t.upload->Data().size());
      t.upload->sentDone_.store(true);
    }
    e.status = t.bodyRefused ? 0 : status;
    e.contentLength = length;
    e.headLines = t.head.TakeLines();
    t.finished.store(true);
    PostEvent(std::move(e));
  }

  // Gives the transfer's handle back to the pool (it is out of the multi handle by now).
  void ReleaseHandle(HttpTransfer& t) {
    curl_slist_free_all(t.headerList);
    t.headerList = nullptr;
    pool.Release(t.easy, t.profile);
    t.easy = nullptr;
  }

  // Options every transfer shares, and those of its profile.
  static void SetProfileOptions(CURL* e, const HttpEasyProfile& profile) {
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &OnCloseSocket);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 32L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    // A User-Agent among the request's own headers takes precedence over this one.
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Vesperin/1.0");
    if (profile.bulk) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kBulkBuffer);
    switch (profile.verb) {
      case HttpEasyProfile::Verb::Get: curl_easy_setopt(e, CURLOPT_HTTPGET, 1L); break;
      case HttpEasyProfile::Verb::Head: curl_easy_setopt(e, CURLOPT_NOBODY, 1L); break;
      case HttpEasyProfile::Verb::Post: curl_easy_setopt(e, CURLOPT_POST, 1L); break;
      case HttpEasyProfile::Verb::Custom: break;
    }
    if (profile.hooked) {
      // The hook decides alone: OpenSSL still runs the handshake's verification step, but that
      // step is the hook. A hooked connection is never shared or resumed, so the hook sees the
      // certificate of every handshake made for its request.
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
      curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
      // Handles outlive requests: a hooked one neither keeps nor resumes TLS sessions, even
      // after a redirect from http, so no later request skips its own hook.
      curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
      if (profile.freshTls) {
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
      }
    } else {
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    }
  }

  void AppendHeaderLine(HttpTransfer& t, std::string_view name, std::string_view value) {
    // curl drops a header given as "Name:"; "Name;" sends it with an empty value.
    lineBuffer.assign(name);
    if (value.empty()) {
      lineBuffer.push_back(';');
    } else {
      lineBuffer.append(": ").append(value);
    }
    t.headerList = curl_slist_append(t.headerList, lineBuffer.c_str());
  }

  bool Configure(HttpTransfer& t) {
    const HttpRequest& r = *t.request;
    const std::string& url = r.url_;
    const std::string& method = r.method_;
    t.isFile = StartsWithNoCase(url, "file:");
    const bool hasBody = t.upload != nullptr || method == "POST" || method == "PUT";
    HttpEasyProfile& profile = t.profile;
    if (method == "GET") {
      profile.verb = HttpEasyProfile::Verb::Get;
    } else if (method == "HEAD") {
      profile.verb = HttpEasyProfile::Verb::Head;
    } else if (hasBody) {
      profile.verb = HttpEasyProfile::Verb::Post;
    } else {
      profile.verb = HttpEasyProfile::Verb::Custom;
    }
    profile.hooked = t.hook != nullptr;
    profile.freshTls = profile.hooked && StartsWithNoCase(url, "https:");
    profile.bulk = t.download && !t.streaming && !t.capped;

    bool fresh = true;
    t.easy = pool.Acquire(profile, fresh);
    if (!t.easy) return false;
    CURL* e = t.easy;
    if (fresh) SetProfileOptions(e, profile);

    t.errorBuffer[0] = '\0';
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followRedirects_ ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    if (profile.hooked) curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);

    if (profile.verb == HttpEasyProfile::Verb::Post) {
      static const char kEmpty[] = "";
      const Bytes* body = t.upload ? &t.upload->Data() : nullptr;
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS,
                       body && !body->empty() ? reinterpret_cast<const char*>(body->data()) : kEmpty);
      t.uploadTotal.store(body ? static_cast<int64_t>(body->size()) : 0);
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method != "POST" ? method.c_str() : nullptr);
    } else if (profile.verb == HttpEasyProfile::Verb::Custom) {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    const OrderedHeaders& headers = r.requestHeaders_;
    for (auto& [name, value] : headers) AppendHeaderLine(t, name, value);
    if (hasBody) {
      if (!headers.count("Content-Type")) {
        AppendHeaderLine(t, "Content-Type",
                         t.upload && !t.upload->ContentType().empty() ? std::string_view(t.upload->ContentType())
                                                                      : std::string_view("application/octet-stream"));
      }
      // No 100-continue round trip before the body.
      if (!headers.count("Expect")) t.headerList = curl_slist_append(t.headerList, "Expect:");
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    return true;
  }

  static Impl* Self();

  // Activity is stamped with the time its step began: one clock read a step, not one a callback.
  static void Touch(HttpTransfer& t) { t.lastActivity = Self()->stepNow; }

  // The final head, before the first body byte: the body cap, the handler's head hook, and for
  // streaming handlers the head event. False refuses the body.
  bool BeginBody(HttpTransfer& t) {
    t.headSeen = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t.downloadTotal.store(length);
    if (!t.download) return true;
    t.download->expected_.store(length);
    if (t.capped && length >= 0 && static_cast<uint64_t>(length) > t.maxBody) {
      RefuseBody(t, "body of " + std::to_string(length) + " bytes announced, over the limit of " + MiB(t.maxBody));
      return false;
    }
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (t.isFile && status == 0) status = 200;
    if (!t.streaming) {
      std::string error;
      if (!t.download->OnNetworkHead(status, t.head, length, error)) {
        RefuseBody(t, std::move(error));
        return false;
      }
      return true;
    }
    Event e;
    e.kind = Event::Kind::Head;
    e.transfer = active[t.activeIndex];
    e.status = status;
    e.contentLength = length;
    e.headLines = std::string(t.head.Lines());
    PostEvent(std::move(e));
    return true;
  }

  static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<HttpTransfer*>(user);
    Impl& self = *Self();
    const size_t length = size * count;
    Touch(t);
    if (t.cancelled.load(std::memory_order_relaxed)) return 0;
    if (!t.headSeen && !self.BeginBody(t)) return 0;
    if (t.streaming && t.queued.load() >= kMaxQueuedStream) {
      // Held by libcurl and handed over again once resumed.
      if (!t.paused.exchange(true)) ++self.pausedCount;
      return CURL_WRITEFUNC_PAUSE;
    }
    const uint64_t total = t.downloaded.fetch_add(length, std::memory_order_relaxed) + length;
    if (!t.download) return length;
    if (t.capped && total > t.maxBody) {
      self.RefuseBody(t, "body passed the limit of " + MiB(t.maxBody));
      return 0;
    }
    t.download->received_.fetch_add(length, std::memory_order_relaxed);
    if (t.streaming) {
      t.queued.fetch_add(length);
      const auto* bytes = reinterpret_cast<const uint8_t*>(data);
      auto& q = self.outbox;
      if (!q.empty() && q.back().kind == Event::Kind::Data && q.back().transfer.get() == &t &&
          q.back().data.size() < kMaxCoalescedChunk) {
        q.back().data.insert(q.back().data.end(), bytes, bytes + length);
      } else {
        Event e;
        e.kind = Event::Kind::Data;
        e.transfer = self.active[t.activeIndex];
        e.data.assign(bytes, bytes + length);
        q.push_back(std::move(e));
      }
      return length;
    }
    std::string error;
    if (!t.download->OnNetworkData(reinterpret_cast<const uint8_t*>(data), length, error)) {
      t.failureKind = RequestResult::DataProcessingError;
      t.failure = error.empty() ? "download handler failed" : error;
      return 0;
    }
    return length;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<HttpTransfer*>(user);
    const size_t length = size * count;
    Touch(t);
    t.head.Feed(std::string_view(data, length));
    return length;
  }

  static int OnProgress(void* user, curl_off_t dlTotal, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow) {
    auto& t = *static_cast<HttpTransfer*>(user);
    if (dlTotal > 0) t.downloadTotal.store(dlTotal, std::memory_order_relaxed);
    if (ulTotal > 0) t.uploadTotal.store(ulTotal, std::memory_order_relaxed);
    if (ulNow > t.lastUploaded) {
      t.lastUploaded = ulNow;
      t.uploaded.store(static_cast<uint64_t>(ulNow), std::memory_order_relaxed);
      if (t.upload) t.upload->sent_.store(static_cast<uint64_t>(ulNow), std::memory_order_relaxed);
      Touch(t);
    }
    return t.cancelled.load(std::memory_order_relaxed) ? 1 : 0;
  }

  static CURLcode OnSslContext(CURL*, void* context, void* user) {
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(context), &OnVerify, user);
    return CURLE_OK;
  }

  static int OnVerify(X509_STORE_CTX* store, void* user) {
    auto& t = *static_cast<HttpTransfer*>(user);
    std::vector<Bytes> chain;
    auto addCert = [&](X509* cert) {
      int n = i2d_X509(cert, nullptr);
      if (n <= 0) return;
      Bytes der(static_cast<size_t>(n));
      unsigned char* p = der.data();
      i2d_X509(cert, &p);
      chain.push_back(std::move(der));
    };
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (leaf) addCert(leaf);
    if (STACK_OF(X509)* peers = X509_STORE_CTX_get0_untrusted(store)) {
      for (int i = 0; i < sk_X509_num(peers); ++i) {
        X509* c = sk_X509_value(peers, i);
        if (c != leaf) addCert(c);
      }
    }
    bool ok = false;
    try {
      ok = t.hook && t.hook->ValidateChain(chain, HostOf(t.request->url_));
    } catch (const std::exception& ex) {
      Log::Error(std::string("certificate hook failed: ") + ex.what());
    } catch (...) {
      Log::Error("certificate hook failed");
    }
    if (!ok) {
      t.hookRefused = true;
      X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    }
    return ok ? 1 : 0;
  }

  // ---- main thread ----

  bool WaitForEvents(double seconds) {
    if (eventsPending.load(std::memory_order_acquire)) return true;
    // This thread drives while it waits; a round another thread is in ends soon, and may bring
    // the events. From inside a round (a hook that waits) only the events can end the wait.
    if (!tDriving) {
      std::unique_lock drive(driver);
      if (eventsPending.load(std::memory_order_acquire)) return true;
      return DriveUntilEvents(seconds);
    }
    std::unique_lock lock(eventMutex);
    mainWaiting.store(true);
    const bool arrived = eventsArrived.wait_for(lock, std::chrono::duration<double>(seconds),
                                                [&] { return eventsPending.load(std::memory_order_relaxed); });
    mainWaiting.store(false);
    return arrived;
  }

  void ApplyHead(HttpRequest& req, HttpTransfer& t, Event& e) {
    req.responseCode_ = e.status;
    req.responseHeadLines_ = std::move(e.headLines);
    req.responseHeadersParsed_ = false;
    if (t.headDelivered) return;
    t.headDelivered = true;
    if (t.streaming && e.contentLength >= 0) {
      static_cast<StreamingHandler*>(t.download)->ReceiveContentLengthHeader(static_cast<uint64_t>(e.contentLength));
    }
  }

  // Main thread: `n` streamed bytes were delivered; a paused transfer is woken once its queue is
  // down to half.
  void Drained(HttpTransfer& t, size_t n) {
    const uint64_t left = t.queued.fetch_sub(n) - n;
    if (left < kMaxQueuedStream / 2 && t.paused.load() && !t.resumePosted.exchange(true)) {
      Post({Command::Kind::Resume, t.owner ? t.owner->transfer_ : nullptr});
    }
  }

  void Refuse(HttpRequest& req, HttpTransfer& t, std::string error) {
    req.Finish(RequestResult::DataProcessingError, std::move(error));
    t.cancelled.store(true);
    Post({Command::Kind::Cancel, req.transfer_});
  }

  void Handle(Event& e) {
    HttpTransfer& t = *e.transfer;
    if (!t.owner) return;
    std::shared_ptr<HttpRequest> req = t.owner;
    if (req->IsDone()) {
      // Aborted or refused: only the release matters now.
      if (e.kind == Event::Kind::Done) Release(*req, t);
      return;
    }
    try {
      switch (e.kind) {
        case Event::Kind::Head: ApplyHead(*req, t, e); break;
        case Event::Kind::Data: {
          auto* handler = static_cast<StreamingHandler*>(t.download);
          const bool taken = handler->ReceiveData(e.data.data(), e.data.size());
          Drained(t, e.data.size());
          if (!taken) Refuse(*req, t, "ReceiveData refused the body");
          break;
        }
        case Event::Kind::Done: {
          ApplyHead(*req, t, e);
          RequestResult result = e.result;
          std::string error = std::move(e.error);
          if (t.download) {
            if (t.streaming && e.complete) static_cast<StreamingHandler*>(t.download)->CompleteContent();
            std::string handlerError;
            if (!t.download->OnMainComplete(e.complete, handlerError) && result == RequestResult::Success) {
              result = RequestResult::DataProcessingError;
              error = handlerError;
            }
            t.download->done_ = e.complete;
          }
          req->Finish(result, std::move(error));
          Release(*req, t);
          break;
        }
      }
    } catch (const std::exception& ex) {
      Log::Error(std::string("download handler failed: ") + ex.what());
      if (!req->IsDone()) Refuse(*req, t, std::string("download handler failed: ") + ex.what());
      if (e.kind == Event::Kind::Done) Release(*req, t);
    }
  }

  void Release(HttpRequest& req, HttpTransfer& t) {
    if (!t.owner) return;
    if (t.disposePending) req.Dispose();
    --inFlight;
    t.owner.reset();  // may free the request; nothing below touches it
  }
};

HttpClient::Impl* HttpClient::current_ = nullptr;

HttpClient::Impl* HttpClient::Impl::Self() { return HttpClient::current_; }

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  impl_->multi = curl_multi_init();
  impl_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  impl_->timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  impl_->ioFd = ::epoll_create1(EPOLL_CLOEXEC);
  impl_->netFd = ::epoll_create1(EPOLL_CLOEXEC);
  impl_->handBackFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (impl_->wakeFd < 0 || impl_->timerFd < 0 || impl_->ioFd < 0 || impl_->netFd < 0 || impl_->handBackFd < 0) {
    throw std::runtime_error(std::string("HTTP client: no wake-up descriptors: ") + std::strerror(errno));
  }
  for (const int fd : {impl_->wakeFd, impl_->timerFd}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(impl_->ioFd, EPOLL_CTL_ADD, fd, &ev);
  }
  impl_->AttachToNetworkThread();
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = impl_->handBackFd;
  ::epoll_ctl(impl_->netFd, EPOLL_CTL_ADD, impl_->handBackFd, &ev);
  curl_multi_setopt(impl_->multi, CURLMOPT_SOCKETFUNCTION, &Impl::OnSocket);
  curl_multi_setopt(impl_->multi, CURLMOPT_SOCKETDATA, impl_.get());
  curl_multi_setopt(impl_->multi, CURLMOPT_MAXCONNECTS, 256L);
  current_ = impl_.get();
}

HttpClient::~HttpClient() {
  impl_->StopNetwork();
  if (impl_->network.joinable()) impl_->network.join();
  impl_->timer.reset();
  for (auto& c : impl_->commands) {
    if (c.kind == Command::Kind::Add) c.transfer->owner.reset();
  }
  impl_->commands.clear();
  for (auto& e : impl_->events) e.transfer->owner.reset();
  impl_->events.clear();
  curl_multi_cleanup(impl_->multi);
  for (const int fd : {impl_->wakeFd, impl_->timerFd, impl_->ioFd, impl_->netFd, impl_->handBackFd}) {
    if (fd >= 0) ::close(fd);
  }
  current_ = nullptr;
}

HttpClient& HttpClient::Shared() {
  static HttpClient client;
  return client;
}

void HttpClient::EnsurePumped() {
  static const bool pumped = [] {
    Engine::AddFrameService("HttpClient.PumpMainThread", [] { PumpMainThread(); });
    return true;
  }();
  (void)pumped;
}

size_t HttpClient::PumpMainThread() { return current_ ? Shared().Pump() : 0; }

bool HttpClient::WaitForEvents(double seconds) { return Shared().impl_->WaitForEvents(seconds); }

void HttpClient::SetDefaultStallTimeout(double seconds) { gDefaultStallTimeout.store(seconds > 0 ? seconds : 0.0); }
double HttpClient::DefaultStallTimeout() { return gDefaultStallTimeout.load(); }
void HttpClient::SetMaxBodyBytes(uint64_t bytes) { gMaxBodyBytes.store(bytes); }
uint64_t HttpClient::MaxBodyBytes() { return gMaxBodyBytes.load(); }

size_t HttpClient::InFlight() const { return impl_->inFlight; }

void HttpClient::Start(const std::shared_ptr<HttpRequest>& request) {
  // The first request hooks the pump into the frame loop, so completions reach routines and
  // callbacks without every caller wiring it.
  EnsurePumped();
  auto t = std::make_shared<HttpTransfer>();
  t->owner = request;
  t->request = request.get();
  t->upload = request->upload_.get();
  t->download = request->download_.get();
  t->hook = request->hook_.get();
  t->streaming = t->download && t->download->DeliversOnMainThread();
  t->capped = t->download && t->download->HoldsBodyInMemory();
  t->maxBody = MaxBodyBytes();
  t->timeout = request->timeout_;
  t->stallTimeout = request->GetStallTimeout();
  request->transfer_ = t;
  ++impl_->inFlight;
  impl_->EnsureStarted();
  const bool isFile = StartsWithNoCase(request->url_, "file:");
  impl_->Post({Command::Kind::Add, std::move(t)}, !isFile);
}

void HttpClient::Cancel(const std::shared_ptr<HttpRequest>& request) {
  auto& t = request->transfer_;
  if (!t) return;
  t->cancelled.store(true);
  impl_->Post({Command::Kind::Cancel, t});
}

size_t HttpClient::Pump() {
  if (impl_->pumping) return 0;  // a hook that pumps again would reorder events
  if (!impl_->eventsPending.load(std::memory_order_acquire)) return 0;
  impl_->pumping = true;
  std::vector<Event>& batch = impl_->spare;
  {
    std::lock_guard lock(impl_->eventMutex);
    batch.swap(impl_->events);
    impl_->eventsPending.store(false, std::memory_order_relaxed);
  }
  for (auto& e : batch) impl_->Handle(e);
  size_t handled = batch.size();
  batch.clear();
  impl_->pumping = false;
  return handled;
}

// Progress readings for HttpRequest, kept here beside the transfer they read.
float HttpRequest::UploadProgress() const noexcept {
  if (IsDone() && result_ != RequestResult::ConnectionError) return 1.0f;
  if (!transfer_) return 0.0f;
  int64_t total = transfer_->uploadTotal.load(std::memory_order_relaxed);
  if (total <= 0) return transfer_->finished.load() ? 1.0f : 0.0f;
  double p = static_cast<double>(transfer_->uploaded.load(std::memory_order_relaxed)) / static_cast<double>(total);
  return p >= 1.0 ? 1.0f : static_cast<float>(p);
}

float HttpRequest::DownloadProgress() const noexcept {
  if (IsDone() && result_ != RequestResult::ConnectionError) return 1.0f;
  if (!transfer_) return 0.0f;
  int64_t total = transfer_->downloadTotal.load(std::memory_order_relaxed);
  if (total <= 0) return 0.0f;
  double p = static_cast<double>(transfer_->downloaded.load(std::memory_order_relaxed)) / static_cast<double>(total);
  return p >= 1.0 ? 1.0f : static_cast<float>(p);
}

uint64_t HttpRequest::DownloadedBytes() const noexcept {
  return transfer_ ? transfer_->downloaded.load(std::memory_order_relaxed) : 0;
}

uint64_t HttpRequest::UploadedBytes() const noexcept {
  return transfer_ ? transfer_->uploaded.load(std::memory_order_relaxed) : 0;
}

bool HttpRequest::NetworkReleased() const noexcept { return !transfer_ || transfer_->finished.load(); }

void HttpRequest::MarkDisposePending() noexcept {
  if (transfer_) transfer_->disposePending = true;
}

}  // namespace engine
