// Archive bytes from outside unpacked into memory: any input gives OnFinished once and no crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "download/zip_utility.h"
#include "engine/core/log.h"

namespace {

struct Count : ZipUtility::UnzipCallback {
  int finished = 0;
  void OnFinished(bool) override { ++finished; }
};

}  // namespace

// The archive library (1.7.3) leaks a few hundred bytes when opening an encrypted entry fails on
// some damaged headers; that is its own allocation, not ours (its frames carry no frame
// pointers, so only the library itself can be named).
extern "C" const char* __lsan_default_suppressions() { return "leak:libzip.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    engine::Log::SetStderrEnabled(false);
    return true;
  }();
  (void)quiet;
  Count cb;
  ZipUtility::UnzipBytesToMemory(std::string_view(reinterpret_cast<const char*>(data), size), "pw", &cb);
  if (cb.finished != 1) std::abort();
  engine::Log::DeliverPending();
  return 0;
}
