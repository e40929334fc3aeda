/*
 * Maps a material's shader name to one of four built-in kinds, by exact name first and then by a
 * substring in any case. It never fails: unknown names fall back to the default.
 */
#include "engine/render/shaders.h"

#include <set>
#include <string>

#include "engine/assets/material.h"
#include "engine/core/ascii.h"
#include "engine/core/log.h"

namespace engine::render {
namespace {

// The part must be given in lower case, because only the name is lowered.
bool Contains(std::string_view name, std::string_view part) {
  std::string lower(name);
  for (char& c : lower) c = ascii::ToLower(c);
  return lower.find(part) != std::string::npos;
}

}  // namespace

ShaderKind FindShader(std::string_view name) {
  if (name.empty() || name == "UI/Default" || name == "Sprites/Default") return ShaderKind::Default;
  // The order decides for names that match twice: "Additive Shine" is additive.
  if (Contains(name, "additive")) return ShaderKind::Additive;
  if (Contains(name, "emoji")) return ShaderKind::Emoji;
  if (Contains(name, "shine")) return ShaderKind::Shine;
  static std::set<std::string, std::less<>> warned;
  // The cap bounds the set's memory; after 256 different unknown names, new ones fall back
  // silently.
  if (warned.size() < 256 && warned.insert(std::string(name)).second) {
    Log::Warning("no built-in shader \"" + std::string(name) + "\"; drawing with the default");
  }
  return ShaderKind::Default;
}

ShaderKind ShaderOf(const Material* material) {
  return material ? FindShader(material->ShaderName()) : ShaderKind::Default;
}

}  // namespace engine::render
