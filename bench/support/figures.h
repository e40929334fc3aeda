#pragma once
// The main of every benchmark executable: runs the benchmarks, then prints one line per figure,
// the measured value beside its baseline from the same run and their ratio against the floor:
//
//   figure <TAB> label <TAB> measured <TAB> baseline <TAB> ratio <TAB> floor <TAB> unit <TAB> ok|OVER
//
// A side names a benchmark (its real time per iteration, or CPU time with a "cpu:" prefix) or a
// user counter as "Benchmark:counter". The ratio is measured / baseline, so lower is better and
// the floor is the highest ratio accepted (0: a figure that is only reported). scripts/bench.sh collects these lines
// and scripts/bench_table.sh turns them into the table of bench/README.md.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench {

struct Figure {
  std::string label;
  std::string measured;
  std::string baseline;
  double floor = 1.0;
};

int RunWithFigures(int argc, char** argv, std::vector<Figure> figures);

}  // namespace bench
