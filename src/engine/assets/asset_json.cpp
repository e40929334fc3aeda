/*
 * Gives asset kinds their printable names and turns raw bytes into an ordered JSON document.
 * Parsing takes two passes over the same text: a bracket count, then the nlohmann parser, whose
 * exceptions are rethrown as AssetFormatError.
 */
#include "engine/assets/asset_json.h"

#include <string>

#include "engine/assets/asset_kind.h"

namespace engine {

std::string_view AssetKindName(AssetKind kind) noexcept {
  switch (kind) {
    case AssetKind::Object: return "Object";
    case AssetKind::TextAsset: return "TextAsset";
    case AssetKind::Texture: return "Texture";
    case AssetKind::Texture2D: return "Texture2D";
    case AssetKind::Texture3D: return "Texture3D";
    case AssetKind::Sprite: return "Sprite";
    case AssetKind::SpriteAtlas: return "SpriteAtlas";
    case AssetKind::AudioClip: return "AudioClip";
    case AssetKind::Material: return "Material";
    case AssetKind::AnimationClip: return "AnimationClip";
    case AssetKind::SceneTemplate: return "SceneTemplate";
    case AssetKind::FontAsset: return "FontAsset";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // about a new kind that has no case.
  return "?";
}

nlohmann::ordered_json ParseAssetJson(ByteSpan text, std::string_view what) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (uint8_t c : text) {
    if (inString) {
      // Brackets inside strings must not count, so escapes are tracked: in "a\"[" the escaped
      // quote leaves the string open and the bracket is skipped.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"')
      inString = true;
    else if (c == '[' || c == '{') {
      // The 128th open level passes and the 129th throws.
      if (++depth > kAssetJsonMaxDepth) {
        throw AssetFormatError(std::string(what) + ": JSON nested deeper than " + std::to_string(kAssetJsonMaxDepth));
      }
    } else if (c == ']' || c == '}')
      --depth;
  }
  try {
    return nlohmann::ordered_json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    throw AssetFormatError(std::string(what) + ": bad JSON: " + e.what());
  }
}

}  // namespace engine
