#include "util/dummy_component.h"

#include "engine/scene/class_registry.h"

namespace Vesperin {

namespace {
// DummyComponent is named in scene files, so it is described like any other component.
const engine::ClassRegistration kDummyComponentClass = engine::Describe<DummyComponent>("Vesperin.DummyComponent");
}  // namespace

DummyComponent* SharedRoutineHost(const std::string& name) {
  engine::SceneObject* so = engine::SceneObject::Find(name);
  if (!so) {
    so = engine::SceneObject::Create(name);
    engine::KeepAcrossSceneLoads(so);
  }
  if (auto* c = so->GetComponent<DummyComponent>()) return c;
  return so->AddComponent<DummyComponent>();
}

}  // namespace Vesperin
