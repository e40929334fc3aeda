// The engine HTTP client alone beside plain libcurl loops against the same nginx, one request at
// a time and 32 in flight, without any cache layer on top. Compare within one run, wall time
// and process CPU time per request (both threads of the client, the benchmark's own main thread
// included): BM_ClientGet/1 against BM_CurlEasyGet, BM_ClientGet/32 against BM_CurlMultiGet/32.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/http/http_client.h"
#include "engine/http/http_request.h"
#include "support/peer.h"

namespace {

using engine::HttpClient;
using engine::HttpRequest;

struct World {
  test_support::NginxPeer nginx;
  test_support::FaultServer fault;
  std::string small;
  std::string etag;

  World() {
    engine::Log::SetStderrEnabled(false);
    nginx.WriteFile("small.bin", std::string(1024, 'x'));
    small = nginx.BaseUrl() + "/small.bin";
    auto probe = HttpRequest::Head(small);
    auto op = probe->Send();
    while (!op->IsDone()) HttpClient::PumpMainThread();
    etag = probe->GetResponseHeader("ETag").value_or("");
  }
};

std::unique_ptr<World> gWorld;

World& W() {
  if (!gWorld) gWorld = std::make_unique<World>();
  return *gWorld;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// The baseline: one easy handle, kept-alive connection, one request at a time.
void CurlEasy(benchmark::State& state, bool revalidate) {
  World& w = W();
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, w.small.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
  curl_slist* headers = nullptr;
  if (revalidate) {
    headers = curl_slist_append(headers, ("If-None-Match: " + w.etag).c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  }
  const long expected = revalidate ? 304 : 200;
  curl_easy_perform(easy);
  for (auto _ : state) {
    long code = 0;
    if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("curl failed");
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (code != expected) state.SkipWithError("unexpected status");
  }
  state.SetItemsProcessed(state.iterations());
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
}

void BM_CurlEasyGet(benchmark::State& state) { CurlEasy(state, false); }
void BM_CurlEasyRevalidate(benchmark::State& state) { CurlEasy(state, true); }

// The other baseline for many in flight: `range(0)` easy handles on one multi handle, driven
// from this thread; each finished handle is re-added at once.
void BM_CurlMultiGet(benchmark::State& state) {
  World& w = W();
  const int n = static_cast<int>(state.range(0));
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> easies;
  for (int i = 0; i < n; ++i) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, w.small.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
    curl_multi_add_handle(multi, easy);
    easies.push_back(easy);
  }
  int64_t done = 0;
  int64_t bad = 0;
  auto step = [&] {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      long code = 0;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &code);
      if (msg->data.result != CURLE_OK || code != 200) ++bad;
      CURL* easy = msg->easy_handle;
      curl_multi_remove_handle(multi, easy);
      curl_multi_add_handle(multi, easy);
      ++done;
    }
    if (done == 0 || running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  };
  int64_t seen = 0;
  for (auto _ : state) {
    while (done == seen) step();
    ++seen;
  }
  if (bad) state.SkipWithError("unexpected result");
  state.SetItemsProcessed(state.iterations());
  for (CURL* easy : easies) {
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
  }
  curl_multi_cleanup(multi);
}

// Keeps `range(0)` requests of the engine client in flight, pumping the main-thread queue
// directly; each iteration waits for one completion and sends its replacement.
void ClientLoop(benchmark::State& state, bool revalidate) {
  World& w = W();
  const int n = static_cast<int>(state.range(0));
  const long expected = revalidate ? 304 : 200;
  std::vector<std::shared_ptr<HttpRequest>> slots(static_cast<size_t>(n));
  std::vector<std::shared_ptr<engine::AsyncOperation>> ops(static_cast<size_t>(n));
  int64_t bad = 0;
  auto send = [&](size_t i) {
    slots[i] = HttpRequest::Get(w.small);
    if (revalidate) slots[i]->SetRequestHeader("If-None-Match", w.etag);
    ops[i] = slots[i]->Send();
  };
  auto reap = [&] {
    size_t finished = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
      if (!ops[i]->IsDone()) continue;
      if (slots[i]->ResponseCode() != expected) ++bad;
      ++finished;
      send(i);
    }
    return finished;
  };
  for (size_t i = 0; i < slots.size(); ++i) send(i);
  size_t banked = 0;
  for (auto _ : state) {
    while (banked == 0) {
      // The main thread sleeps until the network thread hands something over, as libcurl's
      // own loops sleep in poll: process CPU counts only the work.
      if (HttpClient::PumpMainThread() == 0) HttpClient::WaitForEvents(1.0);
      banked = reap();
    }
    --banked;
  }
  while (HttpClient::Shared().InFlight() > 0) HttpClient::PumpMainThread();
  if (bad) state.SkipWithError("unexpected status");
  state.SetItemsProcessed(state.iterations());
}

void BM_ClientGet(benchmark::State& state) { ClientLoop(state, false); }
void BM_ClientRevalidate(benchmark::State& state) { ClientLoop(state, true); }

// A body that reaches a streaming handler chunk by chunk on the main thread.
class CountingStream : public engine::StreamingHandler {
 public:
  bool ReceiveData(const uint8_t*, size_t length) override {
    bytes += length;
    return true;
  }
  size_t bytes = 0;
};

void BM_ClientStreamingGet(benchmark::State& state) {
  World& w = W();
  for (auto _ : state) {
    auto request = std::make_shared<HttpRequest>(w.small);
    auto handler = std::make_shared<CountingStream>();
    request->SetDownloadHandler(handler);
    auto op = request->Send();
    while (!op->IsDone()) {
      if (HttpClient::PumpMainThread() == 0) HttpClient::WaitForEvents(1.0);
    }
    if (request->ResponseCode() != 200 || handler->bytes != 1024) state.SkipWithError("unexpected body");
  }
  state.SetItemsProcessed(state.iterations());
}

// The main thread's cost of one pump while `range(0)` slow responses trickle in.
void BM_PumpWithRequestsInFlight(benchmark::State& state) {
  World& w = W();
  const int n = static_cast<int>(state.range(0));
  std::vector<std::shared_ptr<HttpRequest>> requests;
  for (int i = 0; i < n; ++i) {
    auto r = std::make_shared<HttpRequest>(w.fault.HttpUrl() + "/trickle?i=" + std::to_string(i));
    r->SetDownloadHandler(std::make_shared<CountingStream>());
    r->Send();
    requests.push_back(std::move(r));
  }
  for (auto _ : state) benchmark::DoNotOptimize(HttpClient::PumpMainThread());
  bool ended = false;
  for (auto& r : requests) {
    ended = ended || r->IsDone();
    r->Abort();
  }
  while (HttpClient::Shared().InFlight() > 0) HttpClient::PumpMainThread();
  if (ended) state.SkipWithError("a trickle ended during the run");
}

// An idle client after a burst of requests: its network thread and timer sleep, so the process
// CPU time over each 200 ms of idle wall time is the figure (zero is the goal).
void BM_IdleClient(benchmark::State& state) {
  World& w = W();
  for (int i = 0; i < 64; ++i) {
    auto r = HttpRequest::Get(w.small);
    auto op = r->Send();
    while (!op->IsDone()) {
      if (HttpClient::PumpMainThread() == 0) HttpClient::WaitForEvents(1.0);
    }
  }
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

BENCHMARK(BM_CurlEasyGet)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ClientGet)->Arg(1)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_CurlEasyRevalidate)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ClientRevalidate)->Arg(1)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ClientStreamingGet)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_CurlMultiGet)->Arg(32)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ClientGet)->Arg(32)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_IdleClient)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PumpWithRequestsInFlight)->Arg(0)->Arg(100)->MeasureProcessCPUTime()->UseRealTime()->MinTime(1.0);

}  // namespace

// The peers stop before the process ends: no server outlives the run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gWorld.reset();
  return 0;
}
