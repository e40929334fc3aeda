// The engine HTTP client alone beside plain libcurl loops against the same nginx, one request at
// a time and 32 in flight, without any cache layer on top. Compare within one run, wall time
// and process CPU time per request (both threads of the client, the benchmark's own main thread
// included): BM_ClientGet/1 against BM_CurlEasyGet, BM_ClientGet/32 against BM_CurlMultiGet/32.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "curl_baselines.h"
#include "engine/core/log.h"
#include "engine/http/http_client.h"
#include "engine/http/http_request.h"
#include "figures.h"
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
    while (!op->IsDone()) {
      if (HttpClient::PumpMainThread() == 0) HttpClient::WaitForEvents(1.0);
    }
    etag = probe->GetResponseHeader("ETag").value_or("");
  }
};

std::unique_ptr<World> gWorld;

World& W() {
  if (!gWorld) gWorld = std::make_unique<World>();
  return *gWorld;
}

void BM_CurlEasyGet(benchmark::State& state) { bench_http::CurlEasyLoop(state, W().small, "", 200); }
void BM_CurlEasyRevalidate(benchmark::State& state) {
  bench_http::CurlEasyLoop(state, W().small, "If-None-Match: " + W().etag, 304);
}
void BM_CurlMultiGet(benchmark::State& state) { bench_http::CurlMultiLoop(state, W().small, "", 200); }
void BM_CurlMultiRevalidate(benchmark::State& state) {
  bench_http::CurlMultiLoop(state, W().small, "If-None-Match: " + W().etag, 304);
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
  // Drained (untimed) by waiting, not spinning, so the next benchmark starts on a quiet client.
  while (HttpClient::Shared().InFlight() > 0) {
    if (HttpClient::PumpMainThread() == 0) HttpClient::WaitForEvents(1.0);
  }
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
  while (HttpClient::Shared().InFlight() > 0) {
    if (HttpClient::PumpMainThread() == 0) HttpClient::WaitForEvents(1.0);
  }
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
BENCHMARK(BM_CurlMultiRevalidate)->Arg(32)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ClientRevalidate)->Arg(32)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_IdleClient)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PumpWithRequestsInFlight)->Arg(0)->Arg(100)->MeasureProcessCPUTime()->UseRealTime()->MinTime(1.0);

}  // namespace

// The peers stop before the process ends: no server outlives the run.
int main(int argc, char** argv) {
  const int code = bench::RunWithFigures(
      argc, argv,
      {
          {"HTTP GET one at a time, wall", "BM_ClientGet/1", "BM_CurlEasyGet", 1.05},
          {"HTTP GET one at a time, CPU", "cpu:BM_ClientGet/1", "cpu:BM_CurlEasyGet", 1.2},
          {"HTTP revalidation one at a time, wall", "BM_ClientRevalidate/1", "BM_CurlEasyRevalidate", 1.05},
          {"HTTP revalidation one at a time, CPU", "cpu:BM_ClientRevalidate/1", "cpu:BM_CurlEasyRevalidate", 1.2},
          {"HTTP GET 32 in flight, wall", "BM_ClientGet/32", "BM_CurlMultiGet/32", 1.0},
          {"HTTP GET 32 in flight, CPU", "cpu:BM_ClientGet/32", "cpu:BM_CurlMultiGet/32", 1.2},
          {"HTTP revalidation 32 in flight, wall", "BM_ClientRevalidate/32", "BM_CurlMultiRevalidate/32", 1.0},
          {"HTTP revalidation 32 in flight, CPU", "cpu:BM_ClientRevalidate/32", "cpu:BM_CurlMultiRevalidate/32", 1.2},
          {"HTTP client idle, CPU over wall", "cpu:BM_IdleClient", "BM_IdleClient", 0.01},
      });
  gWorld.reset();
  return code;
}
