/*
 * Finds the class name through the object's dynamic type, so a registered subclass reports its own
 * without an override.
 */
#include "engine/scene/component.h"

#include <typeindex>

#include "engine/scene/class_registry.h"

namespace engine {

Component::~Component() = default;

std::string_view Component::GetTypeName() const {
  if (const ClassDescription* d = ClassRegistry::FindByType(std::type_index(typeid(*this)))) return d->Name();
  return "Engine.Component";
}

}  // namespace engine
