/*
 * Keeps the process-wide table of component class descriptions, found by name or by C++ type, and
 * answers questions about inheritance and fields. Descriptions refer to their base by name, and
 * Base() looks it up on each call, so a base may be registered after its subclasses. Subclass
 * tests and field searches walk that chain. The engine's two root classes are registered before
 * other classes are added or looked up.
 */
#include "engine/scene/class_registry.h"

#include <mutex>
#include <unordered_map>

#include "engine/core/log.h"

namespace engine {

const char* FieldKindName(FieldKind kind) noexcept {
  switch (kind) {
    case FieldKind::Bool: return "bool";
    case FieldKind::Integer: return "integer";
    case FieldKind::Number: return "number";
    case FieldKind::String: return "string";
    case FieldKind::StringList: return "string list";
    case FieldKind::Vector2: return "Vector2";
    case FieldKind::Vector3: return "Vector3";
    case FieldKind::Vector4: return "Vector4";
    case FieldKind::Color: return "Color";
    case FieldKind::Object: return "object";
    case FieldKind::Asset: return "asset";
    case FieldKind::TextAsset: return "text asset";
    case FieldKind::Texture: return "texture";
    case FieldKind::Sprite: return "sprite";
    case FieldKind::Material: return "material";
    case FieldKind::Font: return "font";
    case FieldKind::AudioClip: return "audio clip";
    case FieldKind::List: return "list";
    case FieldKind::Map: return "map";
    case FieldKind::Any: return "any";
  }
  return "?";
}

bool IsAssetKind(FieldKind kind) noexcept {
  // Goes by the field's own kind, so a List of sprites is not an asset kind.
  switch (kind) {
    case FieldKind::Asset:
    case FieldKind::TextAsset:
    case FieldKind::Texture:
    case FieldKind::Sprite:
    case FieldKind::Material:
    case FieldKind::Font:
    case FieldKind::AudioClip: return true;
    default: return false;
  }
}

namespace {

// Descriptions live in stable nodes for the whole process; lookups return raw pointers to them.
struct Registry {
  // Guards the containers below, not the contents of the descriptions handed out.
  std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<ClassDescription>> byName;
  std::unordered_map<std::type_index, const ClassDescription*> byType;
  std::vector<std::unique_ptr<ClassDescription>> replaced;  // kept: old pointers stay valid
};

Registry& R() {
  // Created on first use, so static registrations in other object files can run in whatever order,
  // and never deleted, so the pointers stay usable during static destruction.
  static Registry* r = new Registry();
  return *r;
}

// The two roots have no factory, so CanCreate() is false for them and Create() returns null.
struct BuiltIns {
  BuiltIns() {
    ClassRegistry::Add(ClassDescription(
        "Engine.Component", "", std::type_index(typeid(Component)), nullptr, [](const Component&) { return true; }, 0));
    ClassRegistry::Add(ClassDescription(
        "Engine.Behaviour", "Engine.Component", std::type_index(typeid(Behaviour)), nullptr,
        [](const Component& c) { return c.IsBehaviour(); }, kAllHooks));
  }
};

// The local static makes the constructor run once, even when several threads arrive together.
void EnsureBuiltIns() { static BuiltIns once; }

}  // namespace

ClassDescription::ClassDescription(std::string name, std::string baseName, std::type_index type, Factory factory,
                                   InstanceTest isInstance, uint32_t hooks)
    : name_(std::move(name)),
      baseName_(std::move(baseName)),
      type_(type),
      factory_(std::move(factory)),
      isInstance_(std::move(isInstance)),
      hooks_(hooks) {}

const ClassDescription* ClassDescription::Base() const {
  // A class naming itself as base counts as a root. Null also results when the base name is not
  // registered. The lookup locks the registry's non-recursive mutex, so do not call this while
  // holding it.
  if (baseName_.empty() || baseName_ == name_) return nullptr;
  return ClassRegistry::Find(baseName_);
}

bool ClassDescription::IsSubclassOf(std::string_view name) const {
  // The limit ends the walk when base names form a loop, such as A based on B and B based on A.
  // The class itself counts as its own subclass.
  int guard = 0;
  for (const ClassDescription* d = this; d && guard < 64; d = d->Base(), ++guard) {
    if (d->name_ == name) return true;
  }
  return false;
}

std::vector<const FieldDescription*> ClassDescription::AllFields() const {
  std::vector<const ClassDescription*> chain;
  for (const ClassDescription* d = this; d && chain.size() < 64; d = d->Base()) chain.push_back(d);
  std::vector<const FieldDescription*> out;
  // The chain was gathered from the derived class upwards, so it is read backwards to put base
  // fields first. A name declared in both base and subclass appears twice.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const auto& f : (*it)->fields_) out.push_back(&f);
  }
  return out;
}

const FieldDescription* ClassDescription::FindField(std::string_view name) const {
  int guard = 0;
  // Searching from the derived class upwards lets a subclass field hide a base field of the same
  // name.
  for (const ClassDescription* d = this; d && guard < 64; d = d->Base(), ++guard) {
    for (const auto& f : d->fields_) {
      if (f.name == name) return &f;
    }
  }
  return nullptr;
}

const ClassDescription& ClassRegistry::Add(ClassDescription description) {
  // The roots are exempt because they are added from inside EnsureBuiltIns(), and entering it
  // again would re-enter a static still being initialised. The call also has to precede the lock,
  // as it takes the same mutex.
  if (description.Name() != "Engine.Component" && description.Name() != "Engine.Behaviour") EnsureBuiltIns();
  auto& r = R();
  std::lock_guard lock(r.mutex);
  auto owned = std::make_unique<ClassDescription>(std::move(description));
  const ClassDescription* raw = owned.get();
  auto it = r.byName.find(raw->Name());
  if (it != r.byName.end()) {
    r.replaced.push_back(std::move(it->second));
    it->second = std::move(owned);
  } else {
    r.byName.emplace(raw->Name(), std::move(owned));
  }
  // When one C++ type is registered under two names, both names stay findable, but the type leads
  // to the one added last.
  r.byType[raw->Type()] = raw;
  return *raw;
}

const ClassDescription* ClassRegistry::Find(std::string_view name) {
  EnsureBuiltIns();
  auto& r = R();
  std::lock_guard lock(r.mutex);
  auto it = r.byName.find(std::string(name));
  return it == r.byName.end() ? nullptr : it->second.get();
}

const ClassDescription* ClassRegistry::FindByType(std::type_index type) {
  EnsureBuiltIns();
  auto& r = R();
  std::lock_guard lock(r.mutex);
  auto it = r.byType.find(type);
  return it == r.byType.end() ? nullptr : it->second;
}

std::vector<const ClassDescription*> ClassRegistry::All() {
  EnsureBuiltIns();
  auto& r = R();
  std::lock_guard lock(r.mutex);
  // The order is that of the hash map, hence unspecified, and replaced descriptions are left out.
  std::vector<const ClassDescription*> out;
  for (auto& [name, d] : r.byName) out.push_back(d.get());
  return out;
}

}  // namespace engine
