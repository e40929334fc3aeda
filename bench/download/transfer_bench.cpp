// One large file from nginx on loopback through HTTPJob (8 workers) and the object cache's
// Downloader (8 requests) with the frame loop paced at 60 fps, beside aria2c -x8 -s8 and a
// single-stream curl of the same file in the same run (run as programs, as a user would). For
// each: wall time, throughput and process CPU time (the client's own process; nginx excluded for
// all alike). For the two host clients also the main thread's CPU per frame while the transfer
// runs (its mean and its worst frame, and apart from them the frame that publishes the file and
// calls back), against the 16.7 ms a 60 fps frame has, and (in child processes) the peak resident
// memory of a whole process fetching 1 GiB against the same for 256 MiB.
//
// The files are generated into a temporary folder when the benchmark starts and removed with it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child.h"
#include "download/downloader.h"
#include "download/http_job.h"
#include "engine/core/log.h"
#include "engine/http/http_client.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "figures.h"
#include "http/cacheable_download_handler.h"
#include "http/icacheable_download_handler.h"
#include "process.h"
#include "sched/main_thread.h"
#include "support/peer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kBig = uint64_t{1} << 30;
constexpr uint64_t kSmall = uint64_t{256} << 20;
constexpr int kStreams = 8;
constexpr int kFps = 60;
constexpr size_t kChunk = size_t{1} << 20;

std::string gSelf;

// The byte pattern of every file: a word per 8 bytes derived from its offset, so a misplaced or
// missing range never compares equal.
void Fill(uint64_t offset, std::vector<uint8_t>& chunk) {
  for (size_t i = 0; i < chunk.size(); i += 8) {
    uint64_t w = (offset + i) * 0x9E3779B97F4A7C15ULL;
    w ^= w >> 29;
    std::memcpy(chunk.data() + i, &w, 8);
  }
}

void Generate(const fs::path& path, uint64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint8_t> chunk(kChunk);
  for (uint64_t at = 0; at < size; at += kChunk) {
    Fill(at, chunk);
    out.write(reinterpret_cast<const char*>(chunk.data()),
              static_cast<std::streamsize>(std::min<uint64_t>(kChunk, size - at)));
  }
}

// True when `path` holds exactly the pattern of `size` bytes.
bool Intact(const fs::path& path, uint64_t size) {
  std::error_code ec;
  if (fs::file_size(path, ec) != size || ec) return false;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> want(kChunk), got(kChunk);
  for (uint64_t at = 0; at < size; at += kChunk) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, size - at));
    Fill(at, want);
    if (!in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(n))) return false;
    if (std::memcmp(want.data(), got.data(), n) != 0) return false;
  }
  return true;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The host's side: an engine paced at 60 fps with the cache folders in `dir`.
struct Host {
  std::unique_ptr<engine::Engine> engine;

  explicit Host(const fs::path& dir) {
    engine::Log::SetStderrEnabled(false);
    engine::Application::SetTemporaryCachePath((dir / "cache").string());
    engine::Application::SetPersistentDataPath((dir / "data").string());
    engine::Application::SetTargetFrameRate(kFps);
    engine = std::make_unique<engine::Engine>();
    Vesperin::ICacheableDownloadHandler::initVars();
    Vesperin::MainThread::initMainThread(false);
    Vesperin::EnsureHttpPump();
  }
};

struct Run {
  int32_t code = -1;
  double wall = 0;
  double cpu = 0;
  int64_t frames = 0;
  double mainCpu = 0;     // main thread's CPU over the frames before the finishing one
  double worstFrame = 0;  // the most CPU one of those frames took
  double lastFrame = 0;   // the finishing frame's CPU (publication, handlers)
  double received = 0;    // seconds until the last body byte had arrived
};

enum class Client { Job, Downloader };

// Fetches `url` into `target` through one of the host clients, stepping frames until it is done.
Run Fetch(Host& host, Client client, const std::string& url, const std::string& target) {
  Run run;
  bool done = false;
  std::shared_ptr<Vesperin::HTTPJob> job;
  std::shared_ptr<iWebCache::Downloader> downloader;
  const double cpu0 = bench::CpuSeconds();
  const double wall0 = Now();
  if (client == Client::Job) {
    job = std::make_shared<Vesperin::HTTPJob>();
    job->OnFinished = [&](int32_t code) {
      run.code = code;
      done = true;
    };
    job->DownloadSaveTo(url, target, kStreams);
  } else {
    downloader = iWebCache::Downloader::Download(url, target, kStreams, std::nullopt);
    downloader->OnComplete([&](int32_t code, std::shared_ptr<iWebCache::Object>) {
      run.code = code;
      done = true;
    });
  }
  while (!done) {
    const double frame0 = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    host.engine->Step();
    const double spent = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - frame0;
    if (done) {
      run.lastFrame = spent;
      break;
    }
    run.mainCpu += spent;
    run.worstFrame = std::max(run.worstFrame, spent);
    ++run.frames;
    const uint64_t total = job ? job->TotalBytes() : downloader->TotalBytes();
    const uint64_t got = job ? job->DownloadBytes() : downloader->DownloadedBytes();
    if (run.received == 0 && total > 0 && got >= total) run.received = Now() - wall0;
    if (Now() - wall0 > 600) break;  // bounded: a stuck transfer ends the run as a failure
  }
  run.wall = Now() - wall0;
  run.cpu = bench::CpuSeconds() - cpu0;
  // Let the job's hidden objects go before the next run.
  for (int i = 0; i < 3; ++i) host.engine->Step();
  return run;
}

struct World {
  test_support::NginxPeer nginx;
  test_support::TempDir dir{"vesperin-transfer-bench-"};
  std::unique_ptr<Host> host;
  std::string bigUrl;
  std::string smallUrl;

  World() {
    Generate(nginx.Root() / "big.bin", kBig);
    Generate(nginx.Root() / "small.bin", kSmall);
    bigUrl = nginx.BaseUrl() + "/big.bin";
    smallUrl = nginx.BaseUrl() + "/small.bin";
    fs::create_directories(dir.Path() / "out");
  }
  fs::path Out() const { return dir.Path() / "out" / "big.bin"; }
  Host& H() {
    if (!host) host = std::make_unique<Host>(dir.Path());
    return *host;
  }
};

std::unique_ptr<World> gWorld;

World& W() {
  if (!gWorld) gWorld = std::make_unique<World>();
  return *gWorld;
}

void Report(benchmark::State& state, double wall, double cpu) {
  state.SetIterationTime(wall);
  state.counters["wall_s"] = wall;
  state.counters["cpu_s"] = cpu;
  state.counters["MiB_per_s"] = static_cast<double>(kBig) / double(1 << 20) / wall;
}

void HostClient(benchmark::State& state, Client client) {
  World& w = W();
  Run run;
  for (auto _ : state) {
    run = Fetch(w.H(), client, w.bigUrl, w.Out().string());
    state.PauseTiming();
    const bool ok = run.code == 200 && Intact(w.Out(), kBig);
    fs::remove(w.Out());
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError(("download failed, code " + std::to_string(run.code)).c_str());
      return;
    }
    Report(state, run.wall, run.cpu);
  }
  state.counters["received_s"] = run.received;
  state.counters["frames"] = static_cast<double>(run.frames);
  state.counters["main_us_per_frame"] = run.frames ? run.mainCpu * 1e6 / static_cast<double>(run.frames) : 0;
  state.counters["worst_frame_us"] = run.worstFrame * 1e6;
  state.counters["last_frame_us"] = run.lastFrame * 1e6;
  state.counters["frame_us"] = 1e6 / kFps;
}

void BM_HTTPJob(benchmark::State& state) { HostClient(state, Client::Job); }
void BM_Downloader(benchmark::State& state) { HostClient(state, Client::Downloader); }

void Program(benchmark::State& state, const std::vector<std::string>& argv) {
  World& w = W();
  for (auto _ : state) {
    const double wall0 = Now();
    const bench::ChildResult r = bench::RunChild(argv);
    const double wall = Now() - wall0;
    state.PauseTiming();
    const bool ok = r.status == 0 && Intact(w.Out(), kBig);
    fs::remove(w.Out());
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError((argv[0] + " failed").c_str());
      return;
    }
    Report(state, wall, r.cpuSeconds);
  }
}

void BM_Aria2c(benchmark::State& state) {
  World& w = W();
  Program(state, {"aria2c", "-x8", "-s8", "-q", "--allow-overwrite=true", "--auto-file-renaming=false", "-d",
                  w.Out().parent_path().string(), "-o", w.Out().filename().string(), w.bigUrl});
}

void BM_CurlSingleStream(benchmark::State& state) {
  World& w = W();
  Program(state, {"curl", "-s", "-f", "-o", w.Out().string(), w.bigUrl});
}

// Peak resident memory of a whole process (a child of this one) fetching the file of `size`.
void PeakRss(benchmark::State& state, const char* client, uint64_t size) {
  World& w = W();
  const std::string url = size == kBig ? w.bigUrl : w.smallUrl;
  double kib = 0;
  for (auto _ : state) {
    test_support::TempDir scratch("vesperin-transfer-child-");
    const bench::ChildResult r = bench::RunChild({gSelf, "--rss-child", client, url, scratch.Path().string()});
    if (r.status != 0) {
      state.SkipWithError("the child failed");
      return;
    }
    kib = std::max(kib, std::atof(r.out.c_str()));
  }
  state.counters["peak_rss_kib"] = kib;
}

void BM_PeakRss_HTTPJob_1GiB(benchmark::State& s) { PeakRss(s, "job", kBig); }
void BM_PeakRss_HTTPJob_256MiB(benchmark::State& s) { PeakRss(s, "job", kSmall); }
void BM_PeakRss_Downloader_1GiB(benchmark::State& s) { PeakRss(s, "downloader", kBig); }
void BM_PeakRss_Downloader_256MiB(benchmark::State& s) { PeakRss(s, "downloader", kSmall); }

// The child of PeakRss: one fetch, then the process's high-water mark in KiB on stdout (a
// spawned child's rusage would also count the parent's pages it ran on before exec).
int RssChild(const std::string& client, const std::string& url, const fs::path& dir) {
  Host host(dir);
  const Run run = Fetch(host, client == "job" ? Client::Job : Client::Downloader, url, (dir / "out.bin").string());
  if (run.code != 200) return 1;
  std::printf("%ld\n", bench::StatusKiB("VmHWM:"));
  return 0;
}

BENCHMARK(BM_HTTPJob)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Downloader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Aria2c)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlSingleStream)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakRss_HTTPJob_256MiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakRss_HTTPJob_1GiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakRss_Downloader_256MiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakRss_Downloader_1GiB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--rss-child") return RssChild(argv[2], argv[3], argv[4]);
  gSelf = fs::canonical("/proc/self/exe").string();
  const int code = bench::RunWithFigures(
      argc, argv,
      {
          {"1 GiB through HTTPJob (8 workers, 60 fps) vs aria2c -x8 -s8, wall", "BM_HTTPJob:wall_s", "BM_Aria2c:wall_s",
           1.0},
          {"1 GiB through HTTPJob vs aria2c -x8 -s8, CPU", "BM_HTTPJob:cpu_s", "BM_Aria2c:cpu_s", 0},
          {"1 GiB through Downloader (8 requests, 60 fps) vs aria2c -x8 -s8, wall", "BM_Downloader:wall_s",
           "BM_Aria2c:wall_s", 1.0},
          {"1 GiB through Downloader, its last byte received, vs aria2c -x8 -s8 done", "BM_Downloader:received_s",
           "BM_Aria2c:wall_s", 0},
          {"1 GiB through Downloader vs aria2c -x8 -s8, CPU", "BM_Downloader:cpu_s", "BM_Aria2c:cpu_s", 0},
          {"1 GiB through HTTPJob vs single-stream curl, wall", "BM_HTTPJob:wall_s", "BM_CurlSingleStream:wall_s", 0},
          {"1 GiB through HTTPJob vs single-stream curl, CPU", "BM_HTTPJob:cpu_s", "BM_CurlSingleStream:cpu_s", 0},
          {"1 GiB through Downloader vs single-stream curl, wall", "BM_Downloader:wall_s", "BM_CurlSingleStream:wall_s",
           0},
          {"1 GiB through Downloader vs single-stream curl, CPU", "BM_Downloader:cpu_s", "BM_CurlSingleStream:cpu_s",
           0},
          {"aria2c -x8 -s8 vs single-stream curl, wall", "BM_Aria2c:wall_s", "BM_CurlSingleStream:wall_s", 0},
          {"main thread per 60 fps frame, HTTPJob 8 workers", "BM_HTTPJob:main_us_per_frame", "BM_HTTPJob:frame_us",
           0.02},
          {"main thread per 60 fps frame, Downloader 8 requests", "BM_Downloader:main_us_per_frame",
           "BM_Downloader:frame_us", 0.02},
          {"worst frame's main thread, HTTPJob", "BM_HTTPJob:worst_frame_us", "BM_HTTPJob:frame_us", 0},
          {"worst frame's main thread, Downloader", "BM_Downloader:worst_frame_us", "BM_Downloader:frame_us", 0},
          {"finishing frame's main thread, HTTPJob", "BM_HTTPJob:last_frame_us", "BM_HTTPJob:frame_us", 0},
          {"finishing frame's main thread, Downloader", "BM_Downloader:last_frame_us", "BM_Downloader:frame_us", 0},
          {"peak RSS of a process: HTTPJob 1 GiB vs 256 MiB", "BM_PeakRss_HTTPJob_1GiB:peak_rss_kib",
           "BM_PeakRss_HTTPJob_256MiB:peak_rss_kib", 1.1},
          {"peak RSS of a process: Downloader 1 GiB vs 256 MiB", "BM_PeakRss_Downloader_1GiB:peak_rss_kib",
           "BM_PeakRss_Downloader_256MiB:peak_rss_kib", 1.1},
      });
  gWorld.reset();
  return code;
}
