#pragma once
// The asset kind a scene-file field of a given kind asks an asset resolver for.

#include "engine/assets/asset_kind.h"
#include "engine/scene/class_registry.h"

namespace engine {

[[nodiscard]] constexpr AssetKind AssetKindForField(FieldKind kind) noexcept {
  switch (kind) {
    case FieldKind::TextAsset: return AssetKind::TextAsset;
    case FieldKind::Texture: return AssetKind::Texture;
    case FieldKind::Sprite: return AssetKind::Sprite;
    case FieldKind::Material: return AssetKind::Material;
    case FieldKind::AudioClip: return AssetKind::AudioClip;
    default: return AssetKind::Object;
  }
}

}  // namespace engine
