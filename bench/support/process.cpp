/*
 * Reads the clocks and the status page the kernel keeps for this process.
 */
#include "process.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

double CpuSeconds(clockid_t which) {
  timespec t{};
  clock_gettime(which, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    // atol skips the blanks and stops at the unit: "VmRSS:  5120 kB" gives 5120.
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}

}  // namespace bench
