#pragma once
// Where a response body is cached. Any other value is accepted where a CacheOption is expected
// and behaves as a placement without a directory: nothing is stored for it.

#include <cstdint>

namespace Vesperin {

enum class CacheOption : int32_t {
  kNotCache = 0,
  kCacheTemporary = 1,
  kCachePersisten = 2,
};

}  // namespace Vesperin
