// Any bytes, as rich and as plain text: the parser must end, and every character it keeps must
// point inside the source with a size in the clamped range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/text/markup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool rich : {true, false}) {
    engine::text::Markup m = engine::text::ParseMarkup(text, rich);
    if (m.chars.size() > m.sourceLength) std::abort();
    for (const auto& c : m.chars) {
      if (c.source >= m.sourceLength) std::abort();
      if (c.size > engine::text::kMaxMarkupSize) std::abort();
      if (c.link >= static_cast<int>(m.links.size())) std::abort();
    }
    for (const auto& q : m.quads) {
      if (q.order > m.chars.size() || q.source >= m.sourceLength) std::abort();
    }
  }
  return 0;
}
