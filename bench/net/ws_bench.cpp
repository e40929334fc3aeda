// WebSocket and Socket.IO beside their Node counterparts, against the same servers in the same
// run (tests/peers/ws_server.js and socketio_server.js on loopback):
//   - a 64-byte binary message from Send to the echo's notification on the main thread (the
//     looper hand-over, frame loop uncapped) against the ws@8 client's round trip;
//   - SocketIO EmitACK to its Lua callback on the main thread against socket.io-client@2;
//   - the packet codec, a small event and one with a 64 KiB attachment, against
//     socket.io-parser@3 (reported only).
// Round trips are p50 of many samples, given to the benchmark as manual time; the wall time of
// the host's whole loop and its CPU time are reported beside.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "figures.h"
#include "net/socketio/packet.h"
#include "net/websocket/web_socket_client.h"
#include "process.h"
#include "sched/looper_manager.h"
#include "script/engine/engine_types.h"
#include "script/environment.h"
#include "support/peer.h"

namespace {

using Clock = std::chrono::steady_clock;
using engine::Json;

// One iteration makes this many round trips, one after another. The same number goes to the Node
// baselines as an argument.
constexpr int kSamples = 2000;

// The peer is a function-local static, built at the first call and then shared by both WebSocket
// benchmarks, so the engine's client and the Node client talk to the same server.
test_support::NodePeer& WsPeer() {
  static test_support::NodePeer peer("ws_server.js");
  return peer;
}
test_support::NodePeer& IoPeer() {
  static test_support::NodePeer peer("socketio_server.js");
  return peer;
}

// One JSON line from a Node baseline run.
Json Baseline(std::vector<std::string> args) {
  // The command goes in front of the caller's words, so {"codec", "20000"} becomes node, the
  // script's path, codec, 20000.
  args.insert(args.begin(), {"node", (test_support::PeersDir() / "bench_baselines.js").string()});
  test_support::Process p(args);
  auto line = p.ReadLine(std::chrono::seconds(120));
  // When no line comes within the wait the result is an empty object, and the callers' value(key,
  // 0.0) then reads 0 instead of throwing.
  return line ? Json::parse(*line) : Json::object();
}

// Takes its own copy to sort, so the caller's order stays as it was. For an even count this is the
// upper of the two middle values: 2000 samples give v[1000]. The vector must not be empty.
double P50(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// An engine with one LooperManager, stepped as fast as it goes.
struct MainLoop {
  MainLoop() {
    engine::Log::SetMainThread();
    engine::Log::SetStderrEnabled(false);
    eng = std::make_unique<engine::Engine>();
    eng->SetUncapped(true);
    looper = engine::SceneObject::Create("GameApp")->AddComponent<Vesperin::LooperManager>();
  }
  std::unique_ptr<engine::Engine> eng;
  // Not owned here. It points at the component created on the GameApp object.
  Vesperin::LooperManager* looper = nullptr;
};

void BM_WebSocket_RoundTrip64(benchmark::State& state) {
  MainLoop loop;
  WebSocket::Client client("ws://127.0.0.1:" + std::to_string(WsPeer().Port("ws")) + "/echo");
  std::atomic<int> arrived{0};
  int seen = 0;
  Vesperin::LooperManager* looper = loop.looper;
  // The handler only queues the increment. The increment itself runs inside a later Step, on the
  // thread that also reads seen, so a plain int is enough and the trip includes the hand-over to
  // the main thread.
  client.OnMessage = [looper, &seen](const WebSocket::MessageEventArgs&) {
    looper->RunOnMainThread([&seen] { ++seen; });
  };
  if (!client.Connect()) {
    state.SkipWithError("no connection");
    return;
  }
  const std::string payload(64, '\7');
  for (auto _ : state) {
    std::vector<double> samples;
    const double cpu0 = bench::CpuSeconds();
    const auto wall0 = Clock::now();
    for (int i = 0; i < kSamples; ++i) {
      // One message is in flight at a time: the next is sent only after the echo of the last has
      // been counted. The first trip starts with seen at 0 and waits for 1.
      const int want = seen + 1;
      // The clock starts before the payload is converted to bytes, so that copy is part of the
      // trip.
      const auto t0 = Clock::now();
      client.SendAsync(engine::ToBytes(payload));
      while (seen < want) loop.eng->Step();
      samples.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    // Seconds for the whole loop, divided by the trips and scaled to microseconds: 0.5 s over 2000
    // trips gives 250. Unlike the p50, this is a mean, so slow trips pull it up.
    state.counters["cpu_per_trip_us"] = (bench::CpuSeconds() - cpu0) / kSamples * 1e6;
    state.counters["wall_per_trip_us"] = std::chrono::duration<double>(Clock::now() - wall0).count() / kSamples * 1e6;
    // Reports the median of single trips, in seconds, not the time of the whole batch.
    state.SetIterationTime(P50(samples));
  }
  (void)arrived;
}
// The count is fixed at one because the reported time is that of one trip while an iteration makes
// kSamples of them. Left to itself, the library would repeat the batch many times to fill its
// minimum time.
BENCHMARK(BM_WebSocket_RoundTrip64)->UseManualTime()->Iterations(1);

void BM_NodeWs_RoundTrip64(benchmark::State& state) {
  Json r =
      Baseline({"ws", "ws://127.0.0.1:" + std::to_string(WsPeer().Port("ws")) + "/echo", std::to_string(kSamples)});
  // The baseline's p50 is in nanoseconds and manual time is in seconds: 50000 becomes 0.00005.
  for (auto _ : state) state.SetIterationTime(r.value("p50", 0.0) * 1e-9);
}
BENCHMARK(BM_NodeWs_RoundTrip64)->UseManualTime()->Iterations(1);

void BM_SocketIO_EmitACK(benchmark::State& state) {
  MainLoop loop;
  script::Environment env;
  script::EngineTypes::Install(env);
  env.SetGlobal("URL",
                "ws://127.0.0.1:" + std::to_string(IoPeer().Port("default")) + "/socket.io/?EIO=3&transport=websocket");
  // The names are globals because later DoString calls are separate chunks and could not see
  // locals. The OnOpen handler is added before Connect, so the opening cannot be missed.
  env.DoString(R"(
    S = SocketIO(URL, 5000, 60000)
    opened, acks = false, 0
    S.OnOpen:Add(function() opened = true end)
    function cb() acks = acks + 1 end
    S:Connect()
  )",
               "bench");
  // Compiles and runs "return <expr>" at each poll, so this small cost is part of every EmitACK
  // sample.
  auto flag = [&](const char* expr) { return env.DoString(std::string("return ") + expr, "bench").front().As<bool>(); };
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!flag("opened") && Clock::now() < deadline) loop.eng->Step();
  // Asked again after the loop, since the wait ends either on the opening or on the deadline.
  if (!flag("opened")) {
    state.SkipWithError("no connection");
    return;
  }
  for (auto _ : state) {
    std::vector<double> samples;
    const double cpu0 = bench::CpuSeconds();
    for (int i = 1; i <= kSamples; ++i) {
      const auto t0 = Clock::now();
      env.DoString("S:EmitACK('echo', cb, 1)", "bench");
      // The count runs on from 0 and is not reset: trip 1 waits for "acks == 1", trip 2000 for
      // "acks == 2000". A second pass of the outer loop would start at 2000 and never see 1 again,
      // so this benchmark relies on Iterations(1).
      const std::string done = "acks == " + std::to_string(i);
      while (!flag(done.c_str())) loop.eng->Step();
      samples.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["cpu_per_trip_us"] = (bench::CpuSeconds() - cpu0) / kSamples * 1e6;
    state.SetIterationTime(P50(samples));
  }
  // Closes the socket while the environment and the engine, both locals of this function, still
  // exist.
  env.DoString("S:Close()", "bench");
}
BENCHMARK(BM_SocketIO_EmitACK)->UseManualTime()->Iterations(1);

void BM_NodeSocketIoClient_EmitAck(benchmark::State& state) {
  Json r =
      Baseline({"ioack", "http://127.0.0.1:" + std::to_string(IoPeer().Port("default")), std::to_string(kSamples)});
  for (auto _ : state) state.SetIterationTime(r.value("p50", 0.0) * 1e-9);
}
BENCHMARK(BM_NodeSocketIoClient_EmitAck)->UseManualTime()->Iterations(1);

// Each inner pair starts with a string, so nlohmann's list constructor makes an object of three
// members and not an array.
Json SmallArgs() { return Json{{"x", 1}, {"y", 2}, {"name", "reel"}}; }

void BM_Packet_EncodeSmall(benchmark::State& state) {
  // The arguments and the packet are built inside the loop, so their cost is timed along with
  // Encode.
  for (auto _ : state) benchmark::DoNotOptimize(Packet::Event("move", {SmallArgs()}, 5).Encode());
}
BENCHMARK(BM_Packet_EncodeSmall);

void BM_Packet_DecodeSmall(benchmark::State& state) {
  const std::string text = Packet::Event("move", {SmallArgs()}, 5).Encode();
  for (auto _ : state) benchmark::DoNotOptimize(Packet::Parse(text).Data());
}
BENCHMARK(BM_Packet_DecodeSmall);

void BM_Packet_Encode64KiB(benchmark::State& state) {
  const engine::Bytes body(64 * 1024, 3);
  for (auto _ : state) {
    // Json::binary copies the 65536 bytes in each iteration, and that copy is timed too.
    Packet p = Packet::Event("up", {Json::binary(body)}, -1);
    benchmark::DoNotOptimize(p.Encode());
    benchmark::DoNotOptimize(Packet::BinaryPacket(p.Attachments[0]));
  }
}
BENCHMARK(BM_Packet_Encode64KiB);

void BM_Packet_Decode64KiB(benchmark::State& state) {
  const engine::Bytes body(64 * 1024, 3);
  Packet sent = Packet::Event("up", {Json::binary(body)}, -1);
  const std::string text = sent.Encode();
  const engine::Bytes frame = Packet::BinaryPacket(sent.Attachments[0]);
  for (auto _ : state) {
    Packet p = Packet::Parse(text);
    // Socket.IO sends binary data apart from the event's text, so the attachment is put in place
    // before Data is read. The first byte of the frame is not part of the payload and is left out.
    p.Attachments.emplace_back(frame.begin() + 1, frame.end());
    benchmark::DoNotOptimize(p.Data());
  }
}
BENCHMARK(BM_Packet_Decode64KiB);

// The Node codec run happens once, at the first figure that asks for it. The other figures read
// their keys from the same result.
const Json& CodecBaseline() {
  static const Json r = Baseline({"codec", "20000"});
  return r;
}
void ParserFigure(benchmark::State& state, const char* key) {
  // The figure is in nanoseconds, and the loop below only reports it without doing work. A missing
  // key reads as 0.
  const double ns = CodecBaseline().value(key, 0.0);
  for (auto _ : state) state.SetIterationTime(ns * 1e-9);
}
void BM_Parser3_EncodeSmall(benchmark::State& s) { ParserFigure(s, "encodeSmall"); }
void BM_Parser3_DecodeSmall(benchmark::State& s) { ParserFigure(s, "decodeSmall"); }
void BM_Parser3_Encode64KiB(benchmark::State& s) { ParserFigure(s, "encodeBig"); }
void BM_Parser3_Decode64KiB(benchmark::State& s) { ParserFigure(s, "decodeBig"); }
BENCHMARK(BM_Parser3_EncodeSmall)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Parser3_DecodeSmall)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Parser3_Encode64KiB)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Parser3_Decode64KiB)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  engine::Application::ResetToDefaults();
  // Rows refer to benchmarks by name in plain strings, which the compiler does not check, so
  // renaming a benchmark function means changing its row as well.
  return bench::RunWithFigures(
      argc, argv,
      {
          {"WebSocket 64 B round trip to the main thread (p50) vs the ws@8 client", "BM_WebSocket_RoundTrip64",
           "BM_NodeWs_RoundTrip64", 1.0},
          {"SocketIO EmitACK to its Lua callback (p50) vs socket.io-client@2", "BM_SocketIO_EmitACK",
           "BM_NodeSocketIoClient_EmitAck", 1.0 / 3.0},
          {"Packet encode, small event, vs socket.io-parser@3", "BM_Packet_EncodeSmall", "BM_Parser3_EncodeSmall", 0},
          {"Packet decode, small event, vs socket.io-parser@3", "BM_Packet_DecodeSmall", "BM_Parser3_DecodeSmall", 0},
          {"Packet encode, 64 KiB attachment, vs socket.io-parser@3", "BM_Packet_Encode64KiB", "BM_Parser3_Encode64KiB",
           0},
          {"Packet decode, 64 KiB attachment, vs socket.io-parser@3", "BM_Packet_Decode64KiB", "BM_Parser3_Decode64KiB",
           0},
      });
}
