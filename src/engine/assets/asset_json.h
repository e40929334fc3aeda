#pragma once
// JSON of asset descriptions and manifests. The nesting depth is checked on the raw text before
// parsing, so a hostile file of deep brackets cannot exhaust the stack.

#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/bytes.h"

namespace engine {

inline constexpr int kAssetJsonMaxDepth = 128;

// Throws AssetFormatError naming `what` on bad JSON or too deep nesting.
[[nodiscard]] nlohmann::ordered_json ParseAssetJson(ByteSpan text, std::string_view what);

}  // namespace engine
