// Any text either parses or throws JsonError; what parses writes back to text that parses to
// the same tree.
#include <cstdlib>

#include "engine/data/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  engine::Json value;
  try {
    value = engine::ParseJson(text, 64);
  } catch (const engine::JsonError&) {
    return 0;
  }
  engine::Json again = engine::ParseJson(engine::WriteJson(value), 64);
  if (again != value) std::abort();
  (void)engine::WriteJsonIndented(value, 2);
  return 0;
}
