/*
 * Turns JSON text into scene objects, for whole scenes and for single templates. A Loader builds
 * each root inactive, fills in transforms, components and children, and sets plain fields straight
 * away through Convert. Fields that refer to objects are queued, because their targets may come
 * later in the document; Finish resolves them once every root exists and then applies the active
 * flags. A problem inside a value is thrown as Problem and rethrown as SceneFileError with its
 * source, object and field, and Guard destroys the partly built roots on the way out. Assets come
 * from a resolver installed for the process, or first from one local to the thread.
 */
#include "engine/scene/scene_file.h"

#include <mutex>

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/scene/engine.h"

namespace engine {

namespace {

std::mutex gResolverMutex;
AssetResolver gResolver;

// Asked before the installed resolver while a template instantiates with assets of its own.
thread_local const AssetResolver* tLocalResolver = nullptr;

// Returns a copy so that the lock is released before the resolver runs. A resolver that itself
// calls ResolveAsset or SetAssetResolver therefore does not deadlock.
AssetResolver CurrentResolver() {
  std::lock_guard lock(gResolverMutex);
  return gResolver;
}

// A problem inside one value; the loader adds the file, object and field.
struct Problem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A reference is an object with exactly one member. {"object": "A"} is one, while {"object": "A",
// "x": 1} is an ordinary map.
bool IsRef(const Json& j, const char* key) { return j.is_object() && j.size() == 1 && j.contains(key); }

// Decides whether a field has to wait for Finish. An asset reference is not searched, since it
// needs no other scene object.
bool ContainsObjectRef(const Json& j) {
  if (IsRef(j, "object")) return true;
  // Lists and maps (records) may hold references at any depth.
  if (j.is_array() || (j.is_object() && !IsRef(j, "asset"))) {
    for (const auto& e : j) {
      if (ContainsObjectRef(e)) return true;
    }
  }
  return false;
}

float Num(const Json& j, const char* what) {
  if (!j.is_number())
    throw Problem(std::string("expected a number for ") + what + ", got " + std::string(JsonTypeName(j)));
  return j.get<float>();
}

// Reads n components, with names giving the member letter for each slot, so "rgb" fills x, y and
// z. An array must have exactly n entries. An object may leave members out, and those keep the
// value a new Vector4 has: {"y": 2} changes only y. Unknown members are an error.
Vector4 ReadVector(const Json& j, size_t n, const char* names) {
  Vector4 v;
  float* out[4] = {&v.x, &v.y, &v.z, &v.w};
  if (j.is_array()) {
    if (j.size() != n) throw Problem("expected an array of " + std::to_string(n) + " numbers");
    for (size_t i = 0; i < n; ++i) *out[i] = Num(j[i], "a vector entry");
    return v;
  }
  if (j.is_object()) {
    for (const auto& [k, e] : j.items()) {
      bool known = false;
      for (size_t i = 0; i < n; ++i) {
        if (k.size() == 1 && k[0] == names[i]) {
          *out[i] = Num(e, "a vector entry");
          known = true;
        }
      }
      if (!known) throw Problem("unknown vector member \"" + k + "\"");
    }
    return v;
  }
  throw Problem("expected an array of " + std::to_string(n) + " numbers, got " + std::string(JsonTypeName(j)));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts a hexadecimal string, an array or an object. Alpha is 1 when it is not given, in all
// three forms.
Vector4 ReadColor(const Json& j) {
  if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#')
      throw Problem("expected a colour as \"#RRGGBB\" or \"#RRGGBBAA\"");
    float c[4] = {0, 0, 0, 1};
    // i steps over pairs of digits after the '#', and i / 2 is the channel. For "#FF8000", i = 0,
    // 2, 4 gives 255, 128 and 0, so about 1, 0.502 and 0, and c[3] keeps its 1. With nine
    // characters, i = 6 fills alpha as well.
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      int hi = HexDigit(s[i + 1]), lo = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) throw Problem("bad hexadecimal digit in colour \"" + s + "\"");
      c[i / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return {c[0], c[1], c[2], c[3]};
  }
  if (j.is_array() && j.size() == 3) {
    Vector4 v = ReadVector(j, 3, "rgb");
    v.w = 1;
    return v;
  }
  // Only a missing "a" leads here. An object that has it goes to the four-member read below, where
  // "a" is a known name.
  if (j.is_object() && !j.contains("a")) {
    Vector4 v = ReadVector(j, 3, "rgb");
    v.w = 1;
    return v;
  }
  return ReadVector(j, 4, "rgba");
}

using ObjectLookup = std::function<SceneObject*(const std::string& path)>;

// Declared ahead because ConvertAny calls it for list elements while Convert itself hands lists,
// maps and untyped values to ConvertAny.
Value Convert(const Json& j, FieldKind kind, FieldKind elementKind, const ObjectLookup& lookup);

// Tries the thread's local resolver first and falls back to the installed one when that returns
// null. The path is kept in the AssetRef beside the loaded object.
Value ConvertAsset(const Json& j, FieldKind kind) {
  if (!IsRef(j, "asset") || !j["asset"].is_string()) throw Problem("expected {\"asset\": \"path\"}");
  std::string path = j["asset"].get<std::string>();
  // Two checks: a local resolver may be absent, or present but an empty function that must not be
  // called.
  if (tLocalResolver && *tLocalResolver) {
    if (std::shared_ptr<Object> local = (*tLocalResolver)(path, kind)) return Value::AssetRef{std::move(local), std::move(path)};
  }
  AssetResolver resolver = CurrentResolver();
  if (!resolver) throw Problem("asset \"" + path + "\" cannot be resolved: no asset resolver is installed");
  std::shared_ptr<Object> asset = resolver(path, kind);
  if (!asset) throw Problem(std::string(FieldKindName(kind)) + " \"" + path + "\" not found");
  return Value::AssetRef{std::move(asset), std::move(path)};
}

// Without a lookup every path counts as not found, so values with object references must go
// through Finish, which supplies one.
Value ConvertObject(const Json& j, const ObjectLookup& lookup) {
  if (!IsRef(j, "object") || !j["object"].is_string()) throw Problem("expected {\"object\": \"Path/To/Object\"}");
  std::string path = j["object"].get<std::string>();
  SceneObject* so = lookup ? lookup(path) : nullptr;
  if (!so) throw Problem("object \"" + path + "\" not found");
  return Value::ObjectRef{Handle<Object>(so)};
}

// Converts by the JSON type alone. elementKind matters only for the entries of an array and for
// the kind of asset asked for when the value is an asset reference.
Value ConvertAny(const Json& j, FieldKind elementKind, const ObjectLookup& lookup) {
  switch (j.type()) {
    case Json::value_t::null: return Value();
    case Json::value_t::boolean: return j.get<bool>();
    case Json::value_t::number_integer: return j.get<int64_t>();
    case Json::value_t::number_unsigned:
      // Integers are kept as int64_t, so anything above INT64_MAX is refused here and cannot wrap
      // to a negative number in the cast.
      if (j.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) throw Problem("integer out of range");
      return static_cast<int64_t>(j.get<uint64_t>());
    case Json::value_t::number_float: return j.get<double>();
    case Json::value_t::string: return j.get<std::string>();
    case Json::value_t::array: {
      Value::List list;
      // The entries get the declared element kind, but their own element kind is Any, so in a list
      // of lists the inner entries are typed by their JSON alone.
      for (const auto& e : j) list.push_back(Convert(e, elementKind, FieldKind::Any, lookup));
      return list;
    }
    case Json::value_t::object: {
      // A list of textures asks the resolver for a texture; where no asset kind was declared, the
      // general Asset kind is used.
      if (IsRef(j, "asset")) return ConvertAsset(j, IsAssetKind(elementKind) ? elementKind : FieldKind::Asset);
      if (IsRef(j, "object")) return ConvertObject(j, lookup);
      Value::Map map;
      for (const auto& [k, e] : j.items()) map.emplace(k, ConvertAny(e, FieldKind::Any, lookup));
      return map;
    }
    default: throw Problem("unsupported JSON value");
  }
}

// Converts a value to the declared kind of a field and throws Problem when the JSON does not fit.
// Null gives an empty Value, except for Bool, Integer and Number, where it falls through to the
// type check and is refused.
Value Convert(const Json& j, FieldKind kind, FieldKind elementKind, const ObjectLookup& lookup) {
  if (j.is_null() && kind != FieldKind::Bool && kind != FieldKind::Integer && kind != FieldKind::Number) return Value();
  auto expect = [&](bool ok, const char* what) {
    if (!ok) throw Problem(std::string("expected ") + what + ", got " + std::string(JsonTypeName(j)));
  };
  switch (kind) {
    case FieldKind::Bool: expect(j.is_boolean(), "a boolean"); return j.get<bool>();
    case FieldKind::Integer: {
      expect(j.is_number(), "an integer");
      // Goes through ConvertAny for its range check, then lets AsInteger decide whether the number
      // will do. Its ValueError becomes a Problem that quotes the JSON.
      Value v = ConvertAny(j, FieldKind::Any, lookup);
      try {
        return v.AsInteger();
      } catch (const ValueError&) {
        throw Problem("expected an integer, got " + j.dump());
      }
    }
    case FieldKind::Number: expect(j.is_number(), "a number"); return j.get<double>();
    case FieldKind::String: expect(j.is_string(), "a string"); return j.get<std::string>();
    case FieldKind::StringList: {
      expect(j.is_array(), "an array of strings");
      Value::StringList list;
      for (const auto& e : j) {
        if (!e.is_string()) throw Problem("expected an array of strings, found " + std::string(JsonTypeName(e)));
        list.push_back(e.get<std::string>());
      }
      return list;
    }
    case FieldKind::Vector2: return ReadVector(j, 2, "xy");
    case FieldKind::Vector3: return ReadVector(j, 3, "xyz");
    case FieldKind::Vector4: return ReadVector(j, 4, "xyzw");
    case FieldKind::Color: return ReadColor(j);
    case FieldKind::Object: return ConvertObject(j, lookup);
    case FieldKind::Asset:
    case FieldKind::TextAsset:
    case FieldKind::Texture:
    case FieldKind::Sprite:
    case FieldKind::Material:
    case FieldKind::Font:
    case FieldKind::AudioClip: return ConvertAsset(j, kind);
    case FieldKind::List: expect(j.is_array(), "an array"); return ConvertAny(j, elementKind, lookup);
    case FieldKind::Map:
      // A single-member reference object is also a JSON object, and ConvertAny would turn it into
      // a reference, so it is refused where a map is declared.
      expect(j.is_object() && !IsRef(j, "asset") && !IsRef(j, "object"), "an object");
      return ConvertAny(j, FieldKind::Any, lookup);
    case FieldKind::Any: return ConvertAny(j, elementKind, lookup);
  }
  throw Problem("unsupported field kind");
}

// One load (a scene file or a template): builds, sets fields, resolves references, activates.
class Loader {
 public:
  explicit Loader(std::string source) : source_(std::move(source)) {}

  // where names the object in errors raised before it has a name, such as "objects[2]". Both the
  // name and the active flag are read before Create, so a bad value in either leaves no object
  // behind.
  SceneObject* BuildRoot(const Json& j, SceneObject* parent, const std::string& where) {
    if (!j.is_object()) Fail(where, "", "expected an object, got " + std::string(JsonTypeName(j)));
    bool active = ReadActive(j, where);
    SceneObject* so = SceneObject::Create(ReadName(j, where), parent);
    so->SetActive(false);  // nothing is created before every field is set
    // Recorded before Fill, so that Abandon can find and destroy this root if filling it throws.
    roots_.push_back({Handle<SceneObject>(so), active});
    Fill(*so, j);
    return so;
  }

  // Call once, after all roots are built. References are set first and roots activated last, so a
  // behaviour that starts on activation finds its reference fields filled.
  void Finish() {
    for (auto& r : refs_) {
      // The component may have gone since it was queued; its field is then skipped without an
      // error.
      auto c = r.component.Lock();
      if (!c) continue;
      try {
        r.field->set(*c, Convert(*r.json, r.field->kind, r.field->elementKind,
                                 [this](const std::string& p) { return Lookup(p); }));
      } catch (const std::exception& e) {
        Fail(r.objectPath, r.fieldName, e.what());
      }
    }
    for (auto& r : roots_) {
      if (auto so = r.object.Lock()) so->SetActive(r.active);
    }
  }

  // Destroys what was built; the roots are still inactive, so no behaviour was created.
  void Abandon() {
    for (auto& r : roots_) {
      if (auto so = r.object.Lock()) DestroyImmediate(so.get());
    }
    roots_.clear();
  }

  [[nodiscard]] std::vector<SceneObject*> Roots() const {
    std::vector<SceneObject*> out;
    for (auto& r : roots_) {
      if (SceneObject* so = r.object.Get()) out.push_back(so);
    }
    return out;
  }

  // Being noreturn, it lets callers use an iterator or pointer straight after the check that would
  // have called it.
  [[noreturn]] void Fail(const std::string& object, const std::string& field, const std::string& problem) const {
    throw SceneFileError(source_, object, field, problem);
  }

 private:
  struct Root {
    Handle<SceneObject> object;
    bool active;
  };
  // A field assignment put off until Finish. json points into the caller's document, which
  // therefore has to stay alive and unchanged until Finish has run.
  struct Ref {
    Handle<Component> component;
    const FieldDescription* field;
    const Json* json;
    std::string objectPath;
    std::string fieldName;
  };

  std::string ReadName(const Json& j, const std::string& where) const {
    auto it = j.find("name");
    if (it == j.end() || !it->is_string()) Fail(where, "", "every object needs a \"name\" string");
    return it->get<std::string>();
  }

  bool ReadActive(const Json& j, const std::string& where) const {
    auto it = j.find("active");
    if (it == j.end()) return true;
    if (!it->is_boolean()) Fail(where, "", "\"active\" must be a boolean");
    return it->get<bool>();
  }

  // Fills an object from its JSON and recurses into its children. Keys are checked before anything
  // is applied, so a misspelt member is an error and is not silently ignored.
  void Fill(SceneObject& so, const Json& j) {
    const std::string path = so.GetPath();
    for (const auto& [key, v] : j.items()) {
      if (key != "name" && key != "active" && key != "tag" && key != "components" && key != "children" && key != "position" &&
          key != "rotation" && key != "scale") {
        Fail(path, "", "unknown object member \"" + key + "\"");
      }
    }
    if (auto it = j.find("tag"); it != j.end()) {
      if (!it->is_string()) Fail(path, "", "\"tag\" must be a string");
      so.SetTag(it->get<std::string>());
    }
    try {
      if (j.contains("position")) so.SetLocalPosition(ReadVector(j["position"], 3, "xyz").XYZ());
      // The file gives rotation as three Euler angles, in contrast to the rotation value that
      // Instantiate copies.
      if (j.contains("rotation")) so.SetLocalEulerAngles(ReadVector(j["rotation"], 3, "xyz").XYZ());
      if (j.contains("scale")) so.SetLocalScale(ReadVector(j["scale"], 3, "xyz").XYZ());
    } catch (const Problem& p) {
      // ReadVector knows neither file nor object, so its Problem is rethrown with the path added.
      Fail(path, "", std::string("transform: ") + p.what());
    }
    if (auto it = j.find("components"); it != j.end()) {
      if (!it->is_array()) Fail(path, "", "\"components\" must be an array");
      for (const auto& cj : *it) AddComponentFrom(so, cj, path);
    }
    if (auto it = j.find("children"); it != j.end()) {
      if (!it->is_array()) Fail(path, "", "\"children\" must be an array");
      for (const auto& kj : *it) {
        if (!kj.is_object()) Fail(path, "", "a child must be an object");
        // The child has no name yet when ReadName can fail, so "/?" after the parent's path stands
        // for it in the message.
        SceneObject* child = SceneObject::Create(ReadName(kj, path + "/?"), &so);
        // Unlike a root, a child takes its flag at once: the inactive root above holds the whole
        // tree back until Finish.
        child->SetActive(ReadActive(kj, child->GetPath()));
        Fill(*child, kj);
      }
    }
  }

  // Adds one component, then its enabled flag, then its fields. Errors name the component type
  // until a field is reached, and from then on "Type.field".
  void AddComponentFrom(SceneObject& so, const Json& cj, const std::string& path) {
    if (!cj.is_object()) Fail(path, "", "a component must be an object");
    auto t = cj.find("type");
    if (t == cj.end() || !t->is_string()) Fail(path, "", "every component needs a \"type\" string");
    const std::string type = t->get<std::string>();
    for (const auto& [key, v] : cj.items()) {
      if (key != "type" && key != "enabled" && key != "fields")
        Fail(path, type, "unknown component member \"" + key + "\"");
    }
    const ClassDescription* d = ClassRegistry::Find(type);
    if (!d) Fail(path, type, "unknown component type");
    if (!d->CanCreate()) Fail(path, type, "component type cannot be created (abstract)");
    Component* c = so.AddComponentInstance(d->Create(), d->Hooks());
    if (!c) Fail(path, type, "component could not be added");
    if (auto e = cj.find("enabled"); e != cj.end()) {
      if (!e->is_boolean()) Fail(path, type, "\"enabled\" must be a boolean");
      // For a component that is not a behaviour the flag is still checked for its type but has no
      // effect.
      if (c->IsBehaviour()) static_cast<Behaviour*>(c)->SetEnabled(e->get<bool>());
    }
    auto f = cj.find("fields");
    if (f == cj.end()) return;
    if (!f->is_object()) Fail(path, type, "\"fields\" must be an object");
    for (const auto& [name, value] : f->items()) {
      const std::string fieldName = type + "." + name;
      const FieldDescription* fd = d->FindField(name);
      if (!fd || !fd->set) Fail(path, fieldName, "unknown field");
      // The declared kind is not enough to go by: a list, a map or an untyped field can hold a
      // reference deep inside, and the whole field then waits.
      if (fd->kind == FieldKind::Object || ContainsObjectRef(value)) {
        refs_.push_back({Handle<Component>(c), fd, &value, path, fieldName});
        continue;
      }
      try {
        // The null lookup is fine here, since a value holding any object reference was queued
        // above.
        fd->set(*c, Convert(value, fd->kind, fd->elementKind, nullptr));
      } catch (const std::exception& e) {
        Fail(path, fieldName, e.what());
      }
    }
  }

  // Paths name a root first: the objects of this load are searched before the rest of the scene.
  SceneObject* Lookup(const std::string& path) const {
    std::string_view p = path;
    if (!p.empty() && p.front() == '/') p.remove_prefix(1);
    size_t slash = p.find('/');
    // With no slash, substr(0, npos) takes the whole path and rest stays empty. "/Ship/Wing/Gun"
    // splits into the root name "Ship" and the rest "Wing/Gun".
    std::string_view rootName = p.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
    auto descend = [&](SceneObject* root) -> SceneObject* {
      if (!root || root->GetName() != rootName) return nullptr;
      return rest.empty() ? root : root->FindChild(rest);
    };
    // Several roots may share a name. A null result moves on to the next one, so the first root
    // that has the whole path wins.
    for (auto& r : roots_) {
      if (SceneObject* so = descend(r.object.Get())) return so;
    }
    for (SceneObject* root : Engine::Current().RootObjects()) {
      if (SceneObject* so = descend(root)) return so;
    }
    return nullptr;
  }

  std::string source_;
  std::vector<Root> roots_;
  std::vector<Ref> refs_;
};

Json ParseOrFail(std::string_view text, const std::string& source) {
  try {
    return ParseJson(text);
  } catch (const JsonError& e) {
    throw SceneFileError(source, "", "", std::string("invalid JSON: ") + e.what());
  }
}

// Runs a load step and passes its result through. On any exception it destroys what the loader
// built and rethrows, so the caller sees the first error and no half-built objects.
template <class F>
auto Guard(Loader& loader, F&& f) {
  try {
    return f();
  } catch (...) {
    loader.Abandon();
    throw;
  }
}

}  // namespace

// The message is put together in the base initialiser, which runs before the members take the
// strings by move. Empty parts are left out: with an object and a field it reads like level.json:
// object "Ship/Wing": "Light.range": expected a number.
SceneFileError::SceneFileError(std::string file, std::string object, std::string field, const std::string& problem)
    : std::runtime_error([&] {
        std::string m = file;
        if (!object.empty()) m += ": object \"" + object + "\"";
        if (!field.empty()) m += ": \"" + field + "\"";
        return m + ": " + problem;
      }()),
      file_(std::move(file)),
      object_(std::move(object)),
      field_(std::move(field)) {}

// Passing an empty function removes the resolver. A conversion already under way goes on with the
// copy it took.
void SetAssetResolver(AssetResolver resolver) {
  std::lock_guard lock(gResolverMutex);
  gResolver = std::move(resolver);
}

// Asks only the installed resolver, not the thread's local one, and returns null where
// ConvertAsset would throw.
std::shared_ptr<Object> ResolveAsset(const std::string& path, FieldKind kind) {
  AssetResolver resolver = CurrentResolver();
  return resolver ? resolver(path, kind) : nullptr;
}

// doc has to outlive Finish, because the queued references point into it; as a local of this
// function it does.
std::vector<SceneObject*> LoadSceneText(std::string_view text, const std::string& sourceName) {
  Json doc = ParseOrFail(text, sourceName);
  Loader loader(sourceName);
  return Guard(loader, [&] {
    if (!doc.is_object()) loader.Fail("", "", "expected a JSON object at the top");
    for (const auto& [key, v] : doc.items()) {
      if (key != "objects") loader.Fail("", "", "unknown top-level member \"" + key + "\"");
    }
    auto it = doc.find("objects");
    if (it == doc.end() || !it->is_array()) loader.Fail("", "", "\"objects\" must be an array");
    size_t index = 0;
    for (const auto& oj : *it) loader.BuildRoot(oj, nullptr, "objects[" + std::to_string(index++) + "]");
    loader.Finish();
    return loader.Roots();
  });
}

std::vector<SceneObject*> LoadSceneFile(const std::string& path) {
  std::optional<Bytes> text;
  try {
    // A file that does not exist and one that fails to read end in the same "cannot be read" error
    // below.
    text = ReadFileIfExists(path);
  } catch (const FileError&) {
  }
  if (!text) throw SceneFileError(path, "", "", "cannot be read");
  return LoadSceneText(ToText(*text), path);
}

// The caller owns the JSON and must keep it unchanged during the call; nothing refers to it after
// Finish.
SceneObject* InstantiateTemplate(const Json& object, SceneObject* parent, const std::string& sourceName) {
  Loader loader(sourceName);
  return Guard(loader, [&] {
    SceneObject* root = loader.BuildRoot(object, parent, "template");
    loader.Finish();
    return root;
  });
}

SceneObject* InstantiateTemplate(const Json& object, SceneObject* parent, const std::string& sourceName,
                                 const AssetResolver& assets) {
  // Puts the previous resolver back on return and on an exception alike, so a template
  // instantiated while another is loading does not lose the outer one's assets.
  struct Scope {
    const AssetResolver* previous = tLocalResolver;
    ~Scope() { tLocalResolver = previous; }
  } scope;
  tLocalResolver = &assets;
  return InstantiateTemplate(object, parent, sourceName);
}

SceneObject* InstantiateTemplateText(std::string_view text, SceneObject* parent, const std::string& sourceName) {
  Json doc = ParseOrFail(text, sourceName);
  return InstantiateTemplate(doc, parent, sourceName);
}

// Nothing is read at registration: the file is opened each time the callback runs, so later edits
// to it are picked up. A SceneFileError is logged and goes no further, while other exceptions pass
// on to the engine.
void RegisterSceneFile(Engine& engine, std::string name, std::string path) {
  engine.RegisterScene(std::move(name), [path = std::move(path)] {
    try {
      LoadSceneFile(path);
    } catch (const SceneFileError& e) {
      Log::Error(e.what());
    }
  });
}

}  // namespace engine
