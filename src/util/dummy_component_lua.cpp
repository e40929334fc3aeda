// Script face of Vesperin.DummyComponent: the shared routine host is a behaviour without members of
// its own, so scripts start routines on it as on any Engine.Behaviour.

#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "util/dummy_component.h"

namespace Vesperin {
namespace {

const script::Registrar kDummyComponentBindings([] {
  script::Bind<DummyComponent> b("Vesperin.DummyComponent");
  b.Extends<engine::Behaviour>();
  script::engine_lua::Prepare(b.Info());
});

}  // namespace
}  // namespace Vesperin
