#pragma once
// Scene files and templates: scene objects, their components and editor-set fields as JSON.
//
//   {"objects": [{"name": "App", "active": true,
//                 "position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1],
//                 "components": [{"type": "Vesperin.GameApp", "enabled": true,
//                                 "fields": {"MainGameApp": "main",
//                                            "textAsset": {"asset": "boot/entry"},
//                                            "target": {"object": "App/Child"}}}],
//                 "children": [ ... ]}]}
//
// Only "name" is required of an object and "type" of a component. Fields are read through the
// class descriptions (class_registry.h), so a field value must suit the field's kind. Assets go
// through the installed asset resolver; object references ("/"-separated paths from a root,
// looked up first among the objects being loaded, then in the scene) are resolved once every
// object exists. Loading is all or nothing: objects are built under inactive roots, and only when
// every field is set do the roots take their own active flag (so OnCreate sees the fields). Any
// problem destroys what was built and throws SceneFileError naming the file, object and field.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/data/json.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"

namespace engine {

class Engine;

class SceneFileError : public std::runtime_error {
 public:
  SceneFileError(std::string file, std::string object, std::string field, const std::string& problem);
  [[nodiscard]] const std::string& File() const noexcept { return file_; }
  // Path of the object concerned ("Root/Child"), empty for file-level problems.
  [[nodiscard]] const std::string& ObjectPath() const noexcept { return object_; }
  // "Type.Name.field" or "Type.Name", empty when no component is concerned.
  [[nodiscard]] const std::string& Field() const noexcept { return field_; }

 private:
  std::string file_, object_, field_;
};

// Resolves {"asset": path} for a field of the given kind; null when there is no such asset.
using AssetResolver = std::function<std::shared_ptr<Object>(const std::string& path, FieldKind kind)>;
void SetAssetResolver(AssetResolver resolver);
// The installed resolver's asset for `path` as `kind`; null when there is none (or no resolver).
// For fields that convert nested values themselves (records holding assets).
std::shared_ptr<Object> ResolveAsset(const std::string& path, FieldKind kind);

// Loads a scene file's objects into the current scene; returns the roots made. Throws SceneFileError.
std::vector<SceneObject*> LoadSceneFile(const std::string& path);
// The same from text; `sourceName` names it in errors.
std::vector<SceneObject*> LoadSceneText(std::string_view text, const std::string& sourceName);
// Builds one object of the same shape as an entry of "objects" (a template), under `parent`.
SceneObject* InstantiateTemplate(const Json& object, SceneObject* parent, const std::string& sourceName);
// The same with `assets` asked first for every {"asset": path} (a bundle's own sprites for a
// template of that bundle), the installed resolver after it.
SceneObject* InstantiateTemplate(const Json& object, SceneObject* parent, const std::string& sourceName,
                                 const AssetResolver& assets);
SceneObject* InstantiateTemplateText(std::string_view text, SceneObject* parent, const std::string& sourceName);
// Registers scene `name` as the content of the file at `path` (load errors are logged).
void RegisterSceneFile(Engine& engine, std::string name, std::string path);

}  // namespace engine
