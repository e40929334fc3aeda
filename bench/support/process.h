#pragma once
// Figures of this process that several benchmarks report: CPU time and resident memory.

#include <time.h>

namespace bench {

// CPU seconds of the process (CLOCK_PROCESS_CPUTIME_ID) or of the calling thread
// (CLOCK_THREAD_CPUTIME_ID).
double CpuSeconds(clockid_t which = CLOCK_PROCESS_CPUTIME_ID);

// A memory line of /proc/self/status in KiB, -1 when missing: "VmHWM:" is the peak since the
// last reset, "VmRSS:" the current size.
long StatusKiB(const char* key);

}  // namespace bench
