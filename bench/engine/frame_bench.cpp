// The cost of one frame of the loop with 10,000 idle behaviours, beside the floor it is measured
// against: one pass of 10,000 virtual calls over separately allocated objects. The ratio of the
// two is printed at the end of the run as a figure (floor 1.5x).

#include <memory>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/scene/engine.h"
#include "figures.h"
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

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithFigures(argc, argv,
                               {{"frame of 10,000 idle behaviours vs 10,000 plain virtual calls", "BM_EngineFrame",
                                 "BM_PlainVirtualCalls", 1.5}});
}
