#pragma once
// Components: the parts a scene object is made of. The scene object owns its components; a
// component knows its scene object until it is destroyed. Behaviours (behaviour.h) add the life
// cycle; plain components only carry data.

#include <cstdint>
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
  // A number a subsystem gives its component classes so that a walk over every object of a tree
  // can switch on it without a type lookup; 0 when the class gave none.
  [[nodiscard]] uint8_t WalkTag() const noexcept { return walkTag_; }

 protected:
  Component() = default;
  void SetWalkTag(uint8_t tag) noexcept { walkTag_ = tag; }

 private:
  friend class SceneObject;
  friend class Engine;
  friend class Behaviour;
  SceneObject* owner_ = nullptr;
  bool dying_ = false;
  uint8_t walkTag_ = 0;
};

}  // namespace engine
