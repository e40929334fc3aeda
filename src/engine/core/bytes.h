#pragma once
// Byte arrays of the engine and the host. Scripts see them as Lua strings.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

using Bytes = std::vector<uint8_t>;
using ByteSpan = std::span<const uint8_t>;

[[nodiscard]] inline Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
[[nodiscard]] inline std::string ToText(ByteSpan b) { return std::string(b.begin(), b.end()); }
[[nodiscard]] inline ByteSpan AsSpan(std::string_view s) {
  return ByteSpan(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

}  // namespace engine
