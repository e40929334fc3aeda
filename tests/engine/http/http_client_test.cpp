/*
 * Drives the engine's HTTP client against peer servers run for the suite and checks what reaches
 * the wire, the handlers and the caller. A test builds a request, sends it and pumps the
 * main-thread queue until its operation is done; bytes arrive on a network thread, while stream
 * hooks and completion wait for the pump. Handler subclasses here record what ran and on which
 * thread, or refuse data to steer the outcome. The client, its settings and a manual clock are
 * shared by the whole suite, so tests put changed settings back and drain requests before the next
 * one starts. Timeouts fall due when a test advances that clock, not as real time passes.
 */
#include "engine/http/http_client.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <strings.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/clock.h"
#include "engine/http/http_request.h"
#include "support/peer.h"
#include "support/suite_peers.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using engine::Bytes;
using engine::HttpClient;
using engine::HttpRequest;
using engine::RequestResult;
using namespace std::chrono_literals;

// Builds the body that tests compare with the server's "/bytes" answers and also write to nginx as
// files. The values run 0 to 250 and start over, so index 251 holds 0 and index 256 holds 5. As
// 251 is prime, the pattern does not line up with power-of-two buffers, and a lost, doubled or
// swapped block of such a size shows as a mismatch.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// Pumps the main-thread queue every millisecond until `done` holds or ten seconds pass. The wait
// is for real network completion, bounded; no test waits for time to pass this way.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  return test_support::PollUntil(
      [&] {
        // The pump comes before the check, so a completion delivered by this pass is seen in the
        // same pass. `done` may therefore read state that the hooks changed, without a lock, as
        // they ran on this thread.
        HttpClient::PumpMainThread();
        return done();
      },
      [] {}, limit, 1ms);
}

// True means the operation finished within the limit, not that the exchange went well: a refused
// connection also ends with true. Callers assert on this first and then look at GetResult.
bool SendAndWait(const std::shared_ptr<HttpRequest>& r) {
  auto op = r->Send();
  return PumpUntil([&] { return op->IsDone(); });
}

std::string Body(const std::shared_ptr<HttpRequest>& r) { return r->GetDownloadHandler()->GetText(); }

// Records every hook with the thread it ran on.
class RecordingStream : public engine::StreamingHandler {
 public:
  // Everything is recorded before the verdict, so the bytes of a refused chunk are in `body` and
  // its "data" event is in `events` as well.
  bool ReceiveData(const uint8_t* data, size_t length) override {
    threads.insert(std::this_thread::get_id());
    events.push_back("data");
    body.append(reinterpret_cast<const char*>(data), length);
    progress.push_back(request ? request->DownloadProgress() : 0.0f);
    // With a negative refuseAfter the test short-circuits: every chunk is accepted and `chunks`
    // stays 0. With refuseAfter 2 the counter goes 1, 2, 3: the first two calls return true and
    // the third returns false.
    return refuseAfter < 0 || static_cast<int>(++chunks) <= refuseAfter ? true : false;
  }
  void ReceiveContentLengthHeader(uint64_t length) override {
    threads.insert(std::this_thread::get_id());
    events.push_back("length:" + std::to_string(length));
  }
  // Samples IsDone from inside the hook, which lets a test prove that the request turns done after
  // this call and not before it.
  void CompleteContent() override {
    threads.insert(std::this_thread::get_id());
    doneBeforeComplete = request && request->IsDone();
    events.push_back("complete");
  }

  std::vector<std::string> events;
  std::string body;
  std::set<std::thread::id> threads;
  std::vector<float> progress;
  // Not owned, and optional: left null, progress is recorded as 0 and doneBeforeComplete stays
  // false. A test that sets it must keep the request alive for as long as hooks can run.
  HttpRequest* request = nullptr;
  int refuseAfter = -1;  // refuse the chunk after this many accepted ones
  size_t chunks = 0;
  bool doneBeforeComplete = false;
};

// Inherits the peers as static members: `fault_` answers with deliberately odd or broken
// exchanges, `nginx_` serves real files and keeps an access log.
class HttpClientTest : public test_support::WithSuitePeers<::testing::Test> {
 protected:
  static void SetUpTestSuite() {
    // Installed before the peers are set up and kept for the whole suite. Time on it does not
    // start over between tests, so a test may rely on how far it advances the clock but not on the
    // time it reads.
    clock_ = std::make_shared<engine::ManualClock>();
    engine::Clock::Install(clock_);
    WithSuitePeers::SetUpTestSuite();
  }
  void TearDown() override {
    // Nothing is left running for the next test.
    EXPECT_TRUE(PumpUntil([] { return HttpClient::Shared().InFlight() == 0; }));
  }

  // Plain HTTP to the fault server; the path carries the query that picks the behaviour, such as
  // "/status?code=404&body=missing".
  static std::string Fault(const std::string& path) { return fault_->HttpUrl() + path; }
  // The same server over TLS. Its certificate is self-signed, so a request without a certificate
  // hook is expected to fail here.
  static std::string Tls(const std::string& path) { return fault_->HttpsUrl() + path; }

  static inline std::shared_ptr<engine::ManualClock> clock_;
};

// The "/echo" route answers with JSON describing the request it received, so the checks below see
// what was really sent rather than what the request object claims.
TEST_F(HttpClientTest, EachMethodSendsItsVerbAndBody) {
  struct Case {
    std::shared_ptr<HttpRequest> request;
    std::string method, body, type;
  };
  std::vector<Case> cases;
  cases.push_back({HttpRequest::Get(Fault("/echo")), "GET", "", ""});
  cases.push_back({HttpRequest::Post(Fault("/echo"), engine::ToBytes("{\"a\":1}"), "application/json"), "POST",
                   "{\"a\":1}", "application/json"});
  cases.push_back(
      {HttpRequest::Put(Fault("/echo"), engine::ToBytes("put body"), "text/plain"), "PUT", "put body", "text/plain"});
  auto custom = HttpRequest::Get(Fault("/echo"));
  // Replaces the verb of a request made by Get, which is how a method without a factory of its own
  // is sent; no body goes with it.
  custom->SetMethod("DELETE");
  cases.push_back({custom, "DELETE", "", ""});
  for (auto& c : cases) {
    ASSERT_TRUE(SendAndWait(c.request)) << c.method;
    ASSERT_EQ(c.request->GetResult(), RequestResult::Success) << c.request->GetError();
    auto echo = nlohmann::json::parse(Body(c.request));
    EXPECT_EQ(echo["method"], c.method);
    EXPECT_EQ(echo["body"], c.body);
    // An empty type marks a row without a body, for which no content type is checked.
    if (!c.type.empty()) {
      EXPECT_EQ(echo["headers"]["content-type"], c.type);
    }
    // An "Expect" header would ask the server for leave before the body is sent, which costs a
    // round trip, so no request may carry one.
    EXPECT_FALSE(echo["headers"].contains("expect")) << c.method;
  }

  auto head = HttpRequest::Head(Fault("/bytes?n=300"));
  auto stream = std::make_shared<RecordingStream>();
  head->SetDownloadHandler(stream);
  ASSERT_TRUE(SendAndWait(head));
  EXPECT_EQ(head->GetResult(), RequestResult::Success);
  EXPECT_EQ(head->ResponseCode(), 200);
  EXPECT_EQ(head->GetResponseHeader("content-length"), "300");
  EXPECT_EQ(head->DownloadedBytes(), 0u);
  // The length hook reports the 300 bytes that the header announces although a HEAD answer carries
  // none. Hence no "data" event stands between the length and the completion.
  EXPECT_EQ(stream->events, (std::vector<std::string>{"length:300", "complete"}));
}

TEST_F(HttpClientTest, RequestHeadersGoOutAsSetAndEmptyValuesSurvive) {
  auto r = HttpRequest::Get(Fault("/echo"));
  r->SetRequestHeader("X-Token", "abc 123");
  r->SetRequestHeader("If-None-Match", "");
  r->SetRequestHeader("User-Agent", "test-agent");
  ASSERT_TRUE(SendAndWait(r));
  auto echo = nlohmann::json::parse(Body(r));
  EXPECT_EQ(echo["headers"]["x-token"], "abc 123");
  // Tells a header sent with an empty value from one that was dropped. It must come before the
  // lookup below, since operator[] on a mutable JSON object adds a null entry for a missing key.
  ASSERT_TRUE(echo["headers"].contains("if-none-match"));
  EXPECT_EQ(echo["headers"]["if-none-match"], "");
  EXPECT_EQ(echo["headers"]["user-agent"], "test-agent");
  // Headers are fixed once the request has been sent; a late change throws instead of being lost
  // silently.
  EXPECT_THROW(r->SetRequestHeader("X-Late", "v"), std::logic_error);
}

TEST_F(HttpClientTest, RequestHeadersGoOnTheWireInTheOrderSet) {
  auto r = HttpRequest::Get(Fault("/echo"));
  const std::vector<std::string> names = {"Zeta", "Authorization", "platform", "Alpha", "version"};
  for (const auto& n : names) r->SetRequestHeader(n, "v-" + n);
  r->SetRequestHeader("ZETA", "replaced");  // keeps its first place
  ASSERT_TRUE(SendAndWait(r));
  auto raw = nlohmann::json::parse(Body(r))["rawHeaders"];
  std::vector<std::string> seen;
  // The raw list alternates names and values, so the step is 2 and the even entries are names.
  // Writing the bound as i + 1 < size keeps an empty list from wrapping the unsigned size below
  // zero.
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    std::string n = raw[i];
    for (const auto& want : names) {
      // Pushes the spelling from `names`, not the one received, so the comparison below tests
      // order without case. Headers the client adds by itself are skipped, while a header sent
      // twice would appear twice and fail the comparison.
      if (strcasecmp(n.c_str(), want.c_str()) == 0) seen.push_back(want);
    }
  }
  EXPECT_EQ(seen, names);
  EXPECT_EQ(r->GetRequestHeader("zeta"), "replaced");
}

// A header sent more than once reads as one value joined with ", " in order of arrival, and that
// includes Set-Cookie. An absent header gives an empty optional, which differs from a header with
// an empty value.
TEST_F(HttpClientTest, ResponseHeadersLookUpWithoutCaseAndJoinRepeats) {
  auto r = HttpRequest::Get(Fault("/headers"));
  ASSERT_TRUE(SendAndWait(r));
  EXPECT_EQ(r->GetResponseHeader("x-multi"), "first, second");
  EXPECT_EQ(r->GetResponseHeader("SET-COOKIE"), "a=1, b=2");
  EXPECT_EQ(r->GetResponseHeader("x-mixed-case"), "yes");
  EXPECT_FALSE(r->GetResponseHeader("X-Absent").has_value());
}

TEST_F(HttpClientTest, ResultTellsConnectionErrorFromErrorStatusFromSuccess) {
  const int closedPort = test_support::FreeLoopbackPort();
  struct Case {
    std::string url;
    RequestResult result;
    long code;
    std::string body;
  };
  // The code column is independent of the result: "/reset" breaks off after its head has arrived,
  // so it keeps 200 even though the result is ConnectionError. A refused port or an unsupported
  // scheme gets no answer at all, and the code stays 0. "/redirect" shows that redirects are
  // followed unless a request turns that off.
  const Case cases[] = {
      {Fault("/status?code=200&body=fine"), RequestResult::Success, 200, "fine"},
      {Fault("/status?code=500&body=broken"), RequestResult::ProtocolError, 500, "broken"},
      {Fault("/status?code=404&body=missing"), RequestResult::ProtocolError, 404, "missing"},
      {Fault("/redirect"), RequestResult::Success, 200, "moved"},
      {Fault("/chunked?parts=3"), RequestResult::Success, 200, "part0;part1;part2;"},
      {Fault("/close"), RequestResult::Success, 200, "close-delimited body"},
      {Fault("/reset"), RequestResult::ConnectionError, 200, ""},
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", RequestResult::ConnectionError, 0, ""},
      {"gopher://127.0.0.1/", RequestResult::ConnectionError, 0, ""},
  };
  for (const auto& c : cases) {
    auto r = HttpRequest::Get(c.url);
    ASSERT_TRUE(SendAndWait(r)) << c.url;
    EXPECT_EQ(r->GetResult(), c.result) << c.url << " " << r->GetError();
    EXPECT_EQ(r->ResponseCode(), c.code) << c.url;
    if (c.result == RequestResult::Success) {
      EXPECT_TRUE(r->GetError().empty()) << c.url;
    } else {
      EXPECT_FALSE(r->GetError().empty()) << c.url;
    }
    // After a broken connection the body may hold whatever part had arrived, so it is compared
    // just for exchanges that ran to their end, error statuses included.
    if (c.result != RequestResult::ConnectionError) {
      EXPECT_EQ(Body(r), c.body) << c.url;
    }
  }
}

TEST_F(HttpClientTest, ErrorStatusKeepsItsImageBody) {
  auto r = HttpRequest::Get(Fault("/image404"));
  ASSERT_TRUE(SendAndWait(r));
  EXPECT_EQ(r->GetResult(), RequestResult::ProtocolError);
  EXPECT_EQ(r->ResponseCode(), 404);
  EXPECT_EQ(r->GetResponseHeader("Content-Type"), "image/png");
  auto data = r->GetDownloadHandler()->GetData();
  ASSERT_TRUE(data.has_value());
  // A PNG file starts with an eight-byte signature whose second to fourth bytes spell "PNG"; the
  // size check keeps the indexing below in bounds.
  ASSERT_GE(data->size(), 8u);
  EXPECT_EQ((*data)[1], 'P');
  EXPECT_EQ((*data)[2], 'N');
  EXPECT_EQ((*data)[3], 'G');
}

TEST_F(HttpClientTest, ContentLengthFormsReachTheCaller) {
  struct Case {
    std::string form;
    RequestResult result;
    // An empty optional here means that the header must be absent, as GetResponseHeader returns
    // the same type and the two are compared directly.
    std::optional<std::string> header;
    // An empty optional means that the size is not checked. The "zero" row holds a real 0, which
    // does count as set and is compared.
    std::optional<size_t> bodySize;
  };
  const Case cases[] = {
      {"zero", RequestResult::Success, "0", 0},
      {"missing", RequestResult::Success, std::nullopt, 512},
      // The header text is handed over as sent; the body length stays the transport's reading.
      {"list", RequestResult::Success, "0, 512", std::nullopt},
      // An empty length is malformed: no exchange completes.
      {"empty", RequestResult::ConnectionError, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = HttpRequest::Get(Fault("/length?form=" + c.form));
    ASSERT_TRUE(SendAndWait(r)) << c.form;
    EXPECT_EQ(r->GetResult(), c.result) << c.form << " " << r->GetError();
    EXPECT_EQ(r->GetResponseHeader("Content-Length"), c.header) << c.form;
    if (c.bodySize) {
      EXPECT_EQ(r->DownloadedBytes(), *c.bodySize) << c.form;
    }
  }
}

TEST_F(HttpClientTest, StreamingHooksRunOnTheMainThreadInOrder) {
  const size_t size = 300000;
  auto r = std::make_shared<HttpRequest>(Fault("/bytes?n=" + std::to_string(size)));
  auto stream = std::make_shared<RecordingStream>();
  // A borrowed pointer: `r` lives to the end of the test, so the hooks can read its progress while
  // it runs.
  stream->request = r.get();
  r->SetDownloadHandler(stream);
  ASSERT_TRUE(SendAndWait(r));
  ASSERT_EQ(r->GetResult(), RequestResult::Success) << r->GetError();
  // One length, at least one chunk and one completion. The assertion also guards front() and
  // back() below, which must not be called on an empty vector.
  ASSERT_GE(stream->events.size(), 3u);
  EXPECT_EQ(stream->events.front(), "length:" + std::to_string(size));
  EXPECT_EQ(stream->events.back(), "complete");
  // Skips the first and last events, checked just above; everything between them must be data, so
  // no second length or early completion can slip in.
  for (size_t i = 1; i + 1 < stream->events.size(); ++i) EXPECT_EQ(stream->events[i], "data");
  EXPECT_FALSE(stream->doneBeforeComplete);
  EXPECT_EQ(stream->body, Pattern(size));
  // Comparing with a set of one id proves two things at once: hooks did run, and none ran on
  // another thread.
  EXPECT_EQ(stream->threads, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_TRUE(std::is_sorted(stream->progress.begin(), stream->progress.end()));
  EXPECT_FLOAT_EQ(r->DownloadProgress(), 1.0f);
  EXPECT_EQ(r->DownloadedBytes(), size);

  // Without a length there is no length hook, and the chunks still come in order.
  auto chunked = std::make_shared<HttpRequest>(Fault("/chunked?parts=5"));
  auto s2 = std::make_shared<RecordingStream>();
  chunked->SetDownloadHandler(s2);
  ASSERT_TRUE(SendAndWait(chunked));
  EXPECT_EQ(s2->body, "part0;part1;part2;part3;part4;");
  EXPECT_EQ(s2->events.back(), "complete");
  EXPECT_TRUE(std::none_of(s2->events.begin(), s2->events.end(), [](auto& e) { return e.starts_with("length"); }));
}

TEST_F(HttpClientTest, StreamingChunksThatWaitForALatePumpStayWithTheirRequest) {
  // Two bodies arrive interleaved while the main thread does not pump; one pump then hands
  // each its own bytes, in order.
  std::vector<std::shared_ptr<HttpRequest>> requests;
  std::vector<std::shared_ptr<RecordingStream>> streams;
  std::string expected;
  // Eight parts of six characters, "part0;" to "part7;", make 48 bytes. The wait below compares
  // this size with each request's byte count.
  for (int i = 0; i < 8; ++i) expected += "part" + std::to_string(i) + ";";
  for (int i = 0; i < 2; ++i) {
    requests.push_back(std::make_shared<HttpRequest>(Fault("/chunked?parts=8")));
    streams.push_back(std::make_shared<RecordingStream>());
    requests.back()->SetDownloadHandler(streams.back());
    requests.back()->Send();
  }
  // Nothing is pumped while both bodies arrive whole on the network thread.
  ASSERT_TRUE(test_support::PollUntil(
      [&] {
        return std::all_of(requests.begin(), requests.end(),
                           [&](auto& r) { return r->DownloadedBytes() == expected.size(); });
      },
      [] {}, 10s, 1ms));
  // The byte counts are already full while the handlers have seen nothing: the network thread
  // counts and queues, and the pump is what calls the hooks.
  EXPECT_TRUE(streams[0]->events.empty());
  EXPECT_TRUE(streams[1]->events.empty());
  ASSERT_TRUE(PumpUntil([&] { return requests[0]->IsDone() && requests[1]->IsDone(); }));
  for (auto& s : streams) {
    EXPECT_EQ(s->body, expected);
    EXPECT_EQ(s->events.back(), "complete");
  }
}

TEST_F(HttpClientTest, StreamingRefusalStopsTheTransfer) {
  // The trickle never ends by itself: only the refusal can stop it.
  auto r = std::make_shared<HttpRequest>(Fault("/trickle"));
  auto stream = std::make_shared<RecordingStream>();
  // Two chunks are accepted and the third is refused, which gives the count of 3 checked below.
  stream->refuseAfter = 2;
  r->SetDownloadHandler(stream);
  ASSERT_TRUE(SendAndWait(r));
  EXPECT_EQ(r->GetResult(), RequestResult::DataProcessingError);
  EXPECT_EQ(stream->chunks, 3u);
  EXPECT_EQ(std::count(stream->events.begin(), stream->events.end(), "complete"), 0);
  // Taken once the request is done, then compared after the client has drained and twenty more
  // pumps have run. Chunks that were still queued when the refusal came would show up as extra
  // events.
  const size_t calls = stream->events.size();
  PumpUntil([] { return HttpClient::Shared().InFlight() == 0; });
  for (int i = 0; i < 20; ++i) HttpClient::PumpMainThread();
  EXPECT_EQ(stream->events.size(), calls);  // nothing after the refusal
}

// Throws from the data hook to show that an exception becomes the result of its request rather
// than leaving the pump.
class ThrowingStream : public engine::StreamingHandler {
 public:
  bool ReceiveData(const uint8_t*, size_t) override { throw std::runtime_error("handler broke"); }
};

// The trickle does not end by itself, so the request finishing at all shows that the exception
// stopped the transfer. Its text is kept in the error, and the request sent afterwards shows that
// the client still works.
TEST_F(HttpClientTest, StreamingHookThatThrowsFailsOnlyItsRequest) {
  auto r = std::make_shared<HttpRequest>(Fault("/trickle"));
  r->SetDownloadHandler(std::make_shared<ThrowingStream>());
  ASSERT_TRUE(SendAndWait(r));
  EXPECT_EQ(r->GetResult(), RequestResult::DataProcessingError);
  EXPECT_NE(r->GetError().find("handler broke"), std::string::npos);
  auto next = HttpRequest::Get(Fault("/status?code=200&body=still+fine"));
  ASSERT_TRUE(SendAndWait(next));
  EXPECT_EQ(Body(next), "still fine");
}

TEST_F(HttpClientTest, StreamingConnectionErrorSkipsCompleteContent) {
  auto r = std::make_shared<HttpRequest>(Fault("/reset"));
  auto stream = std::make_shared<RecordingStream>();
  r->SetDownloadHandler(stream);
  ASSERT_TRUE(SendAndWait(r));
  EXPECT_EQ(r->GetResult(), RequestResult::ConnectionError);
  // The head was delivered before the connection broke, so the length hook did run. What must be
  // missing is the completion: a handler can take CompleteContent as proof of a whole body.
  EXPECT_EQ(stream->events.front(), "length:100000");
  EXPECT_EQ(std::count(stream->events.begin(), stream->events.end(), "complete"), 0);
  EXPECT_FALSE(stream->IsDone());
}

// Records the thread of every write.
class ThreadFileHandler : public engine::FileHandler {
 public:
  using FileHandler::FileHandler;
  std::set<std::thread::id> threads;
  // Guards `threads`, which is filled away from the main thread. The test reads the set without
  // the lock, and may do so because the request is done by then.
  std::mutex mutex;

 protected:
  bool OnNetworkData(const uint8_t* data, size_t length, std::string& error) override {
    {
      // Held for the insert and released before the base class writes, so file work does not run
      // under the lock.
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    return FileHandler::OnNetworkData(data, length, error);
  }
};

// A file that cannot be opened reads as an empty string. Compared with a non-empty pattern, a
// missing file therefore fails the test just as wrong contents do.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST_F(HttpClientTest, FileHandlerWritesOnTheNetworkThreadAndKeepsOldFileOnFailure) {
  test_support::TempDir dir;
  const auto target = dir.Path() / "download.bin";
  auto r = std::make_shared<HttpRequest>(Fault("/bytes?n=200000"));
  auto file = std::make_shared<ThreadFileHandler>(target.string());
  r->SetDownloadHandler(file);
  ASSERT_TRUE(SendAndWait(r));
  ASSERT_EQ(r->GetResult(), RequestResult::Success) << r->GetError();
  EXPECT_EQ(ReadFile(target), Pattern(200000));
  EXPECT_FALSE(file->threads.empty());
  // The main thread's id must be missing from the set; together with the non-empty check above,
  // this shows that the writes ran, and ran elsewhere.
  EXPECT_EQ(file->threads.count(std::this_thread::get_id()), 0u);
  EXPECT_TRUE(test_support::LeftoversBeside(target).empty());

  // An error page or a broken transfer leaves the good file as it was.
  for (const char* path : {"/status?code=404&body=nope", "/reset"}) {
    auto bad = std::make_shared<HttpRequest>(Fault(path));
    bad->SetDownloadHandler(std::make_shared<engine::FileHandler>(target.string()));
    ASSERT_TRUE(SendAndWait(bad));
    // The two paths fail in different ways, one with an error status and one with a broken
    // connection. What matters here is that neither counts as success and neither touches the
    // target.
    EXPECT_NE(bad->GetResult(), RequestResult::Success);
    EXPECT_EQ(ReadFile(target), Pattern(200000)) << path;
    EXPECT_TRUE(test_support::LeftoversBeside(target).empty()) << path;
  }

  // A target whose directory does not exist cannot be written. That is reported as a failure to
  // process the data, not as a connection error, and the error text names the path.
  auto nowhere = std::make_shared<HttpRequest>(Fault("/bytes?n=10"));
  nowhere->SetDownloadHandler(std::make_shared<engine::FileHandler>((dir.Path() / "no/such/dir/f").string()));
  ASSERT_TRUE(SendAndWait(nowhere));
  EXPECT_EQ(nowhere->GetResult(), RequestResult::DataProcessingError);
  EXPECT_NE(nowhere->GetError().find("no/such/dir"), std::string::npos);
}

class RecordingHook : public engine::CertificateHook {
 public:
  explicit RecordingHook(bool accept) : accept_(accept) {}
  // Called during the handshake, away from the main thread, hence the lock. The bytes are copied
  // because the span does not own them and the test parses them later.
  bool Validate(engine::ByteSpan certificate) override {
    std::lock_guard lock(mutex);
    ++calls;
    threads.insert(std::this_thread::get_id());
    der.assign(certificate.begin(), certificate.end());
    return accept_;
  }
  std::mutex mutex;
  int calls = 0;
  Bytes der;
  std::set<std::thread::id> threads;

 private:
  bool accept_;
};

TEST_F(HttpClientTest, CertificateHookDecidesInsteadOfTheDefaultVerification) {
  // By default a self-signed server is refused.
  auto plain = HttpRequest::Get(Tls("/status?code=200&body=secret"));
  ASSERT_TRUE(SendAndWait(plain));
  // The handshake fails before any HTTP is exchanged, so there is no status to report and the code
  // stays 0.
  EXPECT_EQ(plain->GetResult(), RequestResult::ConnectionError);
  EXPECT_EQ(plain->ResponseCode(), 0);

  auto accepting = std::make_shared<RecordingHook>(true);
  for (int i = 0; i < 2; ++i) {
    auto r = HttpRequest::Get(Tls("/status?code=200&body=secret"));
    r->SetCertificateHook(accepting);
    ASSERT_TRUE(SendAndWait(r));
    ASSERT_EQ(r->GetResult(), RequestResult::Success) << r->GetError();
    EXPECT_EQ(Body(r), "secret");
  }
  // Each hooked request made its own handshake.
  EXPECT_EQ(accepting->calls, 2);
  EXPECT_EQ(accepting->threads.count(std::this_thread::get_id()), 0u);
  // d2i_X509 moves the pointer it is given past the bytes it has parsed, so it gets this copy and
  // `der` stays as it is. It returns a new object, or null when the bytes are not a certificate,
  // and the caller has to free it.
  const unsigned char* p = accepting->der.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(accepting->der.size()));
  ASSERT_NE(cert, nullptr);
  char cn[128] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
  EXPECT_STREQ(cn, "vesperin-test");
  X509_free(cert);

  auto refusing = std::make_shared<RecordingHook>(false);
  auto r = HttpRequest::Get(Tls("/status?code=200&body=secret"));
  r->SetCertificateHook(refusing);
  ASSERT_TRUE(SendAndWait(r));
  // A refusal by the hook ends like a failed default verification: a connection error, with
  // nothing of the body handed over.
  EXPECT_EQ(r->GetResult(), RequestResult::ConnectionError);
  EXPECT_EQ(refusing->calls, 1);
  EXPECT_TRUE(Body(r).empty());
}

TEST_F(HttpClientTest, RequestsOneAfterAnotherCarryNothingOver) {
  // Handles are reused between requests: each request must go out exactly as set, whatever the
  // one before it set.
  struct Case {
    // A factory rather than a request, because sending the same request again returns its first
    // operation instead of starting a new exchange. Each round needs fresh ones.
    std::function<std::shared_ptr<HttpRequest>()> make;
    std::string method, body, agent;
    bool token = false;
  };
  auto withToken = [](std::shared_ptr<HttpRequest> r) {
    r->SetRequestHeader("X-Token", "t");
    r->SetRequestHeader("User-Agent", "custom-agent");
    return r;
  };
  const std::vector<Case> cases = {
      {[&] { return withToken(HttpRequest::Post(Fault("/echo"), engine::ToBytes("first"), "text/plain")); }, "POST",
       "first", "custom-agent", true},
      {[] { return HttpRequest::Get(Fault("/echo")); }, "GET", "", "Vesperin/1.0"},
      {[] { return HttpRequest::Put(Fault("/echo"), engine::ToBytes("second"), "text/plain"); }, "PUT", "second",
       "Vesperin/1.0"},
      {[] { return HttpRequest::Post(Fault("/echo"), engine::ToBytes("third"), "text/plain"); }, "POST", "third",
       "Vesperin/1.0"},
      {[] {
         auto r = HttpRequest::Get(Fault("/echo"));
         r->SetMethod("DELETE");
         return r;
       },
       "DELETE", "", "Vesperin/1.0"},
      {[&] { return withToken(HttpRequest::Get(Fault("/echo"))); }, "GET", "", "custom-agent", true},
      {[] { return HttpRequest::Get(Fault("/echo")); }, "GET", "", "Vesperin/1.0"},
  };
  // The second round also puts the first case after the last one, so the POST with its token
  // follows a plain GET and every case is run on a client that has already been used.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < cases.size(); ++i) {
      auto r = cases[i].make();
      ASSERT_TRUE(SendAndWait(r));
      ASSERT_EQ(r->GetResult(), RequestResult::Success) << i << ": " << r->GetError();
      auto echo = nlohmann::json::parse(Body(r));
      EXPECT_EQ(echo["method"], cases[i].method) << i;
      EXPECT_EQ(echo["body"], cases[i].body) << i;
      EXPECT_EQ(echo["headers"]["user-agent"], cases[i].agent) << i;
      EXPECT_EQ(echo["headers"].contains("x-token"), cases[i].token) << i;
      // A content type must be present exactly when there is a body. This catches a type left over
      // from the POST or PUT that came before.
      EXPECT_EQ(echo["headers"].contains("content-type"), !cases[i].body.empty()) << i;
    }
  }

  // A HEAD after bodies asks for none and gets none.
  auto head = HttpRequest::Head(Fault("/bytes?n=300"));
  head->SetDownloadHandler(std::make_shared<engine::BufferHandler>());
  ASSERT_TRUE(SendAndWait(head));
  EXPECT_EQ(head->GetResponseHeader("content-length"), "300");
  EXPECT_EQ(head->DownloadedBytes(), 0u);

  // Redirects: off for one request, on again for the next.
  for (bool follow : {false, true, false}) {
    auto r = HttpRequest::Get(Fault("/redirect"));
    r->SetFollowRedirects(follow);
    ASSERT_TRUE(SendAndWait(r));
    EXPECT_EQ(r->ResponseCode(), follow ? 200 : 302);
    EXPECT_EQ(Body(r), follow ? "moved" : "");
  }

  // After hooked requests to a self-signed server, one without a hook is verified again.
  auto accepting = std::make_shared<RecordingHook>(true);
  for (int i = 0; i < 2; ++i) {
    auto hooked = HttpRequest::Get(Tls("/status?code=200&body=ok"));
    hooked->SetCertificateHook(accepting);
    ASSERT_TRUE(SendAndWait(hooked));
    ASSERT_EQ(hooked->GetResult(), RequestResult::Success) << hooked->GetError();
    // Sent right after a hooked request to the same server. If it rode on the connection that the
    // hook had accepted, it would succeed without any verification of its own, so it has to fail.
    auto plain = HttpRequest::Get(Tls("/status?code=200&body=ok"));
    ASSERT_TRUE(SendAndWait(plain));
    EXPECT_EQ(plain->GetResult(), RequestResult::ConnectionError);
    EXPECT_TRUE(Body(plain).empty());
  }
  EXPECT_EQ(accepting->calls, 2);
}

TEST_F(HttpClientTest, TimeoutFallsDueOnTheEngineClock) {
  auto r = HttpRequest::Get(Fault("/stall"));
  r->SetTimeout(5.0);
  auto op = r->Send();
  // The server sends at least ten bytes and then falls silent. Waiting for them makes sure that
  // the exchange is under way before the clock moves.
  ASSERT_TRUE(PumpUntil([&] { return r->DownloadedBytes() >= 10; }));
  // Gives the client a chance to end the request too early. The clock has not moved, so however
  // much real time has passed, the five seconds have not begun to run out.
  for (int i = 0; i < 5; ++i) HttpClient::PumpMainThread();
  EXPECT_FALSE(op->IsDone());
  clock_->Advance(5.5);
  ASSERT_TRUE(PumpUntil([&] { return op->IsDone(); }));
  EXPECT_EQ(r->GetResult(), RequestResult::ConnectionError);
  EXPECT_EQ(r->GetError(), "Request timeout");
}

TEST_F(HttpClientTest, StallTimeoutCountsFromTheLastByte) {
  // Bytes keep coming: advancing past the stall time in small steps never trips it.
  auto flowing = std::make_shared<HttpRequest>(Fault("/trickle"));
  flowing->SetDownloadHandler(std::make_shared<engine::BufferHandler>());
  flowing->SetStallTimeout(2.0);
  flowing->Send();
  // Four steps of 1.5 seconds add up to 6, well past the limit of 2, yet no gap between bytes
  // reaches it.
  for (int step = 0; step < 4; ++step) {
    uint64_t seen = flowing->DownloadedBytes();
    ASSERT_TRUE(PumpUntil([&] { return flowing->DownloadedBytes() > seen; }));
    clock_->Advance(1.5);
    // Read again after the clock has moved, so the wait below needs a byte that arrived later than
    // that. Without it two advances could fall between the same two bytes and make a gap of 3
    // seconds, over the limit.
    seen = flowing->DownloadedBytes();
    ASSERT_TRUE(PumpUntil([&] { return flowing->DownloadedBytes() > seen; }));
    HttpClient::PumpMainThread();
    ASSERT_FALSE(flowing->IsDone()) << flowing->GetError();
  }
  // The trickle has no end of its own, so without this TearDown would wait for it until its limit
  // and fail.
  flowing->Abort();

  auto stalled = std::make_shared<HttpRequest>(Fault("/stall"));
  stalled->SetStallTimeout(2.0);
  auto op = stalled->Send();
  ASSERT_TRUE(PumpUntil([&] { return stalled->DownloadedBytes() >= 10; }));
  clock_->Advance(2.5);
  ASSERT_TRUE(PumpUntil([&] { return op->IsDone(); }));
  EXPECT_EQ(stalled->GetResult(), RequestResult::ConnectionError);
  // The wording tells the two limits apart: the one on the whole request reports "Request timeout"
  // instead.
  EXPECT_NE(stalled->GetError().find("Stall"), std::string::npos);
}

TEST_F(HttpClientTest, AbortEndsAtOnceAndSilencesTheHandler) {
  auto r = std::make_shared<HttpRequest>(Fault("/trickle"));
  auto stream = std::make_shared<RecordingStream>();
  r->SetDownloadHandler(stream);
  auto op = r->Send();
  // Waits until the handler is in the middle of a body, so that there is a running stream for the
  // abort to silence.
  ASSERT_TRUE(PumpUntil([&] { return !stream->body.empty(); }));
  r->Abort();
  // Checked without a pump in between: Abort finishes the operation within the call itself.
  EXPECT_TRUE(op->IsDone());
  EXPECT_EQ(r->GetResult(), RequestResult::ConnectionError);
  EXPECT_EQ(r->GetError(), "Request aborted");
  const size_t calls = stream->events.size();
  ASSERT_TRUE(PumpUntil([] { return HttpClient::Shared().InFlight() == 0; }));
  EXPECT_EQ(stream->events.size(), calls);

  // Dispose of a request in flight aborts it too.
  auto d = HttpRequest::Get(Fault("/stall"));
  d->Send();
  d->Dispose();
  EXPECT_TRUE(d->IsDone());
}

// Requests awaited in WaitForEvents run on the waiting thread; what the wait leaves unfinished
// goes on without it.
TEST_F(HttpClientTest, AWaitingThreadDrivesItsRequestAndLeavesTheRestRunning) {
  // One at a time, awaited only through WaitForEvents and the pump.
  for (const long expected : {200L, 404L, 200L}) {
    SCOPED_TRACE(expected);
    auto r = HttpRequest::Get(expected == 200 ? Fault("/bytes?n=1000") : nginx_->BaseUrl() + "/missing.bin");
    auto op = r->Send();
    // At most 200 waits of 0.05 seconds bound the loop to about ten seconds. The thread sleeps
    // just when a pump has delivered nothing, so events that are already queued are handled
    // without delay.
    for (int i = 0; i < 200 && !op->IsDone(); ++i) {
      if (HttpClient::PumpMainThread() == 0) HttpClient::WaitForEvents(0.05);
    }
    ASSERT_TRUE(op->IsDone());
    EXPECT_EQ(r->ResponseCode(), expected);
    if (expected == 200) EXPECT_EQ(Body(r), Pattern(1000));
  }
  // Many in flight: the first wait returns with the first completions; the others finish with
  // nobody waiting or pumping, and are delivered in full.
  std::vector<std::shared_ptr<HttpRequest>> many;
  for (int i = 0; i < 16; ++i) {
    // Each body has its own length, 20000 to 20015 bytes, so an answer handed to the wrong request
    // shows up in the comparison.
    many.push_back(HttpRequest::Get(Fault("/bytes?n=" + std::to_string(20000 + i))));
    many.back()->Send();
  }
  ASSERT_TRUE(HttpClient::WaitForEvents(10.0));
  ASSERT_TRUE(test_support::PollUntil(
      [&] {
        for (size_t i = 0; i < many.size(); ++i) {
          // Reads the byte counts without pumping or waiting for events, so progress here can come
          // from the network thread alone.
          if (many[i]->DownloadedBytes() < 20000 + i) return false;
        }
        return true;
      },
      [] {}, 10s, 1ms));
  ASSERT_TRUE(PumpUntil([] { return HttpClient::Shared().InFlight() == 0; }));
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(many[static_cast<size_t>(i)]->ResponseCode(), 200);
    EXPECT_EQ(Body(many[static_cast<size_t>(i)]), Pattern(20000 + static_cast<size_t>(i)));
  }
  // A stream: the wait returns with its first events, and the body keeps coming with nobody
  // waiting or pumping, up to the bound at which a stream waits for its reader.
  constexpr size_t kBody = size_t{16} << 20;
  nginx_->WriteFile("big/driven.bin", Pattern(kBody));
  auto r = std::make_shared<HttpRequest>(nginx_->BaseUrl() + "/big/driven.bin");
  auto stream = std::make_shared<RecordingStream>();
  r->SetDownloadHandler(stream);
  r->Send();
  ASSERT_TRUE(HttpClient::WaitForEvents(10.0));
  EXPECT_LT(r->DownloadedBytes(), kBody);
  ASSERT_TRUE(test_support::PollUntil([&] { return r->DownloadedBytes() >= (size_t{4} << 20); }, [] {}, 10s, 1ms));
  ASSERT_TRUE(PumpUntil([&] { return r->IsDone(); }));
  EXPECT_EQ(r->GetResult(), RequestResult::Success);
  EXPECT_EQ(stream->body, Pattern(kBody));
}

// A kept-alive connection the server drops while it idles in the pool is not reused, whether the
// network thread or a waiting thread notices the drop.
TEST_F(HttpClientTest, AConnectionDroppedWhileIdleIsNotReused) {
  // Sends a request and waits in one of two ways: by polling with the pump, or by sleeping in
  // WaitForEvents whenever the pump has nothing to deliver.
  auto await = [](const std::shared_ptr<HttpRequest>& r, bool waiting) {
    auto op = r->Send();
    if (!waiting) return PumpUntil([&] { return op->IsDone(); });
    for (int i = 0; i < 200 && !op->IsDone(); ++i) {
      if (HttpClient::PumpMainThread() == 0) HttpClient::WaitForEvents(0.05);
    }
    return op->IsDone();
  };
  // The modes alternate, so each also runs on a client that the other has just used.
  for (const bool waiting : {false, true, false, true}) {
    SCOPED_TRACE(waiting);
    auto dropped = HttpRequest::Get(Fault("/drop"));
    ASSERT_TRUE(await(dropped, waiting));
    EXPECT_EQ(Body(dropped), "dropped");
    // Would go out on the dropped connection if the pool still offered it, and a failure there
    // would surface as a connection error.
    auto next = HttpRequest::Get(Fault("/bytes?n=100"));
    ASSERT_TRUE(await(next, waiting));
    EXPECT_EQ(next->GetResult(), RequestResult::Success) << next->GetError();
    EXPECT_EQ(Body(next), Pattern(100));
  }
}

TEST_F(HttpClientTest, DoneOnlyOnceDeliveredOnTheMainThread) {
  auto r = HttpRequest::Get(Fault("/bytes?n=1000"));
  auto op = r->Send();
  // Sending twice is harmless: the second call returns the operation already running.
  EXPECT_EQ(op, r->Send());
  // The network thread finishes without any pump; the main thread sees nothing until it pumps.
  (void)test_support::PollUntil([&] { return r->DownloadedBytes() >= 1000; }, [] {}, 10s, 1ms);
  // The outcome of the poll above is discarded, and this exact count takes its place: it fails on
  // a timeout and also on a byte too many.
  ASSERT_EQ(r->DownloadedBytes(), 1000u);
  // All 1000 bytes are here and still neither the operation nor the handler is done. A caller that
  // waits without pumping would not see the request finish.
  EXPECT_FALSE(op->IsDone());
  EXPECT_FALSE(r->GetDownloadHandler()->IsDone());
  ASSERT_TRUE(PumpUntil([&] { return op->IsDone(); }));
  EXPECT_EQ(Body(r), Pattern(1000));
}

TEST_F(HttpClientTest, UploadAndDownloadProgress) {
  const size_t size = 1 << 20;
  auto r = HttpRequest::Post(Fault("/echo"), engine::ToBytes(Pattern(size)), "application/octet-stream");
  EXPECT_FLOAT_EQ(r->UploadProgress(), 0.0f);
  ASSERT_TRUE(SendAndWait(r));
  ASSERT_EQ(r->GetResult(), RequestResult::Success) << r->GetError();
  // Compares the length the server counted with the 1 MiB sent, so the progress values below stand
  // for bytes that did arrive.
  EXPECT_EQ(nlohmann::json::parse(Body(r))["bodyLength"], size);
  EXPECT_EQ(r->UploadedBytes(), size);
  EXPECT_FLOAT_EQ(r->UploadProgress(), 1.0f);
  EXPECT_FLOAT_EQ(r->GetUploadHandler()->GetProgress(), 1.0f);
  EXPECT_FLOAT_EQ(r->DownloadProgress(), 1.0f);
  EXPECT_FLOAT_EQ(r->GetDownloadHandler()->GetProgress(), 1.0f);
}

TEST_F(HttpClientTest, FileUrlsReadLocalFiles) {
  test_support::TempDir dir;
  auto path = dir.Write("asset.txt", "local bytes");
  // A file URL goes through the same request path and reports 200 when read. A missing file has no
  // HTTP status to give and ends as a connection error, not as a 404.
  auto r = HttpRequest::Get("file://" + path.string());
  ASSERT_TRUE(SendAndWait(r));
  EXPECT_EQ(r->GetResult(), RequestResult::Success) << r->GetError();
  EXPECT_EQ(r->ResponseCode(), 200);
  EXPECT_EQ(Body(r), "local bytes");

  auto missing = HttpRequest::Get("file://" + (dir.Path() / "absent.txt").string());
  ASSERT_TRUE(SendAndWait(missing));
  EXPECT_EQ(missing->GetResult(), RequestResult::ConnectionError);
}

TEST_F(HttpClientTest, NginxEtagRevalidationHeadAndRanges) {
  nginx_->WriteFile("pack/data.bin", "0123456789abcdef");
  const std::string url = nginx_->BaseUrl() + "/pack/data.bin";
  auto first = HttpRequest::Get(url);
  ASSERT_TRUE(SendAndWait(first));
  ASSERT_EQ(first->ResponseCode(), 200);
  auto etag = first->GetResponseHeader("ETag");
  ASSERT_TRUE(etag.has_value());
  EXPECT_EQ(Body(first), "0123456789abcdef");

  auto again = HttpRequest::Get(url);
  again->SetRequestHeader("If-None-Match", *etag);
  ASSERT_TRUE(SendAndWait(again));
  EXPECT_EQ(again->ResponseCode(), 304);
  // A 304 counts as success although it carries no body. A caller that revalidates must look at
  // the code to learn that its own copy is still good.
  EXPECT_EQ(again->GetResult(), RequestResult::Success);
  EXPECT_TRUE(Body(again).empty());

  auto head = HttpRequest::Head(url);
  ASSERT_TRUE(SendAndWait(head));
  EXPECT_EQ(head->ResponseCode(), 200);
  EXPECT_EQ(head->GetResponseHeader("content-length"), "16");

  auto range = HttpRequest::Get(url);
  range->SetRequestHeader("Range", "bytes=4-9");
  ASSERT_TRUE(SendAndWait(range));
  EXPECT_EQ(range->ResponseCode(), 206);
  // Both ends of a byte range are included: 4-9 covers six bytes, "456789", of the sixteen in the
  // file.
  EXPECT_EQ(Body(range), "456789");
  EXPECT_EQ(range->GetResponseHeader("Content-Range"), "bytes 4-9/16");
}

TEST_F(HttpClientTest, ManyRequestsInFlightShareThePool) {
  nginx_->WriteFile("many.txt", "many");
  const std::string url = nginx_->BaseUrl() + "/many.txt";
  std::vector<std::shared_ptr<HttpRequest>> requests;
  std::vector<std::shared_ptr<engine::AsyncOperation>> ops;
  for (int i = 0; i < 100; ++i) {
    requests.push_back(HttpRequest::Get(url));
    ops.push_back(requests.back()->Send());
  }
  // Counted before the first pump, so all 100 are expected even if the server has already answered
  // some of them.
  EXPECT_EQ(HttpClient::Shared().InFlight(), 100u);
  ASSERT_TRUE(PumpUntil([&] { return std::all_of(ops.begin(), ops.end(), [](auto& o) { return o->IsDone(); }); }));
  for (auto& r : requests) {
    EXPECT_EQ(r->ResponseCode(), 200);
    EXPECT_EQ(Body(r), "many");
  }
  // One after another, every request rides the same kept-alive connection.
  const size_t before = nginx_->AccessLog().size();
  for (int i = 0; i < 20; ++i) {
    auto r = HttpRequest::Get(url + "?seq");
    ASSERT_TRUE(SendAndWait(r));
  }
  auto log = nginx_->AccessLog();
  ASSERT_EQ(log.size(), before + 20);
  std::set<std::string> connections;
  // The text before the first space of a log line identifies its connection. Twenty lines that
  // share one such value mean that the connection was reused throughout.
  for (size_t i = before; i < log.size(); ++i) connections.insert(log[i].substr(0, log[i].find(' ')));
  EXPECT_EQ(connections.size(), 1u);
}

TEST_F(HttpClientTest, EveryRequestHasAStallTimeoutByDefault) {
  EXPECT_EQ(HttpRequest::Get(Fault("/stall"))->GetStallTimeout(), 30.0);
  auto none = HttpRequest::Get(Fault("/stall"));
  none->SetStallTimeout(0);
  // An explicit 0 stays 0 and does not fall back to the client default.
  EXPECT_EQ(none->GetStallTimeout(), 0.0);

  // A silent server ends the request once the client default passes without a byte.
  auto r = HttpRequest::Get(Fault("/stall"));
  auto op = r->Send();
  ASSERT_TRUE(PumpUntil([&] { return r->DownloadedBytes() >= 10; }));
  // One second short of the 30 second default, so the pumps below must leave the request running.
  // The next advance brings the silence to 30.5 seconds and ends it.
  clock_->Advance(29.0);
  for (int i = 0; i < 5; ++i) HttpClient::PumpMainThread();
  EXPECT_FALSE(op->IsDone());
  clock_->Advance(1.5);
  ASSERT_TRUE(PumpUntil([&] { return op->IsDone(); }));
  EXPECT_EQ(r->GetResult(), RequestResult::ConnectionError);
  EXPECT_NE(r->GetError().find("Stall"), std::string::npos) << r->GetError();

  // The client default is a setting; a request's own value wins.
  HttpClient::SetDefaultStallTimeout(4.0);
  auto shorter = HttpRequest::Get(Fault("/stall"));
  EXPECT_EQ(shorter->GetStallTimeout(), 4.0);
  shorter->SetStallTimeout(9.0);
  EXPECT_EQ(shorter->GetStallTimeout(), 9.0);
  // The default belongs to the client, not to this test, so it is put back for the tests that
  // follow.
  HttpClient::SetDefaultStallTimeout(30.0);
}

// The limit itself still passes: 1000 bytes succeed under a cap of 1000. A larger announced length
// is refused from the header, while a chunked body, which announces none, is cut off once its
// running size goes over. By the "partN;" form, 400 parts make 3090 bytes.
TEST_F(HttpClientTest, InMemoryBodiesOverTheCapAreRefusedWithCodeZero) {
  HttpClient::SetMaxBodyBytes(1000);
  struct Case {
    std::string path;
    RequestResult result;
    const char* error;  // part of the error text
  };
  const std::vector<Case> cases = {
      {"/bytes?n=1000", RequestResult::Success, ""},
      {"/bytes?n=5000", RequestResult::DataProcessingError, "announced, over the limit"},  // Content-Length
      {"/chunked?parts=400", RequestResult::DataProcessingError, "passed the limit"},      // running size
  };
  for (const auto& c : cases) {
    auto r = HttpRequest::Get(Fault(c.path));
    ASSERT_TRUE(SendAndWait(r)) << c.path;
    EXPECT_EQ(r->GetResult(), c.result) << c.path << ": " << r->GetError();
    // Searching for an empty string succeeds on any text, so the row that expects success passes
    // here without a special case.
    EXPECT_NE(r->GetError().find(c.error), std::string::npos) << c.path << ": " << r->GetError();
    if (c.result != RequestResult::Success) {
      EXPECT_EQ(r->ResponseCode(), 0) << c.path;
      // Allows 64 bytes over the cap, since the piece that crosses the limit may be counted before
      // the transfer stops.
      EXPECT_LE(r->DownloadedBytes(), 1000u + 64u) << c.path;
    }
  }
  // A handler that does not keep the body is not capped.
  auto streamed = std::make_shared<HttpRequest>(Fault("/bytes?n=5000"));
  auto stream = std::make_shared<RecordingStream>();
  streamed->SetDownloadHandler(stream);
  ASSERT_TRUE(SendAndWait(streamed));
  EXPECT_EQ(streamed->GetResult(), RequestResult::Success);
  EXPECT_EQ(stream->body.size(), 5000u);
  // Raises the shared cap to 256 MiB again; left at 1000 bytes, it would fail later tests that
  // keep larger bodies in memory.
  HttpClient::SetMaxBodyBytes(uint64_t{256} << 20);
}

// Keeps the body unless the head says it is not a 200.
class HeadCheckingHandler : public engine::BufferHandler {
 public:
  std::thread::id headThread;
  long status = -1;
  // Starts at a value that no body length can have, so a hook that did not run cannot pass for one
  // that reported a length.
  int64_t length = -2;
  std::string contentType;
  bool dataBeforeHead = false;
  bool headSeen = false;

 protected:
  bool OnNetworkHead(long s, const engine::ResponseHead& head, int64_t contentLength, std::string& error) override {
    // Set before the status is judged, so a refused head still counts as seen and later data would
    // not be blamed on a missing head.
    headSeen = true;
    headThread = std::this_thread::get_id();
    status = s;
    length = contentLength;
    const auto headers = head.Headers();
    // Looked up in lower case, whatever case the server used to send the name.
    if (auto it = headers.find("content-type"); it != headers.end()) contentType = it->second;
    if (s != 200) {
      // Returning false ends the request, and this text becomes its error. The base class is not
      // called in that case, so it prepares nothing for a body that will not come.
      error = "not a 200: " + std::to_string(s);
      return false;
    }
    return BufferHandler::OnNetworkHead(s, head, contentLength, error);
  }
  bool OnNetworkData(const uint8_t* data, size_t n, std::string& error) override {
    // Remembers a wrong order instead of asserting here, because this runs on the network thread;
    // the test checks the flag once the request is done.
    if (!headSeen) dataBeforeHead = true;
    return BufferHandler::OnNetworkData(data, n, error);
  }
};

TEST_F(HttpClientTest, HeadHookSeesTheFinalHeadBeforeTheBodyAndMayRefuseIt) {
  // The target is escaped so that its own query survives inside the outer one: it decodes to
  // "/status?code=200&body=fine". A bare "&" would end the "to" value and turn "body" into a
  // parameter of "/redirect".
  auto ok = HttpRequest::Get(Fault("/redirect?to=/status%3Fcode%3D200%26body%3Dfine"));
  auto okHandler = std::make_shared<HeadCheckingHandler>();
  ok->SetDownloadHandler(okHandler);
  ASSERT_TRUE(SendAndWait(ok));
  EXPECT_EQ(ok->GetResult(), RequestResult::Success) << ok->GetError();
  EXPECT_EQ(okHandler->status, 200);  // the redirect's 302 head is not the final one
  EXPECT_EQ(okHandler->length, 4);
  EXPECT_EQ(okHandler->contentType, "text/plain");
  EXPECT_NE(okHandler->headThread, std::this_thread::get_id());
  EXPECT_FALSE(okHandler->dataBeforeHead);
  EXPECT_EQ(Body(ok), "fine");

  // A refused head: nothing of the error page reaches the handler, and the code reads 0.
  auto refused = HttpRequest::Get(Fault("/status?code=404&body=error%20page"));
  auto refusedHandler = std::make_shared<HeadCheckingHandler>();
  refused->SetDownloadHandler(refusedHandler);
  ASSERT_TRUE(SendAndWait(refused));
  EXPECT_EQ(refused->GetResult(), RequestResult::DataProcessingError);
  EXPECT_EQ(refused->GetError(), "not a 200: 404");
  // The handler saw 404, but the caller reads 0: once a handler refuses the answer, its status is
  // no longer reported, and the error text is where the number remains.
  EXPECT_EQ(refused->ResponseCode(), 0);
  EXPECT_EQ(refusedHandler->status, 404);
  EXPECT_TRUE(refusedHandler->Data().empty());

  // An answer without a body still passes through the hook before the end.
  auto head = HttpRequest::Head(Fault("/status?code=200&body=abc"));
  auto headHandler = std::make_shared<HeadCheckingHandler>();
  head->SetDownloadHandler(headHandler);
  ASSERT_TRUE(SendAndWait(head));
  EXPECT_EQ(head->GetResult(), RequestResult::Success) << head->GetError();
  EXPECT_EQ(headHandler->status, 200);
}

// Undoes percent escapes to check a round trip. A "+" is copied as it is, so a space sent as "+"
// would not come back as a space.
std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Needs two characters after the sign: "%41" has size 3 and passes at index 0, while a cut-off
    // "%4" is copied unchanged. The loop adds one more step to the two below, which moves past the
    // whole escape.
    if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

TEST_F(HttpClientTest, FormPostEscapesEveryByteButTheUnreservedOnes) {
  EXPECT_EQ(engine::FormEscape("a b+c&d%e=f~g-h.i_j"), "a%20b%2Bc%26d%25e%3Df~g-h.i_j");
  // The explicit length of 3 keeps the leading zero byte, at which a plain C string would end. The
  // 0xFF byte shows that values above 127 become two hex digits without sign extension.
  EXPECT_EQ(engine::FormEscape(std::string("\0\xff/", 3)), "%00%FF%2F");

  std::string text;
  // Covers every byte value once; the tail then repeats characters with a meaning in forms and
  // ends in two spaces.
  for (int i = 0; i < 256; ++i) text.push_back(static_cast<char>(i));
  text += "+&%=?#  ";
  auto r = HttpRequest::PostForm(Fault("/echo"), text);
  r->SetTimeout(30.0);
  ASSERT_TRUE(SendAndWait(r));
  ASSERT_EQ(r->GetResult(), RequestResult::Success) << r->GetError();
  auto echo = nlohmann::json::parse(Body(r));
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["headers"]["content-type"], "application/x-www-form-urlencoded");
  const std::string sent = echo["body"];
  // The sent text may consist of unreserved characters and "%" alone, so any byte passed through
  // raw is found here, even if the server would have read it correctly.
  EXPECT_EQ(sent.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
            std::string::npos);
  EXPECT_EQ(PercentDecode(sent), text);
}

// A main thread that does not pump while a big body streams in: the transfer pauses once a few
// MiB wait for it, instead of queueing the whole body, and goes on once the pumping resumes.
TEST_F(HttpClientTest, AStreamWaitsForASlowMainThreadInsteadOfQueueingTheBody) {
  constexpr size_t kBody = size_t{32} << 20;
  nginx_->WriteFile("big/stream.bin", Pattern(kBody));
  auto r = std::make_shared<HttpRequest>(nginx_->BaseUrl() + "/big/stream.bin");
  auto stream = std::make_shared<RecordingStream>();
  r->SetDownloadHandler(stream);
  auto op = r->Send();
  ASSERT_TRUE(test_support::PollUntil([&] { return r->DownloadedBytes() >= (size_t{4} << 20); }, [] {}, 10s, 1ms));
  // Not a wait for time to pass: however long this looks, the body must not all arrive.
  EXPECT_FALSE(test_support::PollUntil([&] { return r->DownloadedBytes() >= kBody; }, [] {}, 300ms, 1ms));
  // The transfer was let through to 4 MiB and must have paused by 5 MiB, far below the 32 MiB of
  // the whole body.
  EXPECT_LE(r->DownloadedBytes(), size_t{5} << 20);
  EXPECT_TRUE(stream->body.empty());
  ASSERT_TRUE(PumpUntil([&] { return op->IsDone(); }, 30s));
  EXPECT_EQ(r->GetResult(), RequestResult::Success) << r->GetError();
  ASSERT_EQ(stream->body.size(), kBody);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two 32 MiB strings, as EXPECT_EQ
  // would try to do.
  EXPECT_TRUE(stream->body == Pattern(kBody));
  EXPECT_EQ(stream->events.back(), "complete");
}

TEST_F(HttpClientTest, MainThreadCanSleepUntilEventsArrive) {
  // With nothing in flight the wait runs out and returns false. This relies on the previous test
  // having been drained.
  EXPECT_FALSE(HttpClient::WaitForEvents(0.01));
  auto r = HttpRequest::Get(Fault("/status?code=200&body=ok"));
  auto op = r->Send();
  ASSERT_TRUE(test_support::PollUntil([&] { return HttpClient::WaitForEvents(1.0); }, [] {}, 10s));
  // Waking up does not deliver anything: WaitForEvents reports that events are there, and the pump
  // is still needed to complete the operation.
  ASSERT_TRUE(PumpUntil([&] { return op->IsDone(); }));
  EXPECT_EQ(Body(r), "ok");
}

}  // namespace
