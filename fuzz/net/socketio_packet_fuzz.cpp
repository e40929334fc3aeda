// Socket.IO packet text: parse, take attachments from the rest of the input, rebuild the
// payload, and check that what we encode parses again to the same text.
//
// Input: text, then optionally a NUL and attachment bodies separated by NUL.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/socketio/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string_view text = input.substr(0, nul);
  Packet p;
  try {
    p = Packet::Parse(text);
  } catch (const SocketIOException&) {
    return 0;
  }
  if (nul != std::string_view::npos) {
    std::string_view rest = input.substr(nul + 1);
    while (!rest.empty() && p.Attachments.size() < 64) {
      size_t next = rest.find('\0');
      p.Attachments.push_back(engine::ToBytes(rest.substr(0, next)));
      rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
    }
  }
  (void)p.Data();
  std::string encoded = p.Encode();
  Packet again = Packet::Parse(encoded);  // throws (and so fails) if our own text is refused
  if (again.Encode() != encoded) std::abort();
  return 0;
}
