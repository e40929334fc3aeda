/*
 * Builds materials from JSON and gives typed access to their properties. FromJson checks the shape
 * of each value up front, so the getters can convert without meeting unexpected element types.
 * Values live in properties_ as JSON, while texture objects live apart in textures_. Nothing here
 * links the two: a texture path is not loaded, and setting a texture leaves the path alone.
 */
#include "engine/assets/material.h"

#include "engine/assets/asset_json.h"
#include "engine/assets/texture.h"
#include "engine/assets/asset_kind.h"

namespace engine {

Material::Material(std::string name, std::string shaderName)
    : Object(std::move(name)), shaderName_(std::move(shaderName)) {}

// Throws AssetFormatError on a malformed description instead of returning null; AssetStore::Load
// catches and logs it.
std::shared_ptr<Material> Material::FromJson(std::string name, ByteSpan json) {
  const std::string what = "material '" + name + "'";
  auto doc = ParseAssetJson(json, what);
  if (!doc.is_object()) throw AssetFormatError(what + ": description is not a JSON object");
  auto shader = doc.find("shader");
  if (shader == doc.end() || !shader->is_string())
    throw AssetFormatError(what + ": member \"shader\" must be a string");
  auto material = std::make_shared<Material>(name, shader->get<std::string>());
  auto props = doc.find("properties");
  // A missing "properties" member is fine, but one of another type is an error.
  if (props == doc.end()) return material;
  if (!props->is_object()) throw AssetFormatError(what + ": member \"properties\" must be an object");
  for (auto& [key, value] : props->items()) {
    bool ok = value.is_number() || value.is_boolean() || value.is_string();
    // [1, 0.5] passes, while [], five numbers or [1, "a"] fail. null and nested objects match none
    // of the accepted types and fail too.
    if (value.is_array()) {
      ok = value.size() >= 1 && value.size() <= 4;
      for (const auto& c : value) ok = ok && c.is_number();
    }
    if (!ok) {
      throw AssetFormatError(what + ": property \"" + key +
                             "\" must be a number, a boolean, a texture path or 1 to 4 numbers");
    }
  }
  // Copied after the whole loop, so a single bad property means that no material is returned at
  // all.
  material->properties_ = *props;
  return material;
}

bool Material::HasProperty(std::string_view name) const { return properties_.contains(name); }

std::optional<float> Material::GetFloat(std::string_view name) const {
  auto it = properties_.find(name);
  if (it == properties_.end()) return std::nullopt;
  if (it->is_number()) return it->get<float>();
  // Booleans read as 1 or 0, so a switch can be used as a number. Strings and arrays give nothing.
  if (it->is_boolean()) return it->get<bool>() ? 1.0f : 0.0f;
  return std::nullopt;
}

std::optional<std::array<float, 4>> Material::GetVector(std::string_view name) const {
  auto it = properties_.find(name);
  if (it == properties_.end() || !it->is_array()) return std::nullopt;
  // Missing components stay 0: [1, 0.5] reads as {1, 0.5, 0, 0}. A plain number is not widened to
  // a vector and gives nothing.
  std::array<float, 4> v{0, 0, 0, 0};
  for (size_t i = 0; i < it->size() && i < 4; ++i) v[i] = (*it)[i].get<float>();
  return v;
}

std::optional<std::string> Material::GetTexturePath(std::string_view name) const {
  auto it = properties_.find(name);
  if (it == properties_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Replaces whatever was stored under the name, including its type: after this call on a texture
// path, GetTexturePath finds nothing.
void Material::SetFloat(std::string_view name, float value) { properties_[std::string(name)] = value; }

void Material::SetVector(std::string_view name, const std::array<float, 4>& value) {
  // The braces build a JSON array of four numbers, the form that GetVector reads.
  properties_[std::string(name)] = {value[0], value[1], value[2], value[3]};
}

void Material::SetTexture(const std::string& name, std::shared_ptr<Texture2D> texture) {
  // A null texture removes the entry, so null from GetTexture means that none is set.
  if (texture)
    textures_[name] = std::move(texture);
  else
    textures_.erase(name);
}

std::shared_ptr<Texture2D> Material::GetTexture(std::string_view name) const {
  auto it = textures_.find(name);
  return it == textures_.end() ? nullptr : it->second;
}

}  // namespace engine
