#pragma once
// Writes asset bundles: a ZIP archive (Deflate) with one entry per asset, in the order given.
// Entry names must be what the bundle reader accepts (relative, "/" separators, no empty, "." or
// ".." steps, no backslash or control character); anything else is refused before writing, so a
// tool never produces a bundle whose entries the reader would drop.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/bytes.h"

namespace Vesperin {

class BundleWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BundleEntry {
  std::string name;
  engine::Bytes data;
  bool store = false;  // kept uncompressed: data that does not compress (ciphertext) reads back at copy speed
};

// True for a name the bundle reader keeps.
[[nodiscard]] bool IsSafeEntryName(std::string_view name) noexcept;

// The archive's bytes. `progress` (0 to 1) is called while entries are compressed. Throws
// BundleWriteError for a refused or repeated name or a failure of the archive library.
[[nodiscard]] engine::Bytes WriteBundle(const std::vector<BundleEntry>& entries,
                                        const std::function<void(double)>& progress = {});

}  // namespace Vesperin
