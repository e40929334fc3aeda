/*
 * Keeps a tree of scene objects in which shared owning lists point down, raw parent pointers point
 * up, and roots sit in the engine's own list. Moving or toggling an object recomputes its cached
 * activeInHierarchy_ flag; a change is passed down the tree, calling the engine's Awaken or Leave
 * for the behaviours met. World transforms are not cached but multiplied up the parent chain on
 * each call. Destroyed objects can still sit in the lists, so searches by name skip them.
 */
#include "engine/scene/scene_object.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/engine.h"

namespace engine {

namespace {

// Empty parts are dropped, so "/Root//Child/" gives "Root" and "Child". The parts are views into
// `path` and must not outlive its text.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// An inactive object ends the search of its whole branch, since nothing below it can be active in
// the hierarchy.
SceneObject* FindByName(const std::vector<std::shared_ptr<SceneObject>>& list, std::string_view name) {
  for (const auto& o : list) {
    if (o->IsDestroyed() || !o->IsActiveInHierarchy()) continue;
    if (o->GetName() == name) return o.get();
    if (SceneObject* found = FindByName(o->Children(), name)) return found;
  }
  return nullptr;
}

void CheckMainThread(const char* what) {
#ifdef VESPERIN_DEBUG
  if (!Log::IsMainThread()) Log::Assert(std::string(what) + " called off the main thread");
#else
  (void)what;
#endif
}

}  // namespace

// Key is a private type: the constructor must be public for make_shared, yet outside code is
// steered to Create, which also puts the object in an owning list.
SceneObject::SceneObject(Key, Engine* engine, std::string name) : Object(std::move(name)), engine_(engine) {}

SceneObject::~SceneObject() = default;

SceneObject* SceneObject::Create(std::string name, SceneObject* parent) {
  CheckMainThread("SceneObject::Create");
  Engine& e = Engine::Current();
  auto so = std::make_shared<SceneObject>(Key{}, &e, std::move(name));
  // The object is still made, but as a root, so the caller gets a usable pointer even after this
  // error.
  if (parent && (parent->IsDestroyed() || parent->destroying_)) {
    Log::Error("SceneObject \"" + so->GetName() + "\" cannot be created under a destroyed parent");
    parent = nullptr;
  }
  if (parent) {
    so->parent_ = parent;
    // A new object has activeSelf_ true, so the parent's flag alone decides; with no components
    // yet there is nothing to awaken.
    so->activeInHierarchy_ = parent->activeInHierarchy_;
    parent->children_.push_back(so);
  } else {
    e.roots_.push_back(so);
  }
  return so.get();
}

SceneObject* SceneObject::Find(std::string_view nameOrPath) {
  Engine* e = Engine::TryCurrent();
  if (!e || nameOrPath.empty()) return nullptr;
  if (nameOrPath.find('/') == std::string_view::npos) return FindByName(e->roots_, nameOrPath);
  auto parts = SplitPath(nameOrPath);
  if (parts.empty()) return nullptr;
  // Roots sharing a name are tried in turn, but below a root only the first live child of each
  // name is followed. If Root has two children "A" and only the second holds "B", "Root/A/B" is
  // not found.
  for (const auto& root : e->roots_) {
    if (root->IsDestroyed() || root->GetName() != parts[0]) continue;
    SceneObject* o = root.get();
    for (size_t i = 1; o && i < parts.size(); ++i) {
      SceneObject* next = nullptr;
      for (const auto& c : o->children_) {
        if (!c->IsDestroyed() && c->GetName() == parts[i]) {
          next = c.get();
          break;
        }
      }
      o = next;
    }
    if (o && o->activeInHierarchy_) return o;
  }
  return nullptr;
}

// ---------------------------------------------------------------- hierarchy

std::vector<std::shared_ptr<SceneObject>>& SceneObject::SiblingList() {
  return parent_ ? parent_->children_ : engine_->roots_;
}

// An object counts as its own child here, which lets SetParent refuse the object itself as well as
// its descendants.
bool SceneObject::IsChildOf(const SceneObject* ancestor) const noexcept {
  for (const SceneObject* p = this; p; p = p->parent_) {
    if (p == ancestor) return true;
  }
  return false;
}

void SceneObject::SetParent(SceneObject* parent, bool worldPositionStays) {
  if (parent == parent_ || destroying_ || IsDestroyed()) return;
  // A cycle would make every walk up the parent chain endless.
  if (parent && (parent->IsChildOf(this) || parent->destroying_ || parent->IsDestroyed())) {
    Log::Error("SceneObject \"" + GetName() + "\" cannot be moved under \"" + parent->GetName() + "\"");
    return;
  }
  // Read before parent_ changes, because world values are computed through the current chain.
  Vector3 worldPos = GetPosition();
  Quaternion worldRot = GetRotation();
  Vector3 worldScale = GetWorldScale();

  // The sibling list may hold the last owning pointer, so this one keeps the object alive between
  // erase and push_back.
  auto self = std::static_pointer_cast<SceneObject>(shared_from_this());
  std::erase_if(SiblingList(), [&](const std::shared_ptr<SceneObject>& p) { return p.get() == this; });
  // SiblingList follows parent_, so the erase above used the old list and the push below uses the
  // new one.
  parent_ = parent;
  SiblingList().push_back(self);

  if (worldPositionStays) {
    SetPosition(worldPos);
    SetRotation(worldRot);
    Vector3 ps = parent_ ? parent_->GetWorldScale() : Vector3::One();
    // World scale 6 under a parent scale of 2 becomes local 3; on a zero parent axis the world
    // value is kept to avoid dividing by zero.
    auto div = [](float a, float b) { return b != 0 ? a / b : a; };
    localScale_ = {div(worldScale.x, ps.x), div(worldScale.y, ps.y), div(worldScale.z, ps.z)};
  }
  // Done last, so callbacks triggered by the change see the new parent and transform.
  bool h = activeSelf_ && (!parent_ || parent_->activeInHierarchy_);
  if (h != activeInHierarchy_) SetActiveInHierarchy(h);
}

SceneObject* SceneObject::GetRoot() noexcept {
  SceneObject* o = this;
  while (o->parent_) o = o->parent_;
  return o;
}

SceneObject* SceneObject::GetChild(size_t index) const {
  return index < children_.size() ? children_[index].get() : nullptr;
}

// Unlike Find, inactive objects match. An empty path, or one of slashes only, gives null rather
// than this object.
SceneObject* SceneObject::FindChild(std::string_view path) const {
  const SceneObject* o = this;
  for (std::string_view part : SplitPath(path)) {
    const SceneObject* next = nullptr;
    for (const auto& c : o->children_) {
      if (!c->IsDestroyed() && c->GetName() == part) {
        next = c.get();
        break;
      }
    }
    if (!next) return nullptr;
    o = next;
  }
  return o == this ? nullptr : const_cast<SceneObject*>(o);
}

std::string SceneObject::GetPath() const {
  std::string path = GetName();
  for (const SceneObject* p = parent_; p; p = p->parent_) path = p->GetName() + "/" + path;
  return path;
}

int SceneObject::GetSiblingIndex() const {
  const auto& list = parent_ ? parent_->children_ : engine_->roots_;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].get() == this) return static_cast<int>(i);
  }
  return -1;
}

void SceneObject::SetSiblingIndex(int index) {
  auto& list = SiblingList();
  int from = GetSiblingIndex();
  if (from < 0) return;
  // The index counts positions after removal: in A B C D, moving A to 2 leaves B C D and inserts
  // before D, giving B C A D. Index 9 is clamped to 3, the end.
  int to = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
  auto self = list[static_cast<size_t>(from)];
  list.erase(list.begin() + from);
  list.insert(list.begin() + to, std::move(self));
}

// ---------------------------------------------------------------- activity

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active || IsDestroyed()) return;
  // Recorded even under an inactive parent, where it takes effect once the parent becomes active.
  activeSelf_ = active;
  if (destroying_) return;
  bool h = active && (!parent_ || parent_->activeInHierarchy_);
  if (h != activeInHierarchy_) SetActiveInHierarchy(h);
}

void SceneObject::SetActiveInHierarchy(bool active) {
  activeInHierarchy_ = active;
  // Callbacks may add or remove components, so the loop walks a copy whose shared pointers keep
  // each one alive.
  auto comps = components_;
  for (auto& c : comps) {
    // If a callback toggled this object, the nested call has already walked the tree with the
    // newer state, so this walk stops.
    if (activeInHierarchy_ != active || destroying_) return;  // changed by a callback
    if (!c->IsBehaviour() || c->owner_ != this || c->dying_) continue;
    auto& b = static_cast<Behaviour&>(*c);
    if (active) {
      engine_->Awaken(b);
    } else {
      engine_->Leave(b);
    }
  }
  // Copied only after the component callbacks, so children they added are included and those they
  // moved away are not.
  auto kids = children_;
  for (auto& k : kids) {
    if (activeInHierarchy_ != active || destroying_) return;
    if (k->parent_ != this || k->destroying_) continue;
    // A child switched off itself stays inactive when its parent is activated, and its branch is
    // left untouched.
    bool kh = active && k->activeSelf_;
    if (k->activeInHierarchy_ != kh) k->SetActiveInHierarchy(kh);
  }
}

// Only the root's flag counts, so an object later moved under another root follows that root.
void SceneObject::SetSurvivesSceneLoad(bool survive) { GetRoot()->survives_ = survive; }

bool SceneObject::SurvivesSceneLoad() const noexcept {
  const SceneObject* o = this;
  while (o->parent_) o = o->parent_;
  return o->survives_;
}

// ---------------------------------------------------------------- transform

Vector3 SceneObject::GetPosition() const {
  return parent_ ? parent_->LocalToWorldMatrix().MultiplyPoint3x4(localPosition_) : localPosition_;
}

void SceneObject::SetPosition(Vector3 world) {
  localPosition_ = parent_ ? parent_->WorldToLocalMatrix().MultiplyPoint3x4(world) : world;
}

Quaternion SceneObject::GetRotation() const {
  Quaternion q = localRotation_;
  // Parent rotations multiply from the left, so the local rotation applies first and the root's
  // last.
  for (const SceneObject* p = parent_; p; p = p->parent_) q = p->localRotation_ * q;
  return q;
}

void SceneObject::SetRotation(Quaternion world) {
  localRotation_ = parent_ ? parent_->GetRotation().Inverse() * world : world;
}

Vector3 SceneObject::GetWorldScale() const {
  Vector3 s = localScale_;
  // Multiplied per axis, ignoring rotation: scales 2, 3 and 0.5 along the chain give 3.
  for (const SceneObject* p = parent_; p; p = p->parent_) s = Vector3::Scale(p->localScale_, s);
  return s;
}

Matrix4x4 SceneObject::LocalToWorldMatrix() const {
  Matrix4x4 m = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  for (const SceneObject* p = parent_; p; p = p->parent_) {
    m = Matrix4x4::TRS(p->localPosition_, p->localRotation_, p->localScale_) * m;
  }
  return m;
}

// ---------------------------------------------------------------- components

Component* SceneObject::AddComponentInstance(std::shared_ptr<Component> component, uint32_t hooks) {
  if (!component) return nullptr;
  CheckMainThread("AddComponent");
  if (destroying_ || IsDestroyed()) {
    Log::Error("Component cannot be added to \"" + GetName() + "\": the object is being destroyed");
    return nullptr;
  }
  if (component->owner_) {
    Log::Error("Component is already attached to \"" + component->owner_->GetName() + "\"");
    return nullptr;
  }
  Component* raw = component.get();
  raw->owner_ = this;
  raw->SetName(GetName());
  components_.push_back(std::move(component));
  if (raw->IsBehaviour()) {
    auto& b = static_cast<Behaviour&>(*raw);
    b.hooks_ = hooks;
    // On an inactive object the behaviour waits until SetActiveInHierarchy awakens it.
    if (activeInHierarchy_) engine_->Awaken(b);
  }
  return raw;
}

Component* SceneObject::AddComponent(std::string_view className) {
  const ClassDescription* d = ClassRegistry::Find(className);
  if (!d || !d->CanCreate()) {
    Log::Error("AddComponent: unknown component class \"" + std::string(className) + "\"");
    return nullptr;
  }
  return AddComponentInstance(d->Create(), d->Hooks());
}

Component* SceneObject::GetComponent(std::string_view className) const {
  const ClassDescription* d = ClassRegistry::Find(className);
  for (const auto& c : components_) {
    if (c->IsDestroyed()) continue;
    // A class missing from the registry can match only by its exact type name.
    if (d ? d->IsInstance(*c) : c->GetTypeName() == className) return c.get();
  }
  return nullptr;
}

// ---------------------------------------------------------------- free functions

void Destroy(Object* object, double delay) {
  // With no current engine there is no frame end to wait for, so the object is marked at once and
  // `delay` is ignored.
  if (auto* e = Engine::TryCurrent()) {
    e->Destroy(object, delay);
  } else if (object) {
    object->MarkDestroyed();
  }
}

void DestroyImmediate(Object* object) {
  if (auto* e = Engine::TryCurrent()) {
    e->DestroyImmediate(object);
  } else if (object) {
    object->MarkDestroyed();
  }
}

Component* AddComponent(SceneObject* object, std::string_view className) {
  if (!object) {
    Log::Error("AddComponent: no scene object given for \"" + std::string(className) + "\"");
    return nullptr;
  }
  return object->AddComponent(className);
}

void KeepAcrossSceneLoads(SceneObject* object) {
  if (object) object->SetSurvivesSceneLoad(true);
}

}  // namespace engine
