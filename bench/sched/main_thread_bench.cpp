// The dispatcher's per-frame cost with empty queues, and the throughput of executeInUpdate from
// 1, 4 and 8 producer threads with one consumer draining per frame, beside a plain mutex-guarded
// vector swapped per frame that, like the dispatcher, checks an empty flag before taking its lock
// (so an idle frame costs both one atomic load). Wall time with the process CPU time beside it.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/scene/engine.h"
#include "figures.h"
#include "sched/main_thread.h"

using Vesperin::MainThread;

namespace {

struct World {
  World() {
    engine::Log::SetStderrEnabled(false);
    engine = std::make_unique<engine::Engine>();
    engine->SetUncapped(true);
    MainThread::initMainThread(false);
    dispatcher = MainThread::Instance();
  }
  std::unique_ptr<engine::Engine> engine;
  MainThread* dispatcher = nullptr;
};

World& TheWorld() {
  static World w;
  return w;
}

void BM_EmptyFrame_MainThread(benchmark::State& state) {
  MainThread* d = TheWorld().dispatcher;
  for (auto _ : state) {
    d->OnFixedUpdate();
    d->OnUpdate();
    d->OnLateUpdate();
  }
}
BENCHMARK(BM_EmptyFrame_MainThread);

// The baseline consumer: a mutex-guarded vector swapped once per frame, skipped without the lock
// while the empty flag is up.
struct PlainQueue {
  std::mutex m;
  std::atomic<bool> empty{true};
  std::vector<std::function<void()>> q;
  std::vector<std::function<void()>> copy;
  void Push(std::function<void()> a) {
    std::lock_guard l(m);
    q.push_back(std::move(a));
    if (empty.load(std::memory_order_relaxed)) empty.store(false, std::memory_order_release);
  }
  void Drain() {
    if (empty.load(std::memory_order_acquire)) return;
    {
      std::lock_guard l(m);
      copy.swap(q);
      empty.store(true, std::memory_order_release);
    }
    for (auto& a : copy) a();
    copy.clear();
  }
};

void BM_EmptyFrame_PlainBaseline(benchmark::State& state) {
  PlainQueue fixed, update, late;
  for (auto _ : state) {
    fixed.Drain();
    update.Drain();
    late.Drain();
  }
}
BENCHMARK(BM_EmptyFrame_PlainBaseline);

constexpr int kItems = 200000;

template <class Push, class Drain>
void RunProducers(benchmark::State& state, Push push, Drain drain) {
  const int producers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::atomic<int> consumed{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&, p] {
        int share = kItems / producers + (p < kItems % producers ? 1 : 0);
        for (int i = 0; i < share; ++i) push([&consumed] { consumed.fetch_add(1, std::memory_order_relaxed); });
      });
    }
    while (consumed.load(std::memory_order_relaxed) < kItems) drain();  // one drain per "frame"
    for (auto& t : threads) t.join();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_Produce_MainThread(benchmark::State& state) {
  MainThread* d = TheWorld().dispatcher;
  RunProducers(
      state, [](std::function<void()> a) { MainThread::executeInUpdate(std::move(a)); }, [d] { d->OnUpdate(); });
}
BENCHMARK(BM_Produce_MainThread)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_Produce_PlainBaseline(benchmark::State& state) {
  PlainQueue q;
  RunProducers(
      state, [&q](std::function<void()> a) { q.Push(std::move(a)); }, [&q] { q.Drain(); });
}
BENCHMARK(BM_Produce_PlainBaseline)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithFigures(
      argc, argv,
      {
          {"empty frame of the dispatcher", "BM_EmptyFrame_MainThread", "BM_EmptyFrame_PlainBaseline", 1.5},
          {"executeInUpdate, 1 producer", "BM_Produce_MainThread/1", "BM_Produce_PlainBaseline/1", 1.2},
          {"executeInUpdate, 4 producers", "BM_Produce_MainThread/4", "BM_Produce_PlainBaseline/4", 1.2},
          {"executeInUpdate, 8 producers", "BM_Produce_MainThread/8", "BM_Produce_PlainBaseline/8", 1.2},
          {"executeInUpdate CPU, 8 producers", "cpu:BM_Produce_MainThread/8", "cpu:BM_Produce_PlainBaseline/8", 1.2},
      });
}
