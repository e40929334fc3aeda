// Game-server connections against real peers on 127.0.0.1.
//
// KCP round trip of a 64-byte frame: KCPClient pumped by its owner, beside the Go KCP client in
// the same mode against the same Go peer, and a raw UDP ping-pong (no KCP) as the floor. The
// session settings are the client's (no-delay off, 30 ms interval), so the peer's flush pacing
// dominates every KCP figure; the ratio says whether our client adds anything to it.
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
#include "sched/looper_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 300;

void Percentiles(benchmark::State& state, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  if (us.empty()) return;
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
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
    for (int i = 0; i < kRoundTrips; ++i) {
      const int before = got;
      const auto start = Clock::now();
      client.Send(frame);
      while (got == before) {
        client.Pump();
        std::this_thread::sleep_for(std::chrono::microseconds(20));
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
                                  "-size", "64"});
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
constexpr int kFramesPerIteration = 20000;

std::unique_ptr<net_testing::TcpFrameServer> gTcp;
net_testing::TcpFrameServer& Tcp() {
  if (!gTcp) gTcp = std::make_unique<net_testing::TcpFrameServer>();
  return *gTcp;
}

// One frame of the uncapped loop, then a yield, so the spinning main thread leaves the completion
// thread its core on a busy machine.
void Step(engine::Engine& eng) {
  eng.Step();
  std::this_thread::yield();
}

void BM_TcpClientFrames(benchmark::State& state) {
  engine::Log::SetStderrEnabled(false);
  engine::Log::SetMainThread();
  auto eng = std::make_unique<engine::Engine>();
  eng->SetUncapped(true);
  auto* looper = engine::SceneObject::Create("GameApp")->AddComponent<Vesperin::LooperManager>();
  TCPClient client{engine::Handle<Vesperin::LooperManager>(looper)};
  const engine::Bytes body(static_cast<std::size_t>(state.range(0)), 'x');
  bool open = false;
  long received = 0;
  client.SetOnOpen([&] { open = true; });
  client.SetOnData([&](const engine::Bytes&) {
    ++received;
    client.WriteMessage(body);  // keep 64 in flight
  });
  client.Connect("127.0.0.1", Tcp().Port("tcp"));
  while (!open) eng->Step();
  for (auto _ : state) {
    const long target = received + kFramesPerIteration;
    for (int i = 0; i < kInFlight; ++i) client.WriteMessage(body);
    while (received < target) Step(*eng);
    // Let the last ones in flight come back before the next round.
    const long drained = target + kInFlight;
    while (received < drained) Step(*eng);
  }
  client.SetOnData([](const engine::Bytes&) {});
  client.Close();
  state.SetItemsProcessed(state.iterations() * (kFramesPerIteration + kInFlight));
}

// The same exchange written directly on asio: one io thread reads, cuts frames and writes more.
void BM_RawAsioFrames(benchmark::State& state) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(Tcp().Port("tcp"))});
  socket.set_option(asio::ip::tcp::no_delay(true));
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> frame(2 + size, 'x');
  frame[0] = std::uint8_t(size);
  frame[1] = std::uint8_t(size >> 8);
  std::vector<std::uint8_t> readBuffer(8192), pending, out;
  long received = 0, target = 0;
  int queued = 0;
  bool writing = false;
  // Every frame waiting goes out in one write, one write at a time.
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
        ++received;
        ++queued;
      }
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
      write();
      if (received >= target) {
        io.stop();
        return;
      }
      read();
    });
  };
  for (auto _ : state) {
    target = received + kFramesPerIteration + kInFlight;
    queued += kInFlight;
    write();
    read();
    io.restart();
    io.run();
    queued = 0;
  }
  state.SetItemsProcessed(state.iterations() * (kFramesPerIteration + kInFlight));
}

// The raw asio client again, but each frame goes to a plain main loop (a locked vector and a
// condition variable) which asks for the echo back: the hand-over TCPClient does, without an engine.
void BM_RawAsioToMainFrames(benchmark::State& state) {
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(Tcp().Port("tcp"))});
  socket.set_option(asio::ip::tcp::no_delay(true));
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> frame(2 + size, 'x');
  frame[0] = std::uint8_t(size);
  frame[1] = std::uint8_t(size >> 8);
  std::vector<std::uint8_t> readBuffer(8192), pending, out;
  int queued = 0;
  bool writing = false;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::vector<std::uint8_t>> inbox;  // frames for the main loop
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
  long received = 0;
  for (auto _ : state) {
    const long target = received + kFramesPerIteration + kInFlight;
    asio::post(io, [&] {
      queued += kInFlight;
      write();
    });
    while (received < target) {
      std::vector<std::vector<std::uint8_t>> batch;
      {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return !inbox.empty(); });
        batch.swap(inbox);
      }
      received += static_cast<long>(batch.size());
      const long more =
          std::min<long>(static_cast<long>(batch.size()),
                         std::max<long>(0, target - kInFlight - (received - static_cast<long>(batch.size()))));
      if (more > 0) {
        asio::post(io, [&, more] {
          queued += static_cast<int>(more);
          write();
        });
      }
    }
  }
  socket.close();
  guard.reset();
  io.stop();
  state.SetItemsProcessed(state.iterations() * (kFramesPerIteration + kInFlight));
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
      });
  gTcp.reset();
  return code;
}
