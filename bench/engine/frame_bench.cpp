// The cost of one frame of the loop with 10,000 idle behaviours, beside the floor it is measured
// against: one pass of 10,000 virtual calls over separately allocated objects. The ratio of the
// two is printed at the end of the run (target: within 1.5x).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/scene/engine.h"
#include "plain_calls.h"

namespace {

constexpr int kCount = 10000;

class Idle : public engine::Behaviour {
 public:
  void OnUpdate() override {}
};

void BM_PlainVirtualCalls(benchmark::State& state) {
  std::vector<std::shared_ptr<Plain>> owners;
  std::vector<Plain*> items;
  for (int i = 0; i < kCount; ++i) {
    owners.push_back(MakePlain());
    items.push_back(owners.back().get());
  }
  for (auto _ : state) {
    for (Plain* p : items) {
      if (p) p->Update();
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainVirtualCalls);

void BM_EngineFrame(benchmark::State& state) {
  engine::Log::SetStderrEnabled(false);
  auto clock = std::make_shared<engine::ManualClock>();
  engine::Clock::Install(clock);
  {
    engine::Engine e;
    e.SetUncapped(true);
    for (int i = 0; i < kCount; ++i) engine::SceneObject::Create("idle")->AddComponent<Idle>();
    clock->Advance(0.02);
    e.Step();  // starts everyone
    for (auto _ : state) {
      clock->Advance(0.02);
      e.Step();
    }
  }
  engine::Clock::Install(std::make_shared<engine::RealClock>());
}
BENCHMARK(BM_EngineFrame);

// Keeps the per-iteration time of each run to print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        perIteration[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
      }
    }
  }
  std::map<std::string, double> perIteration;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.perIteration;
  if (t.count("BM_PlainVirtualCalls") && t.count("BM_EngineFrame") && t["BM_PlainVirtualCalls"] > 0) {
    std::printf("frame of %d idle behaviours / %d plain virtual calls: %.2fx\n", kCount, kCount,
                t["BM_EngineFrame"] / t["BM_PlainVirtualCalls"]);
  }
  benchmark::Shutdown();
  return 0;
}
