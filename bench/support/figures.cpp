/*
 * Keeps the normal console output while storing each benchmark's times and counters, then compares
 * pairs of them. ReportRuns fills the store as results arrive, under names stripped of run
 * options; Finalize runs after the last one and looks up both sides of each figure through Value.
 * A figure can therefore name benchmarks in either order of running.
 */
#include "figures.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace bench {

namespace {

// Times are per iteration and already in nanoseconds, whatever unit the benchmark displays.
struct Sample {
  double realNs = 0;
  double cpuNs = 0;
  std::map<std::string, double> counters;
};

class FigureReporter : public benchmark::ConsoleReporter {
 public:
  explicit FigureReporter(std::vector<Figure> figures) : figures_(std::move(figures)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With --benchmark_repetitions the median stands for the benchmark.
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.error_occurred || (r.run_type != Run::RT_Iteration && !median)) continue;
      // Figures name benchmarks without the run options' segments ("/iterations:3", "/real_time").
      std::string name;
      // The run name of an aggregate lacks the "_median" suffix, so the median lands under the
      // same key as the plain runs.
      const std::string full = median ? r.run_name.str() : r.benchmark_name();
      // Rebuilds the name segment by segment: "BM_X/64/min_time:2.000" becomes "BM_X/64". The last
      // segment ends at full.size(), which moves at past the end and stops the loop.
      for (size_t at = 0; at <= full.size();) {
        const size_t slash = std::min(full.find('/', at), full.size());
        const std::string part = full.substr(at, slash - at);
        const bool option = part.rfind("iterations:", 0) == 0 || part.rfind("min_time:", 0) == 0 ||
                            part.rfind("repeats:", 0) == 0 || part == "real_time" || part == "manual_time" ||
                            part == "process_time";
        if (!option) name += (name.empty() ? "" : "/") + part;
        at = slash + 1;
      }
      // Without a median the latest run wins; once one is stored, plain runs may not overwrite it.
      if (!median && medians_.count(name)) continue;
      if (median) medians_.insert(name);
      Sample& s = samples_[name];
      // Adjusted times come in the benchmark's own unit. For milliseconds the multiplier is 1e3,
      // so toNs is 1e6 and 1.5 ms is stored as 1500000.
      const double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      s.realNs = r.GetAdjustedRealTime() * toNs;
      s.cpuNs = r.GetAdjustedCPUTime() * toNs;
      for (const auto& [counter, c] : r.counters) s.counters[counter] = c.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");  // past the console's colour codes, so each figure starts a line
    for (const Figure& f : figures_) {
      std::string unit;
      const std::optional<double> m = Value(f.measured, unit);
      const std::optional<double> b = Value(f.baseline, unit);
      if (!m || !b || *b == 0) continue;  // filtered out of this run
      const double ratio = *m / *b;
      char floor[32] = "-";
      if (f.floor > 0) std::snprintf(floor, sizeof floor, "%.2f", f.floor);
      // The verdict uses the unrounded ratio: 1.1004 against a floor of 1.1 prints as 1.100 and
      // still says OVER.
      std::printf("figure\t%s\t%.4g\t%.4g\t%.3f\t%s\t%s\t%s\n", f.label.c_str(), *m, *b, ratio, floor, unit.c_str(),
                  f.floor <= 0       ? "reported"
                  : ratio <= f.floor ? "ok"
                                     : "OVER");
    }
    std::fflush(stdout);
  }

 private:
  // The "cpu:" prefix is cut first, or its colon would be taken for a counter's. A counter is
  // returned as stored and becomes the unit itself, so "cpu:" has no effect on it.
  std::optional<double> Value(const std::string& side, std::string& unit) const {
    std::string name = side;
    bool cpu = false;
    if (name.rfind("cpu:", 0) == 0) {
      cpu = true;
      name = name.substr(4);
    }
    std::string counter;
    // A counter follows the last ':' that is not part of the benchmark's own arguments.
    if (auto colon = name.rfind(':'); colon != std::string::npos) {
      counter = name.substr(colon + 1);
      name = name.substr(0, colon);
    }
    auto it = samples_.find(name);
    if (it == samples_.end()) return std::nullopt;
    if (!counter.empty()) {
      auto c = it->second.counters.find(counter);
      if (c == it->second.counters.end()) return std::nullopt;
      unit = counter;
      return c->second;
    }
    unit = cpu ? "cpu ns" : "ns";
    return cpu ? it->second.cpuNs : it->second.realNs;
  }

  std::vector<Figure> figures_;
  std::map<std::string, Sample> samples_;
  std::set<std::string> medians_;
};

}  // namespace

// Initialize removes the flags it knows from argv; whatever is left over ends the run with 1. A
// figure that is OVER does not change the return value, only its printed line.
int RunWithFigures(int argc, char** argv, std::vector<Figure> figures) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FigureReporter reporter(std::move(figures));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
