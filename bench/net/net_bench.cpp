// Game-server connections against real peers on 127.0.0.1.
//
// KCP round trip of a 64-byte frame: KCPClient pumped by its owner, beside the Go KCP client in
// the same mode against the same Go peer, and a raw UDP ping-pong (no KCP) as the floor. The
// session settings are the client's (no-delay off, 30 ms interval), so the peer's flush pacing
// dominates every KCP figure; both clients start their round trips on the same period (kPeriod),
// measure them alike, and the ratio says whether our client adds anything to the wait.
//
// TCP frames per second, 64 in flight, 64 B and 4 KiB bodies: TCPClient with every frame handed
// to the main thread through the looper, beside a raw asio client that reads, cuts and writes on
// its own completion thread, against the same Node echo server.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "figures.h"
#include "net/kcp/kcp_client.h"
#include "net/kcp/network_client.h"
#include "net/tcp/tcp_client.h"
#include "peers.h"
#include "process.h"
#include "sched/looper_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 300;
// Both KCP clients start a round trip every kPeriod. A round trip waits for the peer's next flush
// (every 30 ms), so back to back its length depends on how soon a client answers within that
// phase (answering sooner waits longer), not on what the client costs. 37.3 ms steps the start by
// 7.3 ms of phase each time, so 300 round trips (73 and 300 share no factor) meet every tenth of a
// millisecond of the phase once, for both clients alike, wherever the peer's flush clock stands.
// (A whole-millisecond step would leave each run's figure up to a millisecond off, by where within
// a millisecond that clock happened to stand.)
constexpr auto kPeriod = std::chrono::microseconds(37300);

// The percentiles the Go client prints, computed the same way so that equal round trips give
// equal figures: the sample at index q * (n - 1) of the sorted list, in whole microseconds.
void Percentiles(benchmark::State& state, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  if (us.empty()) return;
  auto at = [&](double q) { return std::floor(us[static_cast<std::size_t>(q * static_cast<double>(us.size() - 1))]); };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
}

void BM_KcpClientRoundTrip(benchmark::State& state) {
  net_testing::GoKcpPeer peer;
  KCPClient client;
  std::atomic<int> got{0};
  client.SetOnData([&](const engine::Bytes&) { ++got; });
  client.Connect("127.0.0.1", peer.Port());
  const engine::Bytes frame = NetworkClient::BuildFrame(1, engine::Bytes(64, 7), 0);
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
      const auto due = t0 + i * kPeriod;
      for (auto now = Clock::now(); now < due; now = Clock::now()) {
        client.Pump();
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, std::chrono::milliseconds(1)));
      }
      const int before = got;
      const auto start = Clock::now();
      client.Send(frame);
      // Pumped as tightly as the Go client is: it sees an answer the moment its reader wakes.
      while (got == before) {
        client.Pump();
        std::this_thread::yield();
      }
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  Percentiles(state, us);
}

void BM_GoKcpClientRoundTrip(benchmark::State& state) {
  net_testing::GoKcpPeer peer;
  for (auto _ : state) {
    test_support::Process client({VESPERIN_KCP_PEER, "-mode", "client", "-target",
                                  "127.0.0.1:" + std::to_string(peer.Port()), "-count", std::to_string(kRoundTrips),
                                  "-size", "64", "-period", std::to_string(kPeriod.count()) + "us"});
    auto line = client.ReadLine(std::chrono::seconds(60));
    std::smatch m;
    static const std::regex figures("p50_us ([0-9]+) p99_us ([0-9]+)");
    if (!line || !std::regex_search(*line, m, figures)) {
      state.SkipWithError("the Go client printed no figures");
      return;
    }
    state.counters["p50_us"] = std::stod(m[1].str());
    state.counters["p99_us"] = std::stod(m[2].str());
  }
}

void BM_UdpPingPong(benchmark::State& state) {
  net_testing::GoKcpPeer peer({"-mode", "udp-echo"});
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<std::uint16_t>(peer.Port()));
  ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  char buf[128] = {};
  std::vector<double> us;
  for (auto _ : state) {
    for (int i = 0; i < kRoundTrips; ++i) {
      const auto start = Clock::now();
      ::send(fd, buf, 64 + 4 + 9, 0);
      ::recv(fd, buf, sizeof buf, 0);
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  ::close(fd);
  Percentiles(state, us);
}

constexpr int kInFlight = 64;
constexpr long kFrames = 20000;  // per batch

// The exchange every TCP variant makes, batch by batch: the first kInFlight frames go out at once,
// each echo that comes back sends the next one until kFrames went out, and the batch ends when the
// last echo is back. So each side has at most kInFlight in flight and none left between batches.
struct Batch {
  long sent = 0;
  long received = 0;
  [[nodiscard]] bool Done() const { return received == kFrames; }
  // Counts one more frame to send, while the batch has some left.
  bool Next() {
    if (sent == kFrames) return false;
    ++sent;
    return true;
  }
};

std::vector<std::uint8_t> FrameOf(std::size_t size) {
  std::vector<std::uint8_t> frame(2 + size, 'x');
  frame[0] = std::uint8_t(size);
  frame[1] = std::uint8_t(size >> 8);
  return frame;
}

std::unique_ptr<net_testing::TcpFrameServer> gTcp;
net_testing::TcpFrameServer& Tcp() {
  if (!gTcp) gTcp = std::make_unique<net_testing::TcpFrameServer>();
  return *gTcp;
}

asio::ip::tcp::endpoint TcpPeer() {
  return {asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(Tcp().Port("tcp"))};
}

// Measures the CPU the other threads (the socket's completion thread) spend per batch while the
// calling thread runs the main loop, whose own CPU is the loop's business (it spins uncapped).
class OffMainCpu {
 public:
  OffMainCpu()
      : process_(bench::CpuSeconds(CLOCK_PROCESS_CPUTIME_ID)), main_(bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID)) {}
  void Report(benchmark::State& state) const {
    const double process = bench::CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process_;
    const double main = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main_;
    state.counters["off_main_cpu_ms"] = (process - main) * 1e3 / static_cast<double>(state.iterations());
  }

 private:
  double process_;
  double main_;
};

// One frame of a host loop with no frame cap: it sleeps until work is queued for the main
// thread (at most 1 ms after the frame began), as the host's own loop does.
void Step(engine::Engine& eng) {
  eng.Step();
  eng.WaitForWork(0.001);
}

// TCPClient: every echo reaches OnData on the main thread (through the looper), which answers it.
void BM_TcpClientFrames(benchmark::State& state) {
  engine::Log::SetStderrEnabled(false);
  engine::Log::SetMainThread();
  auto eng = std::make_unique<engine::Engine>();
  eng->SetUncapped(true);
  auto* looper = engine::SceneObject::Create("GameApp")->AddComponent<Vesperin::LooperManager>();
  TCPClient client{engine::Handle<Vesperin::LooperManager>(looper)};
  const engine::Bytes body(static_cast<std::size_t>(state.range(0)), 'x');
  bool open = false;
  Batch batch;
  client.SetOnOpen([&] { open = true; });
  client.SetOnData([&](const engine::Bytes&) {
    ++batch.received;
    if (batch.Next()) client.WriteMessage(body);
  });
  client.Connect("127.0.0.1", Tcp().Port("tcp"));
  while (!open) eng->Step();
  OffMainCpu cpu;
  for (auto _ : state) {
    batch = {};
    for (int i = 0; i < kInFlight && batch.Next(); ++i) client.WriteMessage(body);
    while (!batch.Done()) Step(*eng);
  }
  cpu.Report(state);
  client.SetOnData([](const engine::Bytes&) {});
  client.Close();
  state.SetItemsProcessed(state.iterations() * kFrames);
}

// The same exchange written directly on asio, all on one io thread: it reads into a buffer of
// the same size, cuts the frames, and writes every frame waiting in one write, one at a time.
void BM_RawAsioFrames(benchmark::State& state) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect(TcpPeer());
  socket.set_option(asio::ip::tcp::no_delay(true));
  const std::vector<std::uint8_t> frame = FrameOf(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> readBuffer(TCPClient::MAX_READ), pending, out;
  Batch batch;
  int queued = 0;
  bool writing = false;
  std::function<void()> write = [&] {
    if (writing || queued == 0) return;
    writing = true;
    out.clear();
    for (; queued > 0; --queued) out.insert(out.end(), frame.begin(), frame.end());
    asio::async_write(socket, asio::buffer(out), [&](std::error_code, std::size_t) {
      writing = false;
      write();
    });
  };
  std::function<void()> read = [&] {
    socket.async_read_some(asio::buffer(readBuffer), [&](std::error_code ec, std::size_t n) {
      if (ec) return;
      pending.insert(pending.end(), readBuffer.begin(), readBuffer.begin() + static_cast<long>(n));
      std::size_t at = 0;
      while (pending.size() - at >= 2) {
        std::size_t len = pending[at] | std::size_t(pending[at + 1]) << 8;
        if (pending.size() - at - 2 < len) break;
        at += 2 + len;
        ++batch.received;
        if (batch.Next()) ++queued;
      }
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
      write();
      if (batch.Done()) return io.stop();
      read();
    });
  };
  for (auto _ : state) {
    batch = {};
    for (int i = 0; i < kInFlight && batch.Next(); ++i) ++queued;
    write();
    read();
    io.restart();
    io.run();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

// The raw asio client again, but each frame's body goes to a plain main loop (a locked vector and
// a condition variable), which answers the batch it took with one post back to the io thread: the
// hand-over TCPClient makes, without an engine.
void BM_RawAsioToMainFrames(benchmark::State& state) {
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  asio::ip::tcp::socket socket(io);
  socket.connect(TcpPeer());
  socket.set_option(asio::ip::tcp::no_delay(true));
  const std::vector<std::uint8_t> frame = FrameOf(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> readBuffer(TCPClient::MAX_READ), pending, out;
  int queued = 0;
  bool writing = false;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::vector<std::uint8_t>> inbox;  // frame bodies for the main loop
  std::function<void()> write = [&] {
    if (writing || queued == 0) return;
    writing = true;
    out.clear();
    for (; queued > 0; --queued) out.insert(out.end(), frame.begin(), frame.end());
    asio::async_write(socket, asio::buffer(out), [&](std::error_code, std::size_t) {
      writing = false;
      write();
    });
  };
  auto send = [&](int n) {
    if (n == 0) return;
    asio::post(io, [&, n] {
      queued += n;
      write();
    });
  };
  std::function<void()> read = [&] {
    socket.async_read_some(asio::buffer(readBuffer), [&](std::error_code ec, std::size_t n) {
      if (ec) return;
      pending.insert(pending.end(), readBuffer.begin(), readBuffer.begin() + static_cast<long>(n));
      std::size_t at = 0;
      std::vector<std::vector<std::uint8_t>> frames;
      while (pending.size() - at >= 2) {
        std::size_t len = pending[at] | std::size_t(pending[at + 1]) << 8;
        if (pending.size() - at - 2 < len) break;
        frames.emplace_back(pending.begin() + static_cast<long>(at + 2),
                            pending.begin() + static_cast<long>(at + 2 + len));
        at += 2 + len;
      }
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
      if (!frames.empty()) {
        std::lock_guard lock(mutex);
        for (auto& f : frames) inbox.push_back(std::move(f));
        cv.notify_one();
      }
      read();
    });
  };
  asio::post(io, read);
  std::jthread ioThread([&] { io.run(); });
  Batch batch;
  OffMainCpu cpu;
  for (auto _ : state) {
    batch = {};
    int first = 0;
    for (int i = 0; i < kInFlight && batch.Next(); ++i) ++first;
    send(first);
    while (!batch.Done()) {
      std::vector<std::vector<std::uint8_t>> got;
      {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return !inbox.empty(); });
        got.swap(inbox);
      }
      int more = 0;
      for (const auto& body : got) {
        benchmark::DoNotOptimize(body.data());
        ++batch.received;
        if (batch.Next()) ++more;
      }
      send(more);
    }
  }
  cpu.Report(state);
  asio::post(io, [&] { socket.close(); });
  guard.reset();
  state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_KcpClientRoundTrip)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoKcpClientRoundTrip)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UdpPingPong)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TcpClientFrames)
    ->Arg(64)
    ->Arg(4096)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawAsioFrames)->Arg(64)->Arg(4096)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawAsioToMainFrames)
    ->Arg(64)
    ->Arg(4096)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int code = bench::RunWithFigures(
      argc, argv,
      {
          {"KCP 64 B round trip p50, KCPClient over the Go client", "BM_KcpClientRoundTrip:p50_us",
           "BM_GoKcpClientRoundTrip:p50_us", 1.0},
          {"KCP 64 B round trip p99, KCPClient over the Go client", "BM_KcpClientRoundTrip:p99_us",
           "BM_GoKcpClientRoundTrip:p99_us", 0},
          {"KCP 64 B round trip p50, KCPClient over raw UDP", "BM_KcpClientRoundTrip:p50_us", "BM_UdpPingPong:p50_us",
           0},
          {"TCP 64 B frames, 64 in flight, TCPClient over raw asio (time per batch)", "BM_TcpClientFrames/64",
           "BM_RawAsioFrames/64", 1.25},
          {"TCP 4 KiB frames, 64 in flight, TCPClient over raw asio (time per batch)", "BM_TcpClientFrames/4096",
           "BM_RawAsioFrames/4096", 1.25},
          {"TCP 64 B frames to a main loop, TCPClient over raw asio with a plain hand-over", "BM_TcpClientFrames/64",
           "BM_RawAsioToMainFrames/64", 1.25},
          {"TCP 4 KiB frames to a main loop, TCPClient over raw asio with a plain hand-over", "BM_TcpClientFrames/4096",
           "BM_RawAsioToMainFrames/4096", 1.25},
          {"TCP 64 B frames, CPU", "cpu:BM_TcpClientFrames/64", "cpu:BM_RawAsioFrames/64", 0},
          {"TCP 4 KiB frames, CPU", "cpu:BM_TcpClientFrames/4096", "cpu:BM_RawAsioFrames/4096", 0},
          {"TCP 64 B frames, CPU off the main thread, TCPClient over the plain hand-over",
           "BM_TcpClientFrames/64:off_main_cpu_ms", "BM_RawAsioToMainFrames/64:off_main_cpu_ms", 0},
          {"TCP 4 KiB frames, CPU off the main thread, TCPClient over the plain hand-over",
           "BM_TcpClientFrames/4096:off_main_cpu_ms", "BM_RawAsioToMainFrames/4096:off_main_cpu_ms", 0},
      });
  gTcp.reset();
  return code;
}
