#pragma once
// A template scene object: its definition in the scene-file shape
//   {"name": "...", "active": true, "components": [...], "children": [...]}
// held as JSON for the scene library to instantiate. Only the shape of the object tree is checked
// here; components are the scene library's business.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/bytes.h"
#include "engine/core/object.h"

namespace engine {

class SceneTemplate : public Object {
 public:
  // Throws AssetFormatError when `definition` is not in the shape above.
  SceneTemplate(std::string name, nlohmann::ordered_json definition);
  [[nodiscard]] std::string_view GetTypeName() const override { return "Engine.SceneTemplate"; }

  [[nodiscard]] static std::shared_ptr<SceneTemplate> FromJson(std::string name, ByteSpan json);

  [[nodiscard]] const nlohmann::ordered_json& Definition() const { return definition_; }

 private:
  nlohmann::ordered_json definition_;
};

}  // namespace engine
