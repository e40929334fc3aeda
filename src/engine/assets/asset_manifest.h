#pragma once
// Import settings that travel with a set of assets (the "manifest.json" entry of a bundle, or a
// "manifest.json" file in a folder of the built-in resources). See docs/formats.md:
//   {"version": 1,
//    "sprites":   {"<asset>": {"rect": [x, y, w, h], "pivot": [px, py], "pixelsPerUnit": 100}},
//    "atlases":   {"<atlas name>": {"sprites": ["<asset>", ...]}},
//    "templates": {"<template name>": {"name": ..., "active": ..., "components": [...], "children": [...]}}}
// Every member is optional. Names are kept in the order the file gives them.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/sprite.h"
#include "engine/core/bytes.h"

namespace engine {

inline constexpr const char* kAssetManifestName = "manifest.json";

struct SpriteSettings {
  std::optional<Rect> rect;  // whole texture when empty
  Vector2 pivot{0.5f, 0.5f};
  float pixelsPerUnit = 100.0f;
  Vector4 border;  // left, bottom, right, top in pixels
};

struct AssetManifest {
  std::map<std::string, SpriteSettings> sprites;
  std::map<std::string, std::vector<std::string>> atlases;
  std::map<std::string, nlohmann::ordered_json> templates;
  std::vector<std::string> atlasOrder;
  std::vector<std::string> templateOrder;
};

// Throws AssetFormatError naming `what` and the member at fault. With lowerCaseNames every asset
// name in the file is lower-cased (bundles list their assets in lower case).
[[nodiscard]] AssetManifest ParseAssetManifest(ByteSpan json, const std::string& what, bool lowerCaseNames);

}  // namespace engine
