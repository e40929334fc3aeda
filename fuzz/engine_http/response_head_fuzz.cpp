// Response head lines as a server could send them: split at LF, fed one by one. Checks that a
// parsed line never yields a header name outside the token set or a value with CR, LF or NUL.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/http/response_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  engine::ResponseHead head;
  while (!input.empty()) {
    size_t end = input.find('\n');
    std::string_view line = input.substr(0, end == std::string_view::npos ? input.size() : end + 1);
    input.remove_prefix(line.size());
    engine::HeaderLine parsed = engine::ParseHeaderLine(line);
    if (parsed.kind == engine::HeaderLine::Kind::Status && (parsed.status < 100 || parsed.status > 999))
      __builtin_trap();
    head.Feed(line);
  }
  const engine::HttpHeaderMap headers = head.Headers();
  // The lines handed to another thread parse to the same map.
  if (headers != engine::ResponseHead::ParseHeaderLines(head.TakeLines())) __builtin_trap();
  for (const auto& [name, value] : headers) {
    if (name.empty()) __builtin_trap();
    for (char c : name) {
      if (!engine::IsTokenChar(c)) __builtin_trap();
    }
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) __builtin_trap();
  }
  return 0;
}
