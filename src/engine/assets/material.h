#pragma once
// A material: a shader name and named properties (numbers, vectors/colours of up to four numbers,
// booleans, texture paths), described in JSON:
//   {"shader": "UI/Default", "properties": {"_Color": [1, 0, 0, 1], "_Speed": 2.5, "_MainTex": "path"}}

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/bytes.h"
#include "engine/core/object.h"

namespace engine {

class Texture2D;

class Material : public Object {
 public:
  Material(std::string name, std::string shaderName);
  [[nodiscard]] std::string_view GetTypeName() const override { return "Engine.Material"; }

  // Throws AssetFormatError on a description that does not have the shape above.
  [[nodiscard]] static std::shared_ptr<Material> FromJson(std::string name, ByteSpan json);

  [[nodiscard]] const std::string& ShaderName() const { return shaderName_; }
  void SetShaderName(std::string shader) { shaderName_ = std::move(shader); }
  [[nodiscard]] bool HasProperty(std::string_view name) const;
  [[nodiscard]] std::optional<float> GetFloat(std::string_view name) const;
  // Missing components read as 0, a missing vector as nothing.
  [[nodiscard]] std::optional<std::array<float, 4>> GetVector(std::string_view name) const;
  [[nodiscard]] std::optional<std::string> GetTexturePath(std::string_view name) const;
  void SetFloat(std::string_view name, float value);
  void SetVector(std::string_view name, const std::array<float, 4>& value);
  [[nodiscard]] const nlohmann::ordered_json& Properties() const { return properties_; }
  // Texture objects by property name (set by code; descriptions name textures by path).
  void SetTexture(const std::string& name, std::shared_ptr<Texture2D> texture);
  [[nodiscard]] std::shared_ptr<Texture2D> GetTexture(std::string_view name) const;

 private:
  std::map<std::string, std::shared_ptr<Texture2D>, std::less<>> textures_;
  std::string shaderName_;
  nlohmann::ordered_json properties_ = nlohmann::ordered_json::object();
};

}  // namespace engine
