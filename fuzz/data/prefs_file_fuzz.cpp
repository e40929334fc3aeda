// A store file either reads or throws JsonError; what reads writes back to a file that reads
// to the same entries, bit for bit.
#include <bit>
#include <cstdlib>

#include "engine/data/json.h"
#include "engine/data/prefs_file.h"

namespace {
bool Same(const engine::PrefsValue& a, const engine::PrefsValue& b) {
  if (a.index() != b.index()) return false;
  if (const auto* f = std::get_if<float>(&a))
    return std::bit_cast<uint32_t>(*f) == std::bit_cast<uint32_t>(std::get<float>(b));
  return a == b;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  engine::PrefsEntries entries;
  try {
    entries = engine::PrefsFile::Parse(text);
  } catch (const engine::JsonError&) {
    return 0;
  }
  engine::PrefsEntries again = engine::PrefsFile::Parse(engine::PrefsFile::Write(entries));
  if (again.size() != entries.size()) std::abort();
  for (auto a = entries.begin(), b = again.begin(); a != entries.end(); ++a, ++b) {
    if (a->first != b->first) std::abort();
    // NaN payloads are not kept: the file spells every NaN "nan".
    if (const auto* f = std::get_if<float>(&a->second); f && *f != *f) continue;
    if (!Same(a->second, b->second)) std::abort();
  }
  return 0;
}
