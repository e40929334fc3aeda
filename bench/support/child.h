#pragma once
// Child processes for the benchmarks that measure a whole program (start-up, peak memory).

#include <string>
#include <vector>

namespace bench {

struct ChildResult {
  int status = -1;        // exit code, or -1 when it could not start or was killed
  std::string out;        // what it wrote to stdout
  long maxRssKiB = 0;     // its peak resident memory
  double cpuSeconds = 0;  // its user + system time
};

// Runs argv[0] (searched on PATH) with stdout captured and stderr discarded, and waits for it.
ChildResult RunChild(const std::vector<std::string>& argv);

}  // namespace bench
