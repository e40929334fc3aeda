// The KCP message head and the tagged frame: neither reads past its input, a parsed data frame's
// payload is exactly what its length says, and what we build parses back to itself.

#include <cstdint>
#include <cstdlib>

#include "engine/core/log.h"
#include "net/kcp/kcp_client.h"
#include "net/kcp/network_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    engine::Log::SetStderrEnabled(false);
    return true;
  }();
  (void)quiet;
  engine::ByteSpan input(data, size);
  if (auto body = kcp::StripHead(input)) {
    if (body->size() + 4 > size) std::abort();
  }
  if (auto frame = NetworkClient::ParseFrame(input); frame && frame->msgType == 0) {
    if (frame->payload.size() + 9 > size) std::abort();
    auto again = NetworkClient::ParseFrame(NetworkClient::BuildFrame(frame->tag, frame->payload, 0));
    if (!again || again->tag != frame->tag || again->payload != frame->payload) std::abort();
  }
  engine::Log::DeliverPending();
  return 0;
}
