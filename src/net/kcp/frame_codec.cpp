// The pure codecs of the KCP clients: the 4-byte big-endian length head and the tagged frame.
// Lengths are checked against the bytes at hand before anything is read or allocated.

#include "engine/core/log.h"
#include "net/kcp/kcp_client.h"
#include "net/kcp/network_client.h"

namespace {
std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
void Put32(engine::Bytes& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 24));
  out.push_back(std::uint8_t(v >> 16));
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}
}  // namespace

namespace kcp {

std::optional<engine::Bytes> StripHead(engine::ByteSpan message) {
  if (message.size() < 4) {
    engine::Log::Warning("[KCPClient] message of " + std::to_string(message.size()) +
                         " bytes has no length head: dropped");
    return std::nullopt;
  }
  const std::uint32_t n = Get32(message.data());
  if (n > message.size() - 4) {
    engine::Log::Warning("[KCPClient] message head says " + std::to_string(n) + " bytes, " +
                         std::to_string(message.size() - 4) + " came: dropped");
    return std::nullopt;
  }
  return engine::Bytes(message.begin() + 4, message.begin() + 4 + n);
}

engine::Bytes AddHead(engine::ByteSpan body) {
  engine::Bytes out;
  out.reserve(4 + body.size());
  Put32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace kcp

engine::Bytes NetworkClient::BuildFrame(std::uint32_t tag, engine::ByteSpan payload, std::uint8_t msgType) {
  engine::Bytes out;
  out.reserve(9 + payload.size());
  out.push_back(msgType);
  Put32(out, static_cast<std::uint32_t>(payload.size()));
  if (msgType == 0) Put32(out, tag);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::optional<NetworkClient::Frame> NetworkClient::ParseFrame(engine::ByteSpan body) {
  if (body.size() < 5) return std::nullopt;
  Frame f;
  f.msgType = body[0];
  const std::uint32_t length = Get32(body.data() + 1);
  if (f.msgType != 0) return f;
  // Checked against what came before anything is read or allocated.
  if (body.size() < 9 || length > body.size() - 9) {
    engine::Log::Warning("[NetworkClient] data frame of " + std::to_string(body.size()) + " bytes announces " +
                         std::to_string(length) + " payload bytes: dropped");
    f.msgType = 0xFF;  // seen, but carries nothing
    return f;
  }
  f.tag = Get32(body.data() + 5);
  f.payload.assign(body.begin() + 9, body.begin() + 9 + length);
  return f;
}
