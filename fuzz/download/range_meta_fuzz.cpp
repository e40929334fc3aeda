// Header values and object-cache records from outside: the length, range and date readers and the
// record parser take any bytes without crashing, and what they accept is consistent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/range_headers.h"
#include "engine/core/log.h"
#include "http/iwebcache/meta_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    engine::Log::SetStderrEnabled(false);
    return true;
  }();
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)Vesperin::ParseDecimalU64(text);
  if (const auto range = Vesperin::ParseContentRange(text)) {
    if (range->first > range->last) std::abort();
    if (range->complete && range->last >= *range->complete) std::abort();
  }
  (void)iWebCache::ParseHttpDate(text);
  if (const auto meta = iWebCache::MetaInfo::FromJson(text)) {
    // A record read back is the record written.
    const auto again = iWebCache::MetaInfo::FromJson(meta->ToJson());
    if (!again || again->ToJson() != meta->ToJson()) std::abort();
  }
  return 0;
}
