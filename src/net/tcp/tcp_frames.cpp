// The TCP frame codec: a 16-bit little-endian length and the body.

#include "net/tcp/tcp_client.h"

namespace tcp {

// Takes whole frames off the front and leaves an unfinished one in `buffer` for the next call.
// Bytes 03 00 61 62 63 05 give one three-byte body and leave the 05.
std::vector<engine::Bytes> CutFrames(engine::Bytes& buffer) {
  std::vector<engine::Bytes> out;
  std::size_t at = 0;
  while (buffer.size() - at >= 2) {
    const std::size_t length = buffer[at] | std::size_t(buffer[at + 1]) << 8;
    if (buffer.size() - at - 2 < length) break;
    out.emplace_back(buffer.begin() + static_cast<std::ptrdiff_t>(at + 2),
                     buffer.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    at += 2 + length;
  }
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
  return out;
}

// Returns nothing for a body over the cap; an empty body gives the two bytes 00 00.
std::optional<engine::Bytes> Frame(engine::ByteSpan body) {
  if (body.size() > TCPClient::kMaxBody) return std::nullopt;
  engine::Bytes out(2 + body.size());
  out[0] = std::uint8_t(body.size());
  out[1] = std::uint8_t(body.size() >> 8);
  std::copy(body.begin(), body.end(), out.begin() + 2);
  return out;
}

}  // namespace tcp
