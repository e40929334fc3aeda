#include "engine/http/http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/http/http_request.h"
#include "engine/scene/engine.h"

namespace engine {

// What an easy handle was last configured for. Transfers of the same profile differ only in
// fields set per transfer (URL, callback data, headers, body, redirects); any other profile
// resets the handle first.
struct HttpEasyProfile {
  enum class Verb : uint8_t { Get, Head, Post, Custom };
  Verb verb = Verb::Get;
  bool hooked = false;
  bool freshTls = false;
  bool operator==(const HttpEasyProfile&) const = default;
};

// One request as the network thread runs it. The configuration is copied in on the main thread
// before the network thread sees it; afterwards each field belongs to one side, as marked. The
// handlers and the hook are reached through raw pointers: the request that owns them is kept
// alive (`owner`) until the network thread has let go of the transfer and said so with its
// completion event.
struct HttpTransfer {
  // Main thread only.
  std::shared_ptr<HttpRequest> owner;
  bool headDelivered = false;
  bool disposePending = false;

  // Copied at Send, read by the network thread.
  std::string url;
  std::string method;
  OrderedHeaders headers;
  UploadHandler* upload = nullptr;
  DownloadHandler* download = nullptr;
  CertificateHook* hook = nullptr;
  bool streaming = false;
  bool followRedirects = true;
  double timeout = 0.0;
  double stallTimeout = 0.0;

  // Network thread only.
  CURL* easy = nullptr;
  HttpEasyProfile profile;
  curl_slist* headerList = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  bool isFile = false;
  double started = 0.0;
  double lastActivity = 0.0;
  curl_off_t lastUploaded = 0;
  std::string statusLine;
  HttpHeaderMap responseHeaders;
  std::string lastHeaderName;
  bool headPosted = false;
  bool hookRefused = false;
  std::optional<RequestResult> failureKind;
  std::string failure;

  // Both threads.
  std::atomic<bool> cancelled{false};
  std::atomic<uint64_t> downloaded{0};
  std::atomic<uint64_t> uploaded{0};
  std::atomic<int64_t> downloadTotal{-1};
  std::atomic<int64_t> uploadTotal{0};
  std::atomic<bool> finished{false};
};

namespace {

struct Event {
  enum class Kind : uint8_t { Head, Data, Done };
  Kind kind = Kind::Done;
  std::shared_ptr<HttpTransfer> transfer;
  long status = 0;
  int64_t contentLength = -1;
  HttpHeaderMap headers;
  Bytes data;
  RequestResult result = RequestResult::InProgress;
  std::string error;
  bool complete = false;
};

struct Command {
  enum class Kind : uint8_t { Add, Cancel };
  Kind kind;
  std::shared_ptr<HttpTransfer> transfer;
};

constexpr size_t kMaxCoalescedChunk = 1 << 20;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  HeaderNameLess less;
  auto head = s.substr(0, prefix.size());
  return !less(head, prefix) && !less(prefix, head);
}

// Sleeps on the engine clock until the earliest armed deadline, then calls `wake`. Re-arming
// with an earlier deadline interrupts the current sleep; a later one waits for the next round.
class DeadlineTimer {
 public:
  explicit DeadlineTimer(std::function<void()> wake) : wake_(std::move(wake)), thread_([this] { Run(); }) {}
  ~DeadlineTimer() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      sleep_.request_stop();
    }
    changed_.notify_all();
    thread_.join();
  }

  void Arm(double deadline) {
    {
      std::lock_guard lock(mutex_);
      if (armed_ && *armed_ <= deadline) return;
      armed_ = deadline;
      sleep_.request_stop();
    }
    changed_.notify_all();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (!armed_) {
        changed_.wait(lock, [&] { return quit_ || armed_.has_value(); });
        continue;
      }
      double deadline = *armed_;
      sleep_ = std::stop_source();
      auto token = sleep_.get_token();
      lock.unlock();
      bool reached = Clock::Current().SleepUntil(deadline, token);
      lock.lock();
      if (!reached) continue;
      if (armed_ && *armed_ <= deadline) armed_.reset();
      lock.unlock();
      wake_();
      lock.lock();
    }
  }

  std::function<void()> wake_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<double> armed_;
  std::stop_source sleep_;
  bool quit_ = false;
  std::thread thread_;
};

struct PooledEasy {
  CURL* easy;
  HttpEasyProfile profile;
};

constexpr size_t kMaxPooledEasies = 64;
// Pause rounds (some tens of nanoseconds each) that the network thread waits for the next
// command after a burst of work before it sleeps in curl_multi_poll.
constexpr int kIdleSpinRounds = 4096;
// Non-blocking polls (about a microsecond each) that the network thread makes for an answer
// right after it started requests, before it sleeps: a nearby server answers within them.
constexpr int kAnswerSpinRounds = 96;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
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

}  // namespace

// Hand-over between the threads costs at most one lock per side per round:
// - Commands: the main thread appends under `commandMutex` and raises `commandsPending`; it
//   writes to the multi handle's wake-up pipe only when the network thread said it may sleep
//   (`networkAwake` false). The network thread clears `networkAwake` and then checks
//   `commandsPending` once more before it sleeps, so no command is left waiting for a wake-up.
//   After a round that did work it first spins briefly on `commandsPending`: a caller that
//   sends its next request as soon as the last one completed finds it awake.
// - Events: the network thread collects one round's events in `outbox` (streaming chunks of
//   one transfer merge there without any lock) and moves them to `events` with one lock; the
//   main thread's pump reads `eventsPending` first and takes no lock when nothing came.
// - Easy handles outlive their transfers in `idleEasies`, so a request is mostly a few setopts
//   on a warm handle; connections stay in the multi handle's pool either way. A finished
//   transfer's event is handed over before its handle is detached and pooled.
struct HttpClient::Impl {
  CURLM* multi = nullptr;

  std::mutex commandMutex;
  std::vector<Command> commands;
  bool quit = false;
  std::atomic<bool> commandsPending{false};
  std::atomic<bool> networkAwake{true};

  std::mutex eventMutex;
  std::vector<Event> events;
  std::atomic<bool> eventsPending{false};
  std::vector<Event> spare;  // main thread: the drained batch, kept for its capacity
  bool pumping = false;

  size_t inFlight = 0;  // main thread

  // Network thread.
  std::unordered_map<CURL*, std::shared_ptr<HttpTransfer>> active;
  std::vector<Event> outbox;
  std::vector<std::shared_ptr<HttpTransfer>> retiring;  // done, handle not yet detached
  std::vector<PooledEasy> idleEasies;

  std::unique_ptr<DeadlineTimer> timer;
  std::thread network;
  std::once_flag started;

  void EnsureStarted() {
    std::call_once(started, [this] {
      timer = std::make_unique<DeadlineTimer>([this] { curl_multi_wakeup(multi); });
      network = std::thread([this] { Run(); });
    });
  }

  void Post(Command c) {
    {
      std::lock_guard lock(commandMutex);
      commands.push_back(std::move(c));
    }
    commandsPending.store(true);
    if (!networkAwake.load()) curl_multi_wakeup(multi);
  }

  void StopNetwork() {
    {
      std::lock_guard lock(commandMutex);
      quit = true;
    }
    commandsPending.store(true);
    curl_multi_wakeup(multi);
  }

  // ---- network thread ----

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
  }

  void Run() {
    std::vector<Command> batch;
    for (;;) {
      if (commandsPending.exchange(false)) {
        std::lock_guard lock(commandMutex);
        if (quit) break;
        batch.swap(commands);
      }
      bool worked = !batch.empty();
      bool sent = false;
      for (auto& c : batch) {
        if (c.kind == Command::Kind::Add) {
          Add(std::move(c.transfer));
          sent = true;
        } else {
          Remove(c.transfer.get(), CURLE_ABORTED_BY_CALLBACK);
        }
      }
      batch.clear();

      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE) Complete(msg->easy_handle, msg->data.result);
      }
      worked = worked || !outbox.empty();
      FlushEvents();
      RetireHandles();
      CheckDeadlines();
      FlushEvents();
      WaitForWork(worked, sent);
    }
    while (!active.empty()) Remove(active.begin()->first, CURLE_ABORTED_BY_CALLBACK);
    RetireHandles();
    FlushEvents();
    for (auto& p : idleEasies) curl_easy_cleanup(p.easy);
    idleEasies.clear();
  }

  // Sleeps until a socket, a command or a time-out needs the thread. A round that did work is
  // followed by a bounded spin first (the thread stays awake, so callers skip the wake-up):
  // with nothing in flight it waits for the next command; right after starting requests it
  // polls the sockets without blocking, since the sleep and the wake-up would cost more than a
  // nearby server takes to answer.
  void WaitForWork(bool worked, bool sent) {
    if (worked && active.empty()) {
      for (int i = 0; i < kIdleSpinRounds; ++i) {
        if (commandsPending.load(std::memory_order_relaxed)) return;
        CpuRelax();
      }
    } else if (sent && !active.empty()) {
      for (int i = 0; i < kAnswerSpinRounds; ++i) {
        if (commandsPending.load(std::memory_order_relaxed)) return;
        int ready = 0;
        curl_multi_poll(multi, nullptr, 0, 0, &ready);
        if (ready > 0) return;
      }
    }
    networkAwake.store(false);
    if (!commandsPending.load()) curl_multi_poll(multi, nullptr, 0, 10000, nullptr);
    networkAwake.store(true);
  }

  void CheckDeadlines() {
    if (active.empty()) return;
    double now = Clock::Current().Now();
    std::optional<double> earliest;
    std::vector<CURL*> expired;
    for (auto& [easy, t] : active) {
      std::optional<double> due;
      bool stall = false;
      if (t->timeout > 0) due = t->started + t->timeout;
      if (t->stallTimeout > 0 && (!due || t->lastActivity + t->stallTimeout < *due)) {
        due = t->lastActivity + t->stallTimeout;
        stall = true;
      }
      if (!due) continue;
      if (now >= *due) {
        t->failureKind = RequestResult::ConnectionError;
        t->failure = stall ? "Stall timeout: no data for " + std::to_string(t->stallTimeout) + " s" : "Request timeout";
        expired.push_back(easy);
      } else if (!earliest || *due < *earliest) {
        earliest = due;
      }
    }
    for (CURL* e : expired) Remove(e, CURLE_OPERATION_TIMEDOUT);
    if (earliest) timer->Arm(*earliest);
  }

  void Add(std::shared_ptr<HttpTransfer> t) {
    if (t->cancelled.load()) {
      Finished(*t, t, CURLE_ABORTED_BY_CALLBACK);
      return;
    }
    t->started = t->lastActivity = Clock::Current().Now();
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
    CURL* easy = t->easy;
    active.emplace(easy, std::move(t));
    curl_multi_add_handle(multi, easy);
  }

  // Stops a transfer that is still running (abort, time-out) and reports it.
  void Remove(HttpTransfer* t, CURLcode code) {
    if (t->easy && active.count(t->easy)) Remove(t->easy, code);
  }

  void Remove(CURL* easy, CURLcode code) {
    auto it = active.find(easy);
    if (it == active.end()) return;
    auto t = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi, easy);
    Finished(*t, t, code);
    ReleaseHandle(*t);
  }

  // A transfer that libcurl finished: it is reported now; its handle, which libcurl no longer
  // drives, is detached after this round's events went out.
  void Complete(CURL* easy, CURLcode code) {
    auto it = active.find(easy);
    if (it == active.end()) return;
    auto t = std::move(it->second);
    active.erase(it);
    Finished(*t, t, code);
    retiring.push_back(std::move(t));
  }

  void RetireHandles() {
    for (auto& t : retiring) {
      curl_multi_remove_handle(multi, t->easy);
      ReleaseHandle(*t);
    }
    retiring.clear();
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
      e.error = t.statusLine.empty() ? "HTTP " + std::to_string(status) : t.statusLine;
    } else {
      e.result = RequestResult::Success;
    }
    e.complete = e.result == RequestResult::Success || e.result == RequestResult::ProtocolError;
    if (t.download) t.download->OnNetworkEnd(e.result == RequestResult::Success);
    if (t.upload && e.complete) {
      t.upload->sent_.store(t.upload->Data().size());
      t.upload->sentDone_.store(true);
    }
    e.status = status;
    e.contentLength = length;
    e.headers = std::move(t.responseHeaders);
    t.finished.store(true);
    PostEvent(std::move(e));
  }

  // Gives the transfer's handle back to the pool (it is out of the multi handle by now).
  void ReleaseHandle(HttpTransfer& t) {
    curl_slist_free_all(t.headerList);
    t.headerList = nullptr;
    if (!t.easy) return;
    if (idleEasies.size() < kMaxPooledEasies) {
      idleEasies.push_back({t.easy, t.profile});
    } else {
      curl_easy_cleanup(t.easy);
    }
    t.easy = nullptr;
  }

  // A pooled handle for `profile`, preferring one already set for it; `fresh` tells whether the
  // profile's options still have to be set.
  CURL* AcquireHandle(const HttpEasyProfile& profile, bool& fresh) {
    for (size_t i = idleEasies.size(); i-- > 0;) {
      if (idleEasies[i].profile == profile) {
        CURL* e = idleEasies[i].easy;
        idleEasies.erase(idleEasies.begin() + static_cast<std::ptrdiff_t>(i));
        fresh = false;
        return e;
      }
    }
    fresh = true;
    if (!idleEasies.empty()) {
      CURL* e = idleEasies.back().easy;
      idleEasies.pop_back();
      curl_easy_reset(e);
      return e;
    }
    return curl_easy_init();
  }

  // Options every transfer shares, and those of its profile.
  static void SetProfileOptions(CURL* e, const HttpEasyProfile& profile) {
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 32L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    // A User-Agent among the request's own headers takes precedence over this one.
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Vesperin/1.0");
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

  bool Configure(HttpTransfer& t) {
    t.isFile = StartsWithNoCase(t.url, "file:");
    const bool hasBody = t.upload != nullptr || t.method == "POST" || t.method == "PUT";
    HttpEasyProfile& profile = t.profile;
    if (t.method == "GET") {
      profile.verb = HttpEasyProfile::Verb::Get;
    } else if (t.method == "HEAD") {
      profile.verb = HttpEasyProfile::Verb::Head;
    } else if (hasBody) {
      profile.verb = HttpEasyProfile::Verb::Post;
    } else {
      profile.verb = HttpEasyProfile::Verb::Custom;
    }
    profile.hooked = t.hook != nullptr;
    profile.freshTls = profile.hooked && StartsWithNoCase(t.url, "https:");

    bool fresh = true;
    t.easy = AcquireHandle(profile, fresh);
    if (!t.easy) return false;
    CURL* e = t.easy;
    if (fresh) SetProfileOptions(e, profile);

    t.errorBuffer[0] = '\0';
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    if (profile.hooked) curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);

    if (profile.verb == HttpEasyProfile::Verb::Post) {
      static const char kEmpty[] = "";
      const Bytes* body = t.upload ? &t.upload->Data() : nullptr;
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, body && !body->empty() ? reinterpret_cast<const char*>(body->data()) : kEmpty);
      t.uploadTotal.store(body ? static_cast<int64_t>(body->size()) : 0);
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.method != "POST" ? t.method.c_str() : nullptr);
    } else if (profile.verb == HttpEasyProfile::Verb::Custom) {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.method.c_str());
    }

    for (auto& [name, value] : t.headers) {
      // curl drops a header given as "Name:"; "Name;" sends it with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    if (hasBody) {
      if (!t.headers.count("Content-Type")) {
        std::string type = t.upload && !t.upload->ContentType().empty() ? t.upload->ContentType() : "application/octet-stream";
        t.headerList = curl_slist_append(t.headerList, ("Content-Type: " + type).c_str());
      }
      // No 100-continue round trip before the body.
      if (!t.headers.count("Expect")) t.headerList = curl_slist_append(t.headerList, "Expect:");
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    return true;
  }

  static Impl* Self();

  static void Touch(HttpTransfer& t) { t.lastActivity = Clock::Current().Now(); }

  void PostHead(HttpTransfer& t) {
    t.headPosted = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t.downloadTotal.store(length);
    if (t.download) t.download->expected_.store(length);
    if (!t.streaming) return;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    Event e;
    e.kind = Event::Kind::Head;
    e.transfer = active.at(t.easy);
    e.status = (t.isFile && status == 0) ? 200 : status;
    e.contentLength = length;
    e.headers = t.responseHeaders;
    PostEvent(std::move(e));
  }

  static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<HttpTransfer*>(user);
    Impl& self = *Self();
    const size_t length = size * count;
    Touch(t);
    if (t.cancelled.load(std::memory_order_relaxed)) return 0;
    if (!t.headPosted) self.PostHead(t);
    t.downloaded.fetch_add(length, std::memory_order_relaxed);
    if (!t.download) return length;
    t.download->received_.fetch_add(length, std::memory_order_relaxed);
    if (t.streaming) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(data);
      auto& q = self.outbox;
      if (!q.empty() && q.back().kind == Event::Kind::Data && q.back().transfer.get() == &t &&
          q.back().data.size() < kMaxCoalescedChunk) {
        q.back().data.insert(q.back().data.end(), bytes, bytes + length);
      } else {
        Event e;
        e.kind = Event::Kind::Data;
        e.transfer = self.active.at(t.easy);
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
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new response (after 1xx or a followed redirect) starts over.
      t.responseHeaders.clear();
      t.lastHeaderName.clear();
      auto space = line.find(' ');
      t.statusLine = std::string(space == std::string_view::npos ? line : Trim(line.substr(space + 1)));
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      auto it = t.responseHeaders.find(t.lastHeaderName);
      if (it != t.responseHeaders.end()) it->second.append(" ").append(Trim(line));
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
      std::string_view name = Trim(line.substr(0, colon));
      AppendHeader(t.responseHeaders, name, Trim(line.substr(colon + 1)));
      t.lastHeaderName = std::string(name);
    }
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
      ok = t.hook && t.hook->ValidateChain(chain, HostOf(t.url));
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

  void ApplyHead(HttpRequest& req, HttpTransfer& t, Event& e) {
    req.responseCode_ = e.status;
    req.responseHeaders_ = std::move(e.headers);
    if (t.headDelivered) return;
    t.headDelivered = true;
    if (t.streaming && e.contentLength >= 0) {
      static_cast<StreamingHandler*>(t.download)->ReceiveContentLengthHeader(static_cast<uint64_t>(e.contentLength));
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
        case Event::Kind::Head:
          ApplyHead(*req, t, e);
          break;
        case Event::Kind::Data: {
          auto* handler = static_cast<StreamingHandler*>(t.download);
          if (!handler->ReceiveData(e.data.data(), e.data.size())) Refuse(*req, t, "ReceiveData refused the body");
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

size_t HttpClient::InFlight() const { return impl_->inFlight; }

void HttpClient::Start(const std::shared_ptr<HttpRequest>& request) {
  // The first request hooks the pump into the frame loop, so completions reach routines and
  // callbacks without every caller wiring it.
  EnsurePumped();
  auto t = std::make_shared<HttpTransfer>();
  t->owner = request;
  t->url = request->url_;
  t->method = request->method_;
  t->headers = request->requestHeaders_;
  t->upload = request->upload_.get();
  t->download = request->download_.get();
  t->hook = request->hook_.get();
  t->streaming = t->download && t->download->DeliversOnMainThread();
  t->followRedirects = request->followRedirects_;
  t->timeout = request->timeout_;
  t->stallTimeout = request->stallTimeout_;
  request->transfer_ = t;
  ++impl_->inFlight;
  impl_->EnsureStarted();
  impl_->Post({Command::Kind::Add, std::move(t)});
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
