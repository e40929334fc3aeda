// Cloning a scene object: the copy is built under an inactive root, so no behaviour is created
// before every field is copied; references that point into the original hierarchy are then
// redirected to the matching copies, and only then does the copy take the original's active flag.

#include <unordered_map>

#include "engine/core/log.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"

namespace engine {

namespace {

using CopyMap = std::unordered_map<const Object*, Object*>;

// One field value read from the original, held until the whole tree exists and its references can
// be remapped.
struct PendingField {
  Component* copy;
  const FieldDescription* field;
  Value value;
};

// Copies src and its live descendants depth first, recording each original and its copy in map and
// queueing the field values in fields. Only the top call passes inactiveRoot as true, which keeps
// the whole copy inactive while it grows.
SceneObject* CopyTree(const SceneObject& src, SceneObject* parent, CopyMap& map, std::vector<PendingField>& fields,
                      bool inactiveRoot) {
  SceneObject* dst = SceneObject::Create(src.GetName(), parent);
  if (inactiveRoot) dst->SetActive(false);
  dst->SetLocalPosition(src.GetLocalPosition());
  dst->SetLocalRotation(src.GetLocalRotation());
  dst->SetLocalScale(src.GetLocalScale());
  dst->SetObjectFlags(src.GetObjectFlags());
  dst->SetTag(src.GetTag());
  map[&src] = dst;
  for (const auto& c : src.Components()) {
    if (c->IsDestroyed()) continue;
    const Component& component = *c;
    const ClassDescription* d = ClassRegistry::FindByType(std::type_index(typeid(component)));
    if (!d || !d->CanCreate()) {
      Log::Warning("Instantiate: component of \"" + src.GetName() + "\" has no class description and is not copied");
      continue;
    }
    Component* copy = dst->AddComponentInstance(d->Create(), d->Hooks());
    if (!copy) continue;
    map[c.get()] = copy;
    if (c->IsBehaviour()) static_cast<Behaviour*>(copy)->SetEnabled(static_cast<const Behaviour&>(*c).IsEnabled());
    for (const FieldDescription* f : d->AllFields()) {
      // Both accessors are needed: get reads the original here, and set writes the copy later in
      // Instantiate.
      if (!f->get || !f->set) continue;
      fields.push_back({copy, f, f->get(*c)});
    }
  }
  for (const auto& child : src.Children()) {
    if (child->IsDestroyed()) continue;
    SceneObject* k = CopyTree(*child, dst, map, fields, false);
    // The child's own flag can be set at once, since the root above it is still inactive.
    k->SetActive(child->IsActiveSelf());
  }
  return dst;
}

// Rebuilds lists and maps recursively and swaps references whose target was copied. With A and its
// child B cloned, a field holding B gets the new B, while one holding an outside object C, or an
// expired target, keeps its value.
Value Remap(const Value& v, const CopyMap& map) {
  switch (v.GetType()) {
    case Value::Type::Object: {
      auto target = v.AsObject().object.Lock();
      if (!target) return v;
      auto it = map.find(target.get());
      if (it == map.end()) return v;
      return Value::ObjectRef{Handle<Object>(it->second)};
    }
    case Value::Type::List: {
      Value::List out;
      for (const auto& e : v.AsList()) out.push_back(Remap(e, map));
      return out;
    }
    case Value::Type::Map: {
      Value::Map out;
      for (const auto& [k, e] : v.AsMap()) out.emplace(k, Remap(e, map));
      return out;
    }
    default: return v;
  }
}

}  // namespace

SceneObject* Instantiate(const SceneObject* original, SceneObject* parent, bool worldPositionStays) {
  if (!original || original->IsDestroyed()) {
    Log::Error("Instantiate: the object to copy is missing or destroyed");
    return nullptr;
  }
  CopyMap map;
  std::vector<PendingField> fields;
  SceneObject* copy = CopyTree(*original, parent, map, fields, true);
  // CopyTree kept the local transform, which under another parent can mean another place in the
  // world, so the original's world position and rotation are put back. The scale stays the local
  // one.
  if (parent && worldPositionStays) {
    copy->SetPosition(original->GetPosition());
    copy->SetRotation(original->GetRotation());
  }
  for (auto& p : fields) {
    // A setter that throws costs only its own field: the error is logged and the loop goes on.
    try {
      p.field->set(*p.copy, Remap(p.value, map));
    } catch (const std::exception& e) {
      Log::Error("Instantiate: field \"" + p.field->name + "\" of \"" + copy->GetName() + "\" not copied: " + e.what());
    }
  }
  copy->SetActive(original->IsActiveSelf());
  return copy;
}

}  // namespace engine
