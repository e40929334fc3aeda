#pragma once
// Components: the parts a scene object is made of. The scene object owns its components; a
// component knows its scene object until it is destroyed. Behaviours (behaviour.h) add the life
// cycle; plain components only carry data.

#include <string_view>

#include "engine/core/object.h"

namespace engine {

class SceneObject;

class Component : public Object {
 public:
  ~Component() override;

  // The scene object this component belongs to; null once the component is destroyed.
  [[nodiscard]] SceneObject* GetSceneObject() const noexcept { return owner_; }
  // The registered class name ("Vesperin.GameApp"), or "Engine.Component" for undescribed classes.
  [[nodiscard]] std::string_view GetTypeName() const override;
  [[nodiscard]] virtual bool IsBehaviour() const noexcept { return false; }

 protected:
  Component() = default;

 private:
  friend class SceneObject;
  friend class Engine;
  friend class Behaviour;
  SceneObject* owner_ = nullptr;
  bool dying_ = false;
};

}  // namespace engine
