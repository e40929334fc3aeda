#pragma once
// A component without fields or behaviour: static code starts its frame-stepped routines on one
// of these, on a shared scene object that survives scene loads.

#include <string>

#include "engine/scene/behaviour.h"
#include "engine/scene/scene_object.h"

namespace Vesperin {

class DummyComponent final : public engine::Behaviour {};

// The DummyComponent of the scene object named `name`: the existing object when there is one,
// otherwise a new one that survives scene loads. Main thread only.
DummyComponent* SharedRoutineHost(const std::string& name);

}  // namespace Vesperin
