#pragma once
// Scene objects: a name, a transform in a hierarchy, an active flag and components.
//
// Ownership: the engine owns the root objects of the scene, a scene object owns its children
// and its components (shared pointers); everything else refers to them through Handle<T> or,
// for the current operation only, raw pointers. Destroyed objects are kept in memory until the
// end of the frame, so a callback that destroys its own object can still return safely.
//
// Transforms are stored local (position, rotation, scale relative to the parent); world values
// are computed through the parent chain on demand.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/matrix4x4.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"

namespace engine {

class Engine;

class SceneObject final : public Object {
  struct Key {};

 public:
  SceneObject(Key, Engine* engine, std::string name);
  ~SceneObject() override;

  // A new empty scene object in the current engine's scene (or under `parent`).
  static SceneObject* Create(std::string name = "SceneObject", SceneObject* parent = nullptr);
  [[nodiscard]] std::string_view GetTypeName() const override { return "Engine.SceneObject"; }

  // Finds an active object: by name anywhere in the scene (depth first, roots in order), or by
  // "/"-separated path from a root ("Root/Child/Leaf"; a leading "/" is allowed).
  static SceneObject* Find(std::string_view nameOrPath);

  // ---- hierarchy
  [[nodiscard]] SceneObject* GetParent() const noexcept { return parent_; }
  // Null parent makes it a root. With worldPositionStays the world transform is kept.
  void SetParent(SceneObject* parent, bool worldPositionStays = true);
  [[nodiscard]] SceneObject* GetRoot() noexcept;
  [[nodiscard]] size_t GetChildCount() const noexcept { return children_.size(); }
  [[nodiscard]] SceneObject* GetChild(size_t index) const;
  [[nodiscard]] const std::vector<std::shared_ptr<SceneObject>>& Children() const noexcept { return children_; }
  // A descendant by "/"-separated relative path, active or not.
  [[nodiscard]] SceneObject* FindChild(std::string_view path) const;
  // "Root/Child/This".
  [[nodiscard]] std::string GetPath() const;
  [[nodiscard]] int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  [[nodiscard]] bool IsChildOf(const SceneObject* ancestor) const noexcept;

  // ---- tag ("Untagged" unless set; the main camera's object is tagged "MainCamera")
  [[nodiscard]] const std::string& GetTag() const noexcept { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  [[nodiscard]] bool CompareTag(std::string_view tag) const noexcept { return tag_ == tag; }

  // ---- activity
  [[nodiscard]] bool IsActiveSelf() const noexcept { return activeSelf_; }
  [[nodiscard]] bool IsActiveInHierarchy() const noexcept { return activeInHierarchy_; }
  void SetActive(bool active);
  // Marks this object's root to stay when another scene is loaded.
  void SetSurvivesSceneLoad(bool survive);
  [[nodiscard]] bool SurvivesSceneLoad() const noexcept;

  // ---- transform
  [[nodiscard]] Vector3 GetLocalPosition() const noexcept { return localPosition_; }
  void SetLocalPosition(Vector3 p) noexcept { localPosition_ = p; }
  [[nodiscard]] Quaternion GetLocalRotation() const noexcept { return localRotation_; }
  void SetLocalRotation(Quaternion q) noexcept { localRotation_ = q; }
  [[nodiscard]] Vector3 GetLocalScale() const noexcept { return localScale_; }
  void SetLocalScale(Vector3 s) noexcept { localScale_ = s; }
  [[nodiscard]] Vector3 GetLocalEulerAngles() const { return localRotation_.ToEuler(); }
  void SetLocalEulerAngles(Vector3 deg) { localRotation_ = Quaternion::FromEuler(deg); }
  [[nodiscard]] Vector3 GetPosition() const;
  void SetPosition(Vector3 world);
  [[nodiscard]] Quaternion GetRotation() const;
  void SetRotation(Quaternion world);
  [[nodiscard]] Vector3 GetEulerAngles() const { return GetRotation().ToEuler(); }
  // World scale, exact only without rotated non-uniform parents.
  [[nodiscard]] Vector3 GetWorldScale() const;
  [[nodiscard]] Matrix4x4 LocalToWorldMatrix() const;
  [[nodiscard]] Matrix4x4 WorldToLocalMatrix() const { return LocalToWorldMatrix().Inverse(); }
  [[nodiscard]] Vector3 TransformPoint(Vector3 local) const { return LocalToWorldMatrix().MultiplyPoint3x4(local); }
  [[nodiscard]] Vector3 InverseTransformPoint(Vector3 world) const {
    return WorldToLocalMatrix().MultiplyPoint3x4(world);
  }

  // ---- components
  template <class T>
  T* AddComponent();
  // By registered class name ("Vesperin.LooperManager"); null (logged) when unknown or abstract.
  Component* AddComponent(std::string_view className);
  // Adds a component built elsewhere (a factory); `hooks` as HookMaskOf of its class.
  Component* AddComponentInstance(std::shared_ptr<Component> component, uint32_t hooks = kAllHooks);

  template <class T>
  [[nodiscard]] T* GetComponent() const;
  // By class name: the first component that is an instance of that class or of a subclass.
  [[nodiscard]] Component* GetComponent(std::string_view className) const;
  template <class T>
  [[nodiscard]] std::vector<T*> GetComponents() const;
  // f(T*) for each live component of type T in order, with no list built (for walks that run
  // every frame); f must not add or remove components of this object.
  template <class T, class F>
  void ForEachComponent(F&& f) const;
  template <class T>
  [[nodiscard]] T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  [[nodiscard]] T* GetComponentInParent() const;
  [[nodiscard]] const std::vector<std::shared_ptr<Component>>& Components() const noexcept { return components_; }

  [[nodiscard]] Engine& GetEngine() const noexcept { return *engine_; }
  [[nodiscard]] bool IsBeingDestroyed() const noexcept { return destroying_; }

 private:
  friend class Engine;
  void SetActiveInHierarchy(bool active);
  std::vector<std::shared_ptr<SceneObject>>& SiblingList();

  Engine* engine_;
  SceneObject* parent_ = nullptr;
  std::vector<std::shared_ptr<SceneObject>> children_;
  std::vector<std::shared_ptr<Component>> components_;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroying_ = false;
  bool survives_ = false;
  std::string tag_ = "Untagged";
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_{1, 1, 1};
};

// Destroys an object (scene object with its hierarchy, component, or any engine object) at the
// end of the frame, or at the end of the first frame `delay` seconds of game time later.
void Destroy(Object* object, double delay = 0);
// Destroys at once: OnDisable and OnDestroy run inside this call.
void DestroyImmediate(Object* object);
// A copy of `original` with its components (fields copied through their class descriptions) and
// children; references inside the copied hierarchy point at the copies. It becomes active (and
// its behaviours are created) only after everything is copied.
SceneObject* Instantiate(const SceneObject* original, SceneObject* parent = nullptr, bool worldPositionStays = false);
// Marks the root of `object` to stay when another scene is loaded.
void KeepAcrossSceneLoads(SceneObject* object);
// AddComponent by registered class name; null (logged) when `object` is missing or the class unknown.
Component* AddComponent(SceneObject* object, std::string_view className);

template <class T>
T* SceneObject::AddComponent() {
  static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a component class");
  auto c = std::make_shared<T>();
  T* raw = c.get();
  if (!AddComponentInstance(std::move(c), HookMaskOf<T>())) return nullptr;
  return raw;
}

template <class T>
T* SceneObject::GetComponent() const {
  for (const auto& c : components_) {
    if (c->IsDestroyed()) continue;
    if (auto* t = dynamic_cast<T*>(c.get())) return t;
  }
  return nullptr;
}

template <class T>
std::vector<T*> SceneObject::GetComponents() const {
  std::vector<T*> out;
  for (const auto& c : components_) {
    if (c->IsDestroyed()) continue;
    if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  }
  return out;
}

template <class T, class F>
void SceneObject::ForEachComponent(F&& f) const {
  for (const auto& c : components_) {
    if (c->IsDestroyed()) continue;
    if (auto* t = dynamic_cast<T*>(c.get())) f(t);
  }
}

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (T* t = GetComponent<T>()) return t;
  for (const auto& child : children_) {
    if (child->IsDestroyed()) continue;
    if (T* t = child->GetComponentInChildren<T>(includeInactive)) return t;
  }
  return nullptr;
}

template <class T>
T* SceneObject::GetComponentInParent() const {
  for (const SceneObject* o = this; o; o = o->parent_) {
    if (T* t = o->GetComponent<T>()) return t;
  }
  return nullptr;
}

}  // namespace engine
