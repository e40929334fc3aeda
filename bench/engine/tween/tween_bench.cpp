// One frame of 10,000 float tweens (every standard ease in turn, looping for ever) beside the
// floor it is measured against: a plain loop over the same 10,000 values doing the same work
// (advance the time, wrap the loop, ease, interpolate, store). The ratio is printed at the end
// of the run as a figure (floor 1.5x).

#include <cmath>
#include <vector>

#include "engine/tween/ease.h"
#include "engine/tween/tween.h"
#include "figures.h"

namespace {

constexpr int kTweens = 10000;
constexpr double kFrame = 1.0 / 60;
constexpr int kEases = static_cast<int>(engine::Ease::InOutBounce) + 1;

engine::Ease EaseOf(int i) { return static_cast<engine::Ease>(i % kEases); }
double DurationOf(int i) { return 0.5 + (i % 7) * 0.25; }

void BM_PlainEaseLoop(benchmark::State& state) {
  struct Entry {
    float start, end;
    double elapsed, duration;
    engine::Ease ease;
    float* target;
  };
  std::vector<float> values(kTweens);
  std::vector<Entry> entries;
  entries.reserve(kTweens);
  for (int i = 0; i < kTweens; ++i) entries.push_back({0.0f, static_cast<float>(i), 0, DurationOf(i), EaseOf(i), &values[i]});
  for (auto _ : state) {
    for (Entry& e : entries) {
      e.elapsed += kFrame;
      const double loop = std::floor(e.elapsed / e.duration);
      const double progress = (e.elapsed - loop * e.duration) / e.duration;
      *e.target = engine::TweenLerp(e.start, e.end, engine::Evaluate(e.ease, progress));
    }
    benchmark::DoNotOptimize(values.data());
  }
}
BENCHMARK(BM_PlainEaseLoop);

void BM_TweenFrame(benchmark::State& state) {
  std::vector<float> values(kTweens);
  for (int i = 0; i < kTweens; ++i) {
    float* v = &values[i];
    engine::Tweens::To<float>([v] { return *v; }, [v](const float& x) { *v = x; }, static_cast<float>(i),
                              DurationOf(i))
        ->SetEase(EaseOf(i))
        .SetLoops(-1);
  }
  for (auto _ : state) {
    engine::Tweens::Update(kFrame, kFrame);
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["tweens"] = static_cast<double>(engine::Tweens::ActiveCount());
  engine::Tweens::KillAll();
  engine::Tweens::Update(kFrame, kFrame);
}
BENCHMARK(BM_TweenFrame);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithFigures(argc, argv,
                               {{"10,000 tweens per frame vs a plain loop of the same eases", "BM_TweenFrame",
                                 "BM_PlainEaseLoop", 1.5}});
}
