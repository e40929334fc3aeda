#include "figures.h"

#include <cstdio>
#include <map>
#include <optional>

namespace bench {

namespace {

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
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      Sample& s = samples_[r.benchmark_name()];
      const double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      s.realNs = r.GetAdjustedRealTime() * toNs;
      s.cpuNs = r.GetAdjustedCPUTime() * toNs;
      for (const auto& [name, c] : r.counters) s.counters[name] = c.value;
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
      std::printf("figure\t%s\t%.4g\t%.4g\t%.3f\t%.2f\t%s\t%s\n", f.label.c_str(), *m, *b, ratio, f.floor, unit.c_str(),
                  ratio <= f.floor ? "ok" : "OVER");
    }
    std::fflush(stdout);
  }

 private:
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
};

}  // namespace

int RunWithFigures(int argc, char** argv, std::vector<Figure> figures) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FigureReporter reporter(std::move(figures));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
