/*
 * Registers IManager with the engine's class registry and defines its destructor.
 */
#include "hostbase/i_manager.h"

#include "engine/scene/class_registry.h"

namespace Vesperin {

namespace {
const engine::ClassRegistration kIManagerClass = engine::Describe<IManager>("Vesperin.IManager");
}

IManager::~IManager() = default;

}  // namespace Vesperin
