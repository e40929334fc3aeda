/*
 * Runs one WebSocket connection per Client as a chain of asio handlers on a single thread. Client
 * turns its calls into work posted to Impl's io context and, where it blocks, waits on a future
 * that a handler sets. Each connect step checks that the state is still Connecting and starts the
 * next, until OnOpened begins the read loop and lets writes through. Failures, time-outs, closes
 * and shutdown meet in Finish, where the first to arrive settles the outcome. One ClockDeadline
 * limits first the connect chain and later the close handshake.
 */
#include "net/websocket/web_socket_client.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <variant>
#include <vector>

#include "engine/core/clock.h"
#include "engine/net/transport.h"
#include "http/bypass_certificate.h"
#include "net/websocket/seam_stream.h"

namespace WebSocket {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

using PlainWs = websocket::stream<beast::tcp_stream>;
using SecureWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
using SeamWs = websocket::stream<SeamStream>;

struct ParsedUrl {
  bool secure = false;
  std::string host;  // without brackets
  std::string port;
  std::string target;  // path and query, at least "/"
  std::string hostHeader;
};

// Throws std::invalid_argument on what it can't use, so later steps can rely on a non-empty host
// and a port from 1 to 65535. An authority of host:8443 followed by /chat?x=1#top gives host
// "host", port "8443" and target "/chat?x=1"; the fragment is dropped because it is never sent to
// a server.
ParsedUrl ParseUrl(const std::string& url) {
  ParsedUrl out;
  std::string_view rest(url);
  if (rest.starts_with("ws://")) {
    rest.remove_prefix(5);
  } else if (rest.starts_with("wss://")) {
    out.secure = true;
    rest.remove_prefix(6);
  } else {
    throw std::invalid_argument("not a ws:// or wss:// URL: " + url);
  }
  // Without a separator `end` is npos: the authority is then the whole rest and the tail is empty.
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  if (size_t hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  if (authority.find('@') != std::string_view::npos)
    throw std::invalid_argument("user info in a WebSocket URL: " + url);
  std::string_view portText;
  // Brackets come first, because the colons inside an IPv6 host would otherwise be taken for the
  // port separator.
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) throw std::invalid_argument("bad IPv6 host in URL: " + url);
    out.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') throw std::invalid_argument("bad port in URL: " + url);
      portText = after.substr(1);
    }
  } else {
    size_t colon = authority.rfind(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (out.host.empty()) throw std::invalid_argument("no host in URL: " + url);
  // An empty port, even after a bare colon, is accepted and later becomes the scheme's default.
  if (!portText.empty()) {
    int port = 0;
    for (char c : portText) {
      // Testing the range before each multiplication keeps a long run of digits from overflowing
      // the int: the largest value that can be reached is 65535 * 10 + 9 = 655359. The check after
      // the loop then rejects results such as 70000 or 0.
      if (c < '0' || c > '9' || port > 65535) throw std::invalid_argument("bad port in URL: " + url);
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) throw std::invalid_argument("bad port in URL: " + url);
  }
  out.port = portText.empty() ? (out.secure ? "443" : "80") : std::string(portText);
  // A tail that starts with the query gets its slash here: "?x=1" becomes "/?x=1", and an empty
  // tail becomes "/".
  out.target = tail.empty() || tail[0] != '/' ? "/" + std::string(tail) : std::string(tail);
  // Kept as written, with any brackets and port, unlike `host`, which is what the resolver and the
  // TLS server name take.
  out.hostHeader = std::string(authority);
  return out;
}

std::string Describe(const beast::error_code& ec) { return ec.message(); }

// Closing the socket makes its pending operations complete with an error. An error from the close
// itself changes nothing for the caller, so it is dropped. CutSocket picks between the two
// overloads by the type of the lowest layer.
void Cut(beast::tcp_stream& s) {
  beast::error_code ignored;
  s.socket().close(ignored);
}
void Cut(SeamStream& s) { s.Close(); }

// A deadline on the injected clock (a test's manual clock too) whose action runs on the client's
// io context. Its thread sleeps on the clock only while armed, so an idle client is no sleeper.
class ClockDeadline {
 public:
  explicit ClockDeadline(asio::io_context& io) : io_(io) {}

  // Replaces an armed action; `fire` runs on the io context unless cancelled before.
  void Arm(double seconds, std::function<void()> fire) {
    // The mutex guards the due time, the action and the generation together, so the sleeping
    // thread reads a matching set. Each Arm or Cancel raises the generation, which marks any
    // earlier wait or posted action as stale.
    std::lock_guard lock(mutex_);
    due_ = engine::Clock::Current().Now() + seconds;
    fire_ = std::move(fire);
    ++generation_;
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    Poke();
  }

  void Cancel() {
    std::lock_guard lock(mutex_);
    fire_ = nullptr;
    ++generation_;
    Poke();
  }

 private:
  // The thread may be in either of two waits: on the clock while armed, or on the condition
  // variable while idle. Both are woken, so the caller needn't know which one it is.
  void Poke() {
    wake_.Notify();
    armed_.notify_all();
  }

  void Run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (!fire_) {
        armed_.wait(lock, stop, [&] { return fire_ != nullptr; });
        continue;
      }
      const double due = due_;
      const uint64_t generation = generation_;
      // The lock is released while sleeping, or Arm and Cancel would block until the deadline. The
      // values copied above are therefore compared again after the wait: a changed generation
      // sends the loop back to read the new deadline.
      lock.unlock();
      const engine::WakeReason why = engine::Clock::Current().WaitUntil(due, wake_, stop);
      lock.lock();
      if (why != engine::WakeReason::kDeadline || generation != generation_ || !fire_) continue;
      // The generation travels with the action, since a Cancel can still come between this post
      // and its run on the io context. For example, an action posted under generation 1 does
      // nothing once Cancel has made it 2. The lock is dropped before the call because the action
      // may itself call Arm or Cancel.
      asio::post(io_, [this, generation, fire = std::move(fire_)] {
        std::unique_lock l(mutex_);
        if (generation != generation_) return;  // cancelled or re-armed after it fell due
        l.unlock();
        fire();
      });
      fire_ = nullptr;
    }
  }

  asio::io_context& io_;
  std::mutex mutex_;
  std::condition_variable_any armed_;
  engine::Wakeup wake_;
  double due_ = 0.0;
  uint64_t generation_ = 0;
  std::function<void()> fire_;
  std::jthread thread_;  // last: joined before the rest goes
};

}  // namespace

// Lives as long as the client or its thread needs it; every member but the callback gate and the
// state is touched on the client's thread only.
class Client::Impl : public std::enable_shared_from_this<Client::Impl> {
 public:
  // Opens nothing yet. The work guard keeps the io context's run from returning while no operation
  // is pending, both before the first step and between later ones.
  Impl(std::string url, ParsedUrl parsed, ClientSettings settings)
      : url_(std::move(url)),
        parsed_(std::move(parsed)),
        settings_(std::move(settings)),
        work_(asio::make_work_guard(io_)),
        deadline_(io_) {}

  struct Handlers {
    OpenHandler open;
    MessageHandler message;
    ErrorHandler error;
    CloseHandler close;
  };

  // False when a connect was started before.
  bool Start(Handlers handlers) {
    // The atomic exchange lets one caller through, even when two threads start at the same time.
    // The flag is never reset, so a client whose connection has ended can't be started again.
    if (started_.exchange(true)) return false;
    {
      std::lock_guard lock(gate_);
      handlers_ = std::move(handlers);
    }
    auto self = shared_from_this();
    // The lambda's reference keeps this object alive while the io context runs. The thread id is
    // stored before any handler can run, so OnOwnThread is already right in the first
    // notification.
    thread_ = std::thread([self] {
      self->threadId_ = std::this_thread::get_id();
      self->io_.run();
    });
    asio::post(io_, [self] { self->BeginConnect(); });
    return true;
  }

  [[nodiscard]] bool Started() const { return started_.load(); }

  [[nodiscard]] bool OnOwnThread() const { return std::this_thread::get_id() == threadId_.load(); }

  // Once, before Start.
  std::future<bool> Opened() { return opened_.get_future(); }
  std::shared_future<void> Ended() { return ended_; }

  // The state is tested twice. The first test answers at once when nothing is open, which also
  // covers a client that was never started, where no thread would run the posted work. The second
  // is needed because the connection may end before the post is reached.
  std::future<bool> Write(bool text, std::string data) {
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    if (state_ != WebSocketState::Open) {
      done->set_value(false);
      return result;
    }
    auto self = shared_from_this();
    asio::post(io_, [self, text, data = std::move(data), done]() mutable {
      if (self->state_ != WebSocketState::Open) {
        done->set_value(false);
        return;
      }
      self->writes_.push_back({text, std::move(data), std::move(done)});
      // The entry being written stays at the front until it completes, so a size of one means that
      // no write is running. With a larger size, the running write's handler takes up the next
      // entry.
      if (self->writes_.size() == 1) self->WriteNext();
    });
    return result;
  }

  void StartClose(uint16_t code, std::string reason) {
    auto self = shared_from_this();
    asio::post(io_, [self, code, reason = std::move(reason)] { self->DoClose(code, reason); });
  }

  void Detach() {
    std::lock_guard lock(gate_);  // waits for a running notification on another thread
    detached_ = true;
  }

  // Cuts the connection at once and ends the thread; called by the owner's destructor. The
  // thread runs until every pending operation has completed (with an error), so no handler is
  // left holding this object.
  void Shutdown() {
    // Detaching first means that the Finish posted below raises no OnClose towards an owner that
    // is being destroyed. That Finish still fails queued writes and releases waiting callers.
    // Dropping the work guard then lets the thread leave run once the cut operations have
    // completed.
    Detach();
    if (!started_) return;
    auto self = shared_from_this();
    asio::post(io_, [self] {
      self->CutSocket();
      self->Finish(1006, "", false);
      self->work_.reset();
    });
    if (!thread_.joinable()) return;
    // A notification can destroy its own client, and a thread can't join itself.
    if (OnOwnThread()) {
      thread_.detach();  // the thread holds its own reference and ends after this notification
    } else {
      thread_.join();
    }
  }

  [[nodiscard]] WebSocketState State() const { return state_.load(); }
  [[nodiscard]] std::chrono::steady_clock::duration TimeoutDuration() const {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(settings_.connectTimeoutSeconds));
  }

 private:
  // One queued message. Its promise is set once: with the write's result, or with false when the
  // entry is dropped unsent.
  struct Out {
    bool text;
    std::string data;
    std::shared_ptr<std::promise<bool>> done;
  };

  template <class F>
  void Raise(F&& f) {
    // The mutex is held for the whole call, which is what makes Detach on another thread wait. It
    // is recursive so that a handler can call Detach, or destroy the client, from inside its own
    // notification.
    std::lock_guard lock(gate_);
    if (detached_) return;
    try {
      f(handlers_);
    } catch (...) {
      // A notification's failure is its owner's business; the connection goes on.
    }
  }

  // At most one of the three streams is ever created, and nothing happens before that. `f` is
  // compiled for all three types, so it has to be valid for each of them.
  template <class F>
  void WithWs(F&& f) {
    if (plain_)
      f(*plain_);
    else if (secure_)
      f(*secure_);
    else if (seam_)
      f(*seam_);
  }

  void BeginConnect() {
    state_ = WebSocketState::Connecting;
    auto self = shared_from_this();
    // One deadline spans every step from here to the WebSocket handshake. When it fires, Fail
    // moves the state to Closed, and handlers still on their way see that and return.
    deadline_.Arm(settings_.connectTimeoutSeconds, [this] {
      if (state_ == WebSocketState::Connecting) Fail("Connect timed out", "no answer within the connect time-out");
    });
    if (settings_.transport) return BeginSeamConnect();
    if (parsed_.secure) {
      tls_.emplace(asio::ssl::context::tls_client);
      tls_->set_verify_mode(asio::ssl::verify_none);  // checked after the handshake, below
      secure_.emplace(io_, *tls_);
      if (!SSL_set_tlsext_host_name(secure_->next_layer().native_handle(), parsed_.host.c_str())) {
        Fail("TLS set-up failed", "server name not accepted");
        return;
      }
    } else {
      plain_.emplace(io_);
    }
    Configure();
    resolver_.emplace(io_);
    resolver_->async_resolve(parsed_.host, parsed_.port, [self](beast::error_code ec, tcp::resolver::results_type r) {
      if (self->state_ != WebSocketState::Connecting) return;
      if (ec) return self->Fail("Resolve failed", Describe(ec));
      self->WithWs([&](auto& ws) {
        // The seam stream connects to a single Endpoint and not to a list of resolver results, so
        // this branch must be left out for its type or it would not compile.
        if constexpr (!std::is_same_v<std::decay_t<decltype(ws)>, SeamWs>) {
          beast::get_lowest_layer(ws).async_connect(r, [self](beast::error_code ec2, const tcp::endpoint&) {
            if (self->state_ != WebSocketState::Connecting) return;
            if (ec2) return self->Fail("Connect failed", Describe(ec2));
            self->AfterTcp();
          });
        }
      });
    });
  }

  void Configure() {
    WithWs([this](auto& ws) {
      // A message longer than this ends the read with message_too_big, which OnRead handles. With
      // automatic fragmenting off, each message goes out as one frame.
      ws.read_message_max(settings_.maxMessageSize);
      ws.auto_fragment(false);
    });
  }

  // The same chain over a stream of the configured transport.
  void BeginSeamConnect() {
    if (parsed_.secure) return Fail("TLS set-up failed", "wss:// needs the client's own sockets");
    seam_.emplace(io_, settings_.transport->NewStream());
    Configure();
    std::error_code ec;
    // Can't throw: ParseUrl let only digits with a value from 1 to 65535 through, or filled in a
    // default.
    int port = std::stoi(parsed_.port);
    std::vector<engine::net::Endpoint> to = settings_.transport->Resolve(parsed_.host, static_cast<uint16_t>(port), ec);
    if (to.empty()) return Fail("Resolve failed", ec ? ec.message() : "no address");
    auto self = shared_from_this();
    // Only the first address is tried here, while the client's own sockets go through the resolved
    // list.
    seam_->next_layer().async_connect(to.front(), [self](beast::error_code e) {
      if (self->state_ != WebSocketState::Connecting) return;
      if (e) return self->Fail("Connect failed", Describe(e));
      self->AfterTcp();
    });
  }

  void AfterTcp() {
    auto self = shared_from_this();
    if (secure_) {
      secure_->next_layer().async_handshake(asio::ssl::stream_base::client, [self](beast::error_code ec) {
        if (self->state_ != WebSocketState::Connecting) return;
        if (ec) return self->Fail("TLS handshake failed", Describe(ec));
        // The TLS layer was told to accept any certificate, so this check has to come before
        // Handshake sends the request over the connection.
        if (!self->PeerVerified()) return self->Fail("TLS handshake failed", "certificate verify failed");
        self->Handshake();
      });
    } else {
      Handshake();
    }
  }

  // The checks the HTTPS requests make: chain to a trusted root, dates, names against the host.
  bool PeerVerified() {
    SSL* ssl = secure_->next_layer().native_handle();
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    if (!chain) return false;
    std::vector<engine::Bytes> der;
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      X509* cert = sk_X509_value(chain, i);
      // The first call only measures the DER form. The second writes it and moves the pointer it
      // is given forward, hence the separate `p`.
      int n = i2d_X509(cert, nullptr);
      if (n <= 0) return false;
      engine::Bytes bytes(static_cast<size_t>(n));
      unsigned char* p = bytes.data();
      i2d_X509(cert, &p);
      der.push_back(std::move(bytes));
    }
    Vesperin::BypassCertificate checks(nullptr, url_);
    return checks.ValidateChainFor(der);
  }

  void Handshake() {
    auto self = shared_from_this();
    WithWs([&](auto& ws) {
      ws.async_handshake(parsed_.hostHeader, parsed_.target, [self](beast::error_code ec) {
        if (self->state_ != WebSocketState::Connecting) return;
        if (ec) return self->Fail("WebSocket handshake failed", Describe(ec));
        self->OnOpened();
      });
    });
  }

  void OnOpened() {
    // Must precede the open notification, or a slow handler could let the connect deadline run
    // out.
    deadline_.Cancel();
    WithWs([](auto& ws) {
      // No timer inside the stream: the close handshake is bounded by `deadline_` instead, which
      // Finish cancels, so a cut connection leaves nothing pending.
      websocket::stream_base::timeout t{};
      t.handshake_timeout = websocket::stream_base::none();
      t.idle_timeout = websocket::stream_base::none();
      t.keep_alive_pings = false;
      ws.set_option(t);
    });
    // Set before OnOpen is raised, so that a send made inside that handler passes the state test
    // in Write.
    state_ = WebSocketState::Open;
    Raise([](Handlers& h) {
      if (h.open) h.open();
    });
    // Tells Finish to leave the promise alone later, because setting it twice would throw.
    openedSet_ = true;
    opened_.set_value(true);  // a blocking Connect returns once OnOpen has run
    Read();
  }

  void Read() {
    auto self = shared_from_this();
    WithWs([&](auto& ws) { ws.async_read(buffer_, [self](beast::error_code ec, size_t) { self->OnRead(ec); }); });
  }

  void OnRead(beast::error_code ec) {
    if (finished_) return;
    if (ec) {
      websocket::close_reason reason;
      WithWs([&](auto& ws) { reason = ws.reason(); });
      // The closing handshake is complete, whichever side began it, so the peer's code and reason
      // are passed on as a clean close.
      if (ec == websocket::error::closed) return Finish(reason.code, std::string(reason.reason.c_str()), true);
      if (state_ == WebSocketState::Closing && ec == asio::error::operation_aborted) return;  // the close ends it
      if (ec == websocket::error::message_too_big) {
        RaiseError("Message too big",
                   "an incoming message exceeds " + std::to_string(settings_.maxMessageSize) + " bytes");
        return Finish(static_cast<uint16_t>(websocket::close_code::too_big), "", false);
      }
      RaiseError("Connection lost", Describe(ec));
      CutSocket();
      return Finish(1006, "", false);
    }
    MessageEventArgs args;
    bool text = false;
    WithWs([&](auto& ws) { text = ws.got_text(); });
    auto data = buffer_.cdata();
    const auto* bytes = static_cast<const uint8_t*>(data.data());
    args.RawData.assign(bytes, bytes + data.size());
    if (text) args.Data.assign(reinterpret_cast<const char*>(bytes), data.size());
    args.IsText = text;
    args.IsBinary = !text;
    // Empties the buffer after the copy; otherwise the next message would be appended to this one.
    buffer_.consume(buffer_.size());
    Raise([&](Handlers& h) {
      if (h.message) h.message(args);
    });
    if (!finished_) Read();
  }

  void WriteNext() {
    auto self = shared_from_this();
    WithWs([&](auto& ws) {
      Out& out = writes_.front();
      // The stream keeps the text or binary choice for later messages, so it is set again before
      // each write.
      ws.text(out.text);
      ws.async_write(asio::buffer(out.data), [self](beast::error_code ec, size_t) {
        if (self->writes_.empty()) return;  // the connection ended meanwhile and failed them all
        Out done = std::move(self->writes_.front());
        self->writes_.pop_front();
        done.done->set_value(!ec);
        if (ec) {
          // After a failed write the messages behind it are failed too, which releases callers
          // blocked in Send.
          for (Out& rest : self->writes_) rest.done->set_value(false);
          self->writes_.clear();
          return;
        }
        if (!self->writes_.empty()) self->WriteNext();
      });
    });
  }

  void DoClose(uint16_t code, const std::string& reason) {
    if (finished_) return;
    // With no WebSocket connection yet there is no one to send a close frame to, so the attempt is
    // cut and reported as failed.
    if (state_ == WebSocketState::Connecting) {
      CutSocket();
      RaiseError("Connect cancelled", "closed before the connection opened");
      return Finish(1006, "", false);
    }
    // A second close finds the state at Closing and changes nothing; the first code and reason
    // stand.
    if (state_ != WebSocketState::Open) return;
    state_ = WebSocketState::Closing;
    auto self = shared_from_this();
    deadline_.Arm(settings_.connectTimeoutSeconds, [this] {
      if (finished_) return;
      CutSocket();
      Finish(1006, "", false);  // the peer never answered the close
    });
    websocket::close_reason why(code);
    // A control frame carries up to 125 bytes, two of them for the code. A 200-byte reason is cut
    // to its first 123.
    why.reason.assign(reason.data(), std::min<size_t>(reason.size(), 123));  // the most a close frame holds
    WithWs([&](auto& ws) {
      ws.async_close(why, [self](beast::error_code ec) {
        // The read loop may have seen the peer's close frame first and finished already.
        if (self->finished_) return;
        websocket::close_reason got;
        self->WithWs([&](auto& w) { got = w.reason(); });
        if (ec && ec != websocket::error::closed) {
          self->CutSocket();
          return self->Finish(1006, "", false);
        }
        self->Finish(got.code, std::string(got.reason.c_str()), true);
      });
    });
  }

  void RaiseError(std::string message, std::string exception) {
    ErrorEventArgs args{std::move(message), std::move(exception)};
    Raise([&](Handlers& h) {
      if (h.error) h.error(args);
    });
  }

  // Cuts first, then reports, so OnError comes before OnClose and both run with the socket already
  // closed.
  void Fail(std::string message, std::string exception) {
    if (finished_) return;
    CutSocket();
    RaiseError(std::move(message), std::move(exception));
    Finish(1006, "", false);
  }

  void CutSocket() {
    WithWs([&](auto& ws) { Cut(beast::get_lowest_layer(ws)); });
    if (resolver_) resolver_->cancel();
  }

  void Finish(uint16_t code, std::string reason, bool clean) {
    // Several paths can reach this for one connection, such as a time-out followed by the aborted
    // read. The first one counts, which keeps OnClose to a single call.
    if (finished_) return;
    finished_ = true;
    state_ = WebSocketState::Closed;
    deadline_.Cancel();
    // Releases callers blocked in Send before OnClose runs, so they don't have to wait for that
    // handler.
    for (Out& rest : writes_) rest.done->set_value(false);
    writes_.clear();
    CloseEventArgs args{code, std::move(reason), clean};
    Raise([&](Handlers& h) {
      if (h.close) h.close(args);
    });
    if (!openedSet_) {  // a blocking Connect returns once OnError and OnClose have run
      openedSet_ = true;
      opened_.set_value(false);
    }
    // Comes last, so that a blocking Close returns after OnClose has run, unless its own wait runs
    // out first.
    endedPromise_.set_value();
  }

  std::string url_;
  ParsedUrl parsed_;
  ClientSettings settings_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
  std::atomic<std::thread::id> threadId_{};
  std::recursive_mutex gate_;  // held while a notification runs
  Handlers handlers_;
  bool detached_ = false;
  std::atomic<WebSocketState> state_{WebSocketState::Closed};
  std::atomic<bool> started_{false};

  std::optional<asio::ssl::context> tls_;
  std::optional<PlainWs> plain_;
  std::optional<SecureWs> secure_;
  std::optional<SeamWs> seam_;
  std::optional<tcp::resolver> resolver_;
  ClockDeadline deadline_;  // after io_: its thread ends before the context goes
  beast::flat_buffer buffer_;
  std::deque<Out> writes_;
  bool finished_ = false;
  std::promise<bool> opened_;
  bool openedSet_ = false;
  std::promise<void> endedPromise_;
  std::shared_future<void> ended_ = endedPromise_.get_future().share();
};

Client::Client(std::string url, ClientSettings settings) : url_(std::move(url)) {
  // A bad URL throws here, before any Impl or thread exists.
  ParsedUrl parsed = ParseUrl(url_);
  impl_ = std::make_shared<Impl>(url_, std::move(parsed), settings);
}

Client::~Client() {
  if (impl_) impl_->Shutdown();
}

bool Client::Connect() {
  // Checked before Opened, because a promise hands out its future only once and a second request
  // would throw.
  if (impl_->Started()) return false;
  auto opened = impl_->Opened();
  if (!impl_->Start({OnOpen, OnMessage, OnError, OnClose})) return false;
  return opened.get();
}

void Client::ConnectAsync() { (void)impl_->Start({OnOpen, OnMessage, OnError, OnClose}); }

bool Client::Send(engine::ByteSpan data) {
  auto done = impl_->Write(false, std::string(data.begin(), data.end()));
  // On the client's own thread, waiting would block the very thread that has to do the write. The
  // true returned there says nothing about the outcome.
  return impl_->OnOwnThread() ? true : done.get();
}

bool Client::SendText(std::string_view text) {
  auto done = impl_->Write(true, std::string(text));
  return impl_->OnOwnThread() ? true : done.get();
}

void Client::SendAsync(engine::Bytes data) { (void)impl_->Write(false, std::string(data.begin(), data.end())); }

void Client::SendTextAsync(std::string text) { (void)impl_->Write(true, std::move(text)); }

void Client::Close(uint16_t code, std::string reason) {
  // Without a connect nothing would ever set the ended future, and the wait below would run its
  // full length. With the default ten-second time-out that wait lasts at most eleven seconds.
  if (!impl_->Started()) return;
  impl_->StartClose(code, std::move(reason));
  if (impl_->OnOwnThread()) return;
  // The close handshake is bounded by the time-out; the margin covers the socket's own end.
  (void)impl_->Ended().wait_for(impl_->TimeoutDuration() + std::chrono::seconds(1));
}

void Client::CloseAsync(uint16_t code, std::string reason) { impl_->StartClose(code, std::move(reason)); }

void Client::Detach() { impl_->Detach(); }

WebSocketState Client::ReadyState() const { return impl_->State(); }

}  // namespace WebSocket
