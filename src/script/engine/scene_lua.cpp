// Engine.Object, Engine.SceneObject, Engine.Component, Engine.Behaviour, Engine.RoutineHandle and
// Engine.Scene. Indices that scripts pass or read (GetChild, siblingIndex) count from 1, like Lua
// sequences.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "script/bind.h"
#include "script/engine/component_lookup.h"
#include "script/engine/engine_state.h"
#include "script/engine/engine_types.h"
#include "script/engine/lua_routine.h"

namespace script::engine_lua {

namespace {

using engine::Behaviour;
using engine::Component;
using engine::Handle;
using engine::Object;
using engine::Quaternion;
using engine::SceneObject;
using engine::Vector3;

// An empty tag type: Engine.Scene has static members only, but Bind needs a C++ type to hang them
// on.
struct SceneApi {};

// These supply the type names for the signature of StartRoutine, which is bound as a raw Lua
// function and so has no C++ parameter types to take them from.
std::string FunctionOrThread() { return "function|thread"; }
std::string AnyName() { return "any"; }
std::string HandleName() { return "Engine.RoutineHandle"; }

// The first match in component order wins. Destroyed components can still be in the list, so they
// are skipped before the matcher sees them. An empty ComponentRef means no match.
ComponentRef FirstComponent(const SceneObject& so, const ComponentMatcher& match) {
  for (const auto& c : so.Components()) {
    if (!c->IsDestroyed() && match(*c)) return {c.get()};
  }
  return {};
}

// Searches depth first, the object itself before its children: if A has children B and D, and B
// has child C, the order is A, B, C, D. Unless inactive objects are included, an inactive one ends
// the search of its whole branch.
ComponentRef InChildren(const SceneObject& so, const ComponentMatcher& match, bool includeInactive) {
  if (!includeInactive && !so.IsActiveInHierarchy()) return {};
  if (ComponentRef r = FirstComponent(so, match); r.component) return r;
  for (const auto& child : so.Children()) {
    if (child->IsDestroyed()) continue;
    if (ComponentRef r = InChildren(*child, match, includeInactive); r.component) return r;
  }
  return {};
}

ComponentRef GetComponentByName(const SceneObject& so, const std::string& name) {
  return FirstComponent(so, ComponentMatcher(name));
}

// Without a name every live component is returned. The matcher is built once, ahead of the loop,
// and stays empty in that case.
std::vector<ComponentRef> GetComponentsByName(const SceneObject& so, std::optional<std::string> name) {
  std::optional<ComponentMatcher> match;
  if (name) match.emplace(*name);
  std::vector<ComponentRef> out;
  for (const auto& c : so.Components()) {
    if (!c->IsDestroyed() && (!match || (*match)(*c))) out.push_back({c.get()});
  }
  return out;
}

// childCount, children and GetChild all go through this list, so their counts and positions agree
// even while destroyed children are still attached. The pointers do not own the objects.
std::vector<SceneObject*> LiveChildren(const SceneObject& so) {
  std::vector<SceneObject*> out;
  for (const auto& c : so.Children()) {
    if (!c->IsDestroyed()) out.push_back(c.get());
  }
  return out;
}

// IsNull, Destroy and DestroyImmediate take a Handle where other members take a reference, because
// they have to accept an object that may already be gone.
void BindObject() {
  Bind<Object> b("Engine.Object");
  b.Property(
       "name", [](const Object& o) { return o.GetName(); }, [](Object& o, std::string n) { o.SetName(std::move(n)); })
      .Property("instanceID", &Object::GetInstanceID)
      .Property("typeName", [](const Object& o) { return std::string(o.GetTypeName()); })
      .Static("IsNull", [](Handle<Object> h) { return h.IsNull(); })
      .Static("Destroy",
              [](Handle<Object> h, std::optional<double> delay) {
                // If the object no longer exists, Lock gives nothing and the call does nothing, so
                // a repeated Destroy does no harm. p also keeps the object alive during the call.
                // Without a delay, 0 is passed.
                if (auto p = h.Lock()) engine::Destroy(p.get(), delay.value_or(0));
              })
      .Static("DestroyImmediate",
              [](Handle<Object> h) {
                if (auto p = h.Lock()) engine::DestroyImmediate(p.get());
              })
      .Static("Instantiate", [](const SceneObject& original) { return engine::Instantiate(&original); })
      .Static("Instantiate",
              [](const SceneObject& original, SceneObject* parent) { return engine::Instantiate(&original, parent); })
      .Static("Instantiate",
              [](const SceneObject& original, SceneObject* parent, bool worldPositionStays) {
                // The shorter overloads above leave out what the script left out, so the defaults
                // of engine::Instantiate apply there.
                return engine::Instantiate(&original, parent, worldPositionStays);
              })
      .Static("KeepAcrossSceneLoads", [](SceneObject& so) { engine::KeepAcrossSceneLoads(&so); });
  Prepare(b.Info());
}

// Assigning parent and calling SetParent with one argument both keep the world position; only the
// two-argument form can choose otherwise. right, up, forward and TransformDirection use the
// rotation alone and ignore scale, while TransformVector goes through the full matrix. Translate
// adds to the local position, so it moves along the parent's axes. siblingIndex is shifted by one
// each way: the engine's 0 is the script's 1.
void BindSceneObject() {
  Bind<SceneObject> b("Engine.SceneObject");
  b.Extends<Object>()
      .Factory([] { return SceneObject::Create(); })
      .Factory([](std::string name) { return SceneObject::Create(std::move(name)); })
      .Factory([](std::string name, SceneObject* parent) { return SceneObject::Create(std::move(name), parent); })
      .Static("Find", [](const std::string& nameOrPath) { return SceneObject::Find(nameOrPath); })
      .Property(
          "tag", [](const SceneObject& so) { return so.GetTag(); },
          [](SceneObject& so, std::string tag) { so.SetTag(std::move(tag)); })
      .Method("CompareTag", [](const SceneObject& so, const std::string& tag) { return so.CompareTag(tag); })
      // hierarchy
      .Property("activeSelf", &SceneObject::IsActiveSelf)
      .Property("activeInHierarchy", &SceneObject::IsActiveInHierarchy)
      .Method("SetActive", &SceneObject::SetActive)
      .Property("parent", &SceneObject::GetParent, [](SceneObject& so, SceneObject* p) { so.SetParent(p, true); })
      .Method("SetParent", [](SceneObject& so, SceneObject* p) { so.SetParent(p, true); })
      .Method("SetParent",
              [](SceneObject& so, SceneObject* p, bool worldPositionStays) { so.SetParent(p, worldPositionStays); })
      .Property("root", [](SceneObject& so) { return so.GetRoot(); })
      .Property("childCount", [](const SceneObject& so) { return LiveChildren(so).size(); })
      .Property("children", &LiveChildren)
      .Method("GetChild",
              [](const SceneObject& so, int index) -> SceneObject* {
                auto kids = LiveChildren(so);
                // Testing index >= 1 first keeps a negative number from turning into a huge
                // size_t. Index 1 reads kids[0]; 0, negative numbers and anything past the end
                // give null.
                return index >= 1 && static_cast<size_t>(index) <= kids.size() ? kids[index - 1] : nullptr;
              })
      .Method("FindChild", [](const SceneObject& so, const std::string& path) { return so.FindChild(path); })
      .Method("GetPath", &SceneObject::GetPath)
      .Property(
          "siblingIndex", [](const SceneObject& so) { return so.GetSiblingIndex() + 1; },
          [](SceneObject& so, int i) { so.SetSiblingIndex(i - 1); })
      .Method("IsChildOf", [](const SceneObject& so, const SceneObject& other) { return so.IsChildOf(&other); })
      // transform
      .Property("localPosition", &SceneObject::GetLocalPosition, &SceneObject::SetLocalPosition)
      .Property("position", &SceneObject::GetPosition, &SceneObject::SetPosition)
      .Property("localRotation", &SceneObject::GetLocalRotation, &SceneObject::SetLocalRotation)
      .Property("rotation", &SceneObject::GetRotation, &SceneObject::SetRotation)
      .Property("localEulerAngles", &SceneObject::GetLocalEulerAngles, &SceneObject::SetLocalEulerAngles)
      .Property("eulerAngles", &SceneObject::GetEulerAngles,
                [](SceneObject& so, Vector3 e) { so.SetRotation(Quaternion::FromEuler(e)); })
      .Property("localScale", &SceneObject::GetLocalScale, &SceneObject::SetLocalScale)
      .Property("worldScale", &SceneObject::GetWorldScale)
      .Property("right", [](const SceneObject& so) { return so.GetRotation() * Vector3::Right(); })
      .Property("up", [](const SceneObject& so) { return so.GetRotation() * Vector3::Up(); })
      .Property("forward", [](const SceneObject& so) { return so.GetRotation() * Vector3::Forward(); })
      .Method("TransformPoint", [](const SceneObject& so, Vector3 p) { return so.TransformPoint(p); })
      .Method("InverseTransformPoint", [](const SceneObject& so, Vector3 p) { return so.InverseTransformPoint(p); })
      .Method("TransformDirection", [](const SceneObject& so, Vector3 d) { return so.GetRotation() * d; })
      .Method("InverseTransformDirection",
              [](const SceneObject& so, Vector3 d) { return so.GetRotation().Inverse() * d; })
      .Method("TransformVector",
              [](const SceneObject& so, Vector3 v) { return so.LocalToWorldMatrix().MultiplyVector(v); })
      .Method("InverseTransformVector",
              [](const SceneObject& so, Vector3 v) { return so.WorldToLocalMatrix().MultiplyVector(v); })
      .Method("Translate", [](SceneObject& so, Vector3 d) { so.SetLocalPosition(so.GetLocalPosition() + d); })
      // components
      .Method("GetComponent", &GetComponentByName)
      .Method("GetComponents", &GetComponentsByName)
      .Method("GetComponentInChildren",
              [](const SceneObject& so, const std::string& name, std::optional<bool> includeInactive) {
                // A missing flag counts as false, so by default inactive branches are left out.
                return InChildren(so, ComponentMatcher(name), includeInactive.value_or(false));
              })
      .Method("GetComponentInParent",
              [](const SceneObject& so, const std::string& name) {
                ComponentMatcher match(name);
                // Starts at the object itself and climbs to the root, so the nearest match wins.
                // Unlike the search in children, it does not look at whether objects are active.
                for (const SceneObject* o = &so; o; o = o->GetParent()) {
                  if (ComponentRef r = FirstComponent(*o, match); r.component) return r;
                }
                return ComponentRef{};
              })
      .Method("AddComponent",
              [](SceneObject& so, const std::string& name) { return ComponentRef{engine::AddComponent(&so, name)}; });
  Prepare(b.Info());
}

// Component is bound ahead of Behaviour, which extends it. A RoutineHandle can only be asked
// whether it runs; stopping goes through the behaviour.
void BindComponents() {
  Bind<Component> c("Engine.Component");
  c.Extends<Object>()
      .Property("sceneObject", &Component::GetSceneObject)
      .Method("GetComponent",
              [](const Component& self, const std::string& name) {
                SceneObject* so = self.GetSceneObject();
                // A component may have no scene object, in which case the lookup gives an empty
                // reference and no error.
                return so ? GetComponentByName(*so, name) : ComponentRef{};
              })
      .Method("GetComponents", [](const Component& self, std::optional<std::string> name) {
        SceneObject* so = self.GetSceneObject();
        return so ? GetComponentsByName(*so, std::move(name)) : std::vector<ComponentRef>{};
      });
  Prepare(c.Info());

  Bind<engine::RoutineHandle> h("Engine.RoutineHandle");
  h.Property("isRunning", &engine::RoutineHandle::IsRunning);
  Prepare(h.Info());

  Bind<Behaviour> b("Engine.Behaviour");
  b.Extends<Component>()
      .Property("enabled", &Behaviour::IsEnabled, &Behaviour::SetEnabled)
      .Property("isActiveAndEnabled", &Behaviour::IsActiveAndEnabled)
      .Method("StopRoutine", [](Behaviour& self, const engine::RoutineHandle& r) { self.StopRoutine(r); })
      .Method("StopAllRoutines", &Behaviour::StopAllRoutines)
      .Property("routineCount", &Behaviour::RunningRoutineCount);
  // Written by hand because StartRoutineFromLua reads the Lua stack directly: a function or thread
  // first, then any number of values for it, and a handle as the result. It must be complete
  // before the call below, which moves it away.
  Signature sig;
  sig.params = {&FunctionOrThread, &AnyName};
  sig.variadic = true;
  sig.results = {&HandleName};
  AddRawMethod(b.Info(), "StartRoutine", &StartRoutineFromLua, 1, INT_MAX, std::move(sig));
  Prepare(b.Info());
}

// Turns a missing engine into an exception with a clear message, so the callers below can use the
// reference without a null check.
engine::Engine& CurrentEngine() {
  engine::Engine* e = engine::Engine::TryCurrent();
  if (!e) throw std::runtime_error("no engine is running");
  return *e;
}

// Each lambda looks up the engine when the script calls it, so the class can be registered before
// an engine exists, and a later engine is picked up as well.
void BindScene() {
  Bind<SceneApi> b("Engine.Scene");
  b.Static("Load", [](const std::string& name) { return CurrentEngine().LoadScene(name); })
      .Static("Exists", [](const std::string& name) { return CurrentEngine().HasScene(name); })
      .Static("GetRootObjects", [] { return CurrentEngine().RootObjects(); })
      .StaticProperty("activeSceneName", [] { return CurrentEngine().ActiveSceneName(); });
  Prepare(b.Info());
}

// Bases come before the classes that extend them: Object first, then SceneObject and Component,
// and Behaviour after Component.
static Registrar reg([] {
  BindObject();
  BindSceneObject();
  BindComponents();
  BindScene();
});

}  // namespace

}  // namespace script::engine_lua
