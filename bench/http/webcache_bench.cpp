// Fetch throughput of the cached routines beside a plain libcurl easy loop against the same
// nginx, and the main thread's cost per frame with many requests in flight. Compare the
// routines' items/s with the curl baselines of the same run.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../engine/http/curl_baselines.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/http/http_client.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "figures.h"
#include "http/cacheable_download_handler.h"
#include "http/icacheable_download_handler.h"
#include "http/web_request_caching_extensions.h"
#include "process.h"
#include "support/peer.h"
#include "util/dummy_component.h"

namespace {

using Vesperin::CacheOption;
using Ext = Vesperin::WebRequestCachingExtensions;

struct World {
  test_support::NginxPeer nginx;
  test_support::FaultServer fault;
  test_support::TempDir dirs{"vesperin-webcache-bench-"};
  std::unique_ptr<engine::Engine> engine;
  std::string small;
  std::string etag;

  World() {
    engine::Log::SetStderrEnabled(false);
    nginx.WriteFile("small.bin", std::string(1024, 'x'));
    small = nginx.BaseUrl() + "/small.bin";
    engine::Application::SetTemporaryCachePath(dirs.Path().string());
    engine = std::make_unique<engine::Engine>();
    engine->SetUncapped(true);
    Vesperin::ICacheableDownloadHandler::initVars();
    Vesperin::EnsureHttpPump();
    auto probe = engine::HttpRequest::Head(small);
    auto op = probe->Send();
    while (!op->IsDone()) {
      if (engine::HttpClient::PumpMainThread() == 0) engine::HttpClient::WaitForEvents(1.0);
    }
    etag = probe->GetResponseHeader("ETag").value_or("");
  }
};

std::unique_ptr<World> gWorld;

World& W() {
  if (!gWorld) gWorld = std::make_unique<World>();
  return *gWorld;
}

void BM_CurlEasyRevalidate(benchmark::State& state) {
  bench_http::CurlEasyLoop(state, W().small, "If-None-Match: " + W().etag, 304);
}
void BM_CurlEasyGet200(benchmark::State& state) { bench_http::CurlEasyLoop(state, W().small, "", 200); }
void BM_CurlMultiRevalidate(benchmark::State& state) {
  bench_http::CurlMultiLoop(state, W().small, "If-None-Match: " + W().etag, 304);
}
void BM_CurlMultiGet200(benchmark::State& state) { bench_http::CurlMultiLoop(state, W().small, "", 200); }

// Steps the frame loop until `done`; between frames that brought nothing the main thread sleeps
// until the network thread hands something over, as a vsync-paced game would instead of spinning,
// so process CPU counts only the work. Two frames first: a routine resumes in the frame after its
// request completed.
template <class Done>
void StepUntil(World& w, Done done) {
  while (!done()) {
    w.engine->Step();
    if (done()) return;
    w.engine->Step();
    if (!done()) engine::HttpClient::WaitForEvents(0.05);
  }
}

// Keeps `inFlight` GetBytes routines running; each iteration waits for one to finish and starts
// its replacement.
void RoutineLoop(benchmark::State& state, CacheOption option, int32_t expected) {
  World& w = W();
  const int inFlight = static_cast<int>(state.range(0));
  int64_t finished = 0;
  int64_t bad = 0;
  auto start = [&] {
    Ext::Run(Vesperin::CacheableDownloadHandler::GetBytes(
                 w.small, option,
                 [&](int32_t code, const Vesperin::ResponseHeaders*, std::optional<engine::Bytes> body) {
                   ++finished;
                   if (code != expected || !body || body->size() != 1024) ++bad;
                 }),
             Ext::SharedHost());
  };
  // Prime the cache (and the connection pool) outside the timing.
  start();
  StepUntil(w, [&] { return finished >= 1; });
  finished = 0;
  bad = 0;
  for (int i = 0; i < inFlight; ++i) start();
  int64_t seen = 0;
  for (auto _ : state) {
    StepUntil(w, [&] { return finished != seen; });
    ++seen;
    start();
  }
  StepUntil(w, [&] { return finished >= seen + inFlight; });  // drain (untimed), so the next run starts clean
  if (bad) state.SkipWithError("unexpected result");
  state.SetItemsProcessed(state.iterations());
}

// The engine client alone, one request at a time, pumped directly: tells the client's share of
// the routines' cost apart from the routines' own.
void BM_EngineClientGet200(benchmark::State& state) {
  World& w = W();
  for (auto _ : state) {
    auto request = engine::HttpRequest::Get(w.small);
    auto op = request->Send();
    while (!op->IsDone()) {
      if (engine::HttpClient::PumpMainThread() == 0) engine::HttpClient::WaitForEvents(1.0);
    }
    if (request->ResponseCode() != 200) state.SkipWithError("unexpected status");
  }
  state.SetItemsProcessed(state.iterations());
}

// The same, with the certificate hook the routines attach and the frame loop doing the pumping.
void BM_EngineClientHookedStepGet200(benchmark::State& state) {
  World& w = W();
  for (auto _ : state) {
    auto request = engine::HttpRequest::Get(w.small);
    Ext::SkipSSLVerify(request);
    auto op = request->Send();
    StepUntil(w, [&] { return op->IsDone(); });
    if (request->ResponseCode() != 200) state.SkipWithError("unexpected status");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GetBytesRevalidate(benchmark::State& state) { RoutineLoop(state, CacheOption::kCacheTemporary, 304); }
void BM_GetBytesGet200(benchmark::State& state) { RoutineLoop(state, CacheOption::kNotCache, 200); }

// One frame's main-thread cost with `range(0)` cached fetches streaming slowly (a few bytes
// every 20 ms each).
void BM_FrameWithRequestsInFlight(benchmark::State& state) {
  World& w = W();
  const int n = static_cast<int>(state.range(0));
  int done = 0;
  auto* host = engine::SceneObject::Create("bench-host");
  auto* behaviour = host->AddComponent<Vesperin::DummyComponent>();
  // Requests of our own, so they can be aborted after the run: a stopped routine leaves its
  // request running, and 100 trickles would slow every later benchmark.
  std::vector<std::shared_ptr<engine::HttpRequest>> requests;
  for (int i = 0; i < n; ++i) {
    const std::string url = w.fault.HttpUrl() + "/trickle?i=" + std::to_string(i);
    requests.push_back(engine::HttpRequest::Get(url));
    Ext::Run(
        Vesperin::CacheableDownloadHandler::GetBytes(
            url, CacheOption::kCacheTemporary,
            [&](int32_t, const Vesperin::ResponseHeaders*, std::optional<engine::Bytes>) { ++done; }, requests.back()),
        behaviour);
  }
  for (auto _ : state) w.engine->Step();
  engine::DestroyImmediate(host);  // stops the routines
  for (auto& r : requests) r->Abort();
  StepUntil(w, [] { return engine::HttpClient::Shared().InFlight() == 0; });
  if (done) state.SkipWithError("a trickle ended during the run");
}

// Peak resident memory while one 100 MiB body comes through GetBytes and is handed to the
// callback (the cache stores it from the file it was written to as it arrived), over the body's
// size. The peak is reset first (/proc/self/clear_refs), so only this fetch counts.
void PeakMemory(benchmark::State& state, CacheOption option) {
  World& w = W();
  constexpr size_t kBody = size_t{100} << 20;
  static const bool written = [&] {
    w.nginx.WriteFile("big.bin", std::string(kBody, 'b'));
    return true;
  }();
  (void)written;
  const std::string url = w.nginx.BaseUrl() + "/big.bin";
  double ratio = 0;
  for (auto _ : state) {
    Vesperin::ICacheableDownloadHandler::RemoveCache(url, CacheOption::kCacheTemporary);
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t before = int64_t{bench::StatusKiB("VmRSS:")} * 1024;
    std::optional<engine::Bytes> body;
    bool done = false;
    Ext::Run(Vesperin::CacheableDownloadHandler::GetBytes(
                 url, option,
                 [&](int32_t, const Vesperin::ResponseHeaders*, std::optional<engine::Bytes> b) {
                   body = std::move(b);
                   done = true;
                 }),
             Ext::SharedHost());
    StepUntil(w, [&] { return done; });
    const int64_t peak = int64_t{bench::StatusKiB("VmHWM:")} * 1024;
    if (!body || body->size() != kBody) state.SkipWithError("no body");
    ratio = static_cast<double>(peak - before) / static_cast<double>(kBody);
  }
  state.counters["peak_over_body"] = ratio;
  state.counters["one"] = 1.0;
}

void BM_GetBytesPeakMemoryCached(benchmark::State& state) { PeakMemory(state, CacheOption::kCacheTemporary); }
void BM_GetBytesPeakMemoryUncached(benchmark::State& state) { PeakMemory(state, CacheOption::kNotCache); }

BENCHMARK(BM_CurlEasyRevalidate)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_CurlMultiRevalidate)->Arg(32)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_GetBytesRevalidate)->Arg(1)->Arg(32)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_CurlEasyGet200)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_CurlMultiGet200)->Arg(32)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_EngineClientGet200)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_EngineClientHookedStepGet200)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_GetBytesGet200)->Arg(1)->Arg(32)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_GetBytesPeakMemoryCached)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetBytesPeakMemoryUncached)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWithRequestsInFlight)->Arg(0)->Arg(100)->MeasureProcessCPUTime()->UseRealTime()->MinTime(1.0);

}  // namespace

// The peers stop before the process ends: no server outlives the run.
int main(int argc, char** argv) {
  const int code = bench::RunWithFigures(
      argc, argv,
      {
          {"GetBytes revalidation one at a time, wall", "BM_GetBytesRevalidate/1", "BM_CurlEasyRevalidate", 1.05},
          {"GetBytes revalidation one at a time, CPU", "cpu:BM_GetBytesRevalidate/1", "cpu:BM_CurlEasyRevalidate", 1.2},
          {"GetBytes revalidation 32 in flight, wall", "BM_GetBytesRevalidate/32", "BM_CurlMultiRevalidate/32", 1.0},
          {"GetBytes revalidation 32 in flight, CPU", "cpu:BM_GetBytesRevalidate/32", "cpu:BM_CurlMultiRevalidate/32",
           1.2},
          {"GetBytes 200 one at a time, wall", "BM_GetBytesGet200/1", "BM_CurlEasyGet200", 1.05},
          {"GetBytes 200 one at a time, CPU", "cpu:BM_GetBytesGet200/1", "cpu:BM_CurlEasyGet200", 1.2},
          {"GetBytes 200 32 in flight, wall", "BM_GetBytesGet200/32", "BM_CurlMultiGet200/32", 1.0},
          {"GetBytes 200 32 in flight, CPU", "cpu:BM_GetBytesGet200/32", "cpu:BM_CurlMultiGet200/32", 1.2},
          {"GetBytes 100 MiB cached, peak memory over body", "BM_GetBytesPeakMemoryCached:peak_over_body",
           "BM_GetBytesPeakMemoryCached:one", 1.3},
          {"GetBytes 100 MiB uncached, peak memory over body", "BM_GetBytesPeakMemoryUncached:peak_over_body",
           "BM_GetBytesPeakMemoryUncached:one", 1.3},
      });
  gWorld.reset();
  return code;
}
