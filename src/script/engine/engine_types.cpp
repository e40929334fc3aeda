// How a component reaches Lua. Its exact class, when bound, is used as it is. Otherwise the class
// descriptions are walked from the component's own (or, for an undescribed subclass, the most
// derived one it is an instance of) up to the nearest bound class; when that walk passed
// descriptions with editor fields, the component is pushed as a generic class made once per
// description: it derives from the bound class and adds one accessor per field, which gets and
// sets through the description's engine::Value conversions.

#include "script/engine/engine_types.h"

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "engine/math/math.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "script/bind.h"
#include "script/engine/component_lookup.h"
#include "script/engine/engine_state.h"

namespace script {

namespace engine_lua {

namespace {

using engine::FieldKind;

// ---------------------------------------------------------------- engine::Value <-> Lua

void PushFieldValue(lua_State* L, const engine::Value& v, FieldKind kind, FieldKind element);

// A null or destroyed object becomes nil. Components take the PushComponent route so that Lua sees
// their resolved class; other objects are pushed through the Object conversion.
void PushObjectValue(lua_State* L, const std::shared_ptr<engine::Object>& o) {
  if (!o || o->IsDestroyed()) {
    lua_pushnil(L);
  } else if (auto* c = dynamic_cast<engine::Component*>(o.get())) {
    EngineTypes::PushComponent(L, c);
  } else {
    Convert<std::shared_ptr<engine::Object>>::Push(L, o);
  }
}

// A vector value is stored as a Vector4 whatever the field's kind, so the kind alone decides which
// Lua type comes out. With kind Any, as for the values inside a map, it is a Vector4.
void PushVector(lua_State* L, engine::Vector4 v, FieldKind kind) {
  switch (kind) {
    case FieldKind::Vector2: Convert<engine::Vector2>::Push(L, v.XYZ().XY()); break;
    case FieldKind::Vector3: Convert<engine::Vector3>::Push(L, v.XYZ()); break;
    case FieldKind::Color: Convert<engine::Color>::Push(L, engine::Color(v)); break;
    default: Convert<engine::Vector4>::Push(L, v); break;
  }
}

// The stored type picks the conversion; kind matters only for vectors and element only for lists.
// The element kind reaches one level down: in a list of lists, the inner items are pushed as Any.
// A Nil item leaves a hole in a list and no entry at all in a map.
void PushFieldValue(lua_State* L, const engine::Value& v, FieldKind kind, FieldKind element) {
  using T = engine::Value::Type;
  switch (v.GetType()) {
    case T::Nil: lua_pushnil(L); break;
    case T::Bool: lua_pushboolean(L, v.AsBool()); break;
    case T::Integer: lua_pushnumber(L, static_cast<lua_Number>(v.AsInteger())); break;
    case T::Number: lua_pushnumber(L, v.AsNumber()); break;
    case T::String: Convert<std::string>::Push(L, v.AsString()); break;
    case T::StringList: Convert<std::vector<std::string>>::Push(L, v.AsStringList()); break;
    case T::Asset: PushObjectValue(L, v.AsAsset().asset); break;
    case T::Object: PushObjectValue(L, v.AsObject().object.Lock()); break;
    case T::Vector: PushVector(L, v.AsVector(), kind); break;
    case T::List: {
      const auto& list = v.AsList();
      lua_createtable(L, static_cast<int>(list.size()), 0);
      int i = 1;
      for (const auto& e : list) {
        PushFieldValue(L, e, element, FieldKind::Any);
        lua_rawseti(L, -2, i++);
      }
      break;
    }
    case T::Map: {
      lua_newtable(L);
      for (const auto& [k, e] : v.AsMap()) {
        PushFieldValue(L, e, FieldKind::Any, FieldKind::Any);
        lua_setfield(L, -2, k.c_str());
      }
      break;
    }
  }
}

// Returns a strong reference, so the object cannot be freed while the caller uses it. A value that
// is not a box, a box of a non-engine class, and an expired or destroyed object all give null.
std::shared_ptr<engine::Object> EngineObjectAt(lua_State* L, int idx) {
  Box* b = script::detail::ToBox(L, idx);
  if (!b || !b->engine) return nullptr;
  auto sp = b->weak.lock();
  return sp && !sp->IsDestroyed() ? sp : nullptr;
}

// Tries the four vector types in turn and widens the match to a Vector4. The caller's field kind
// is not consulted, so a Vector3 is accepted where a Color is expected.
std::optional<engine::Vector4> VectorAt(lua_State* L, int idx) {
  if (Convert<engine::Vector2>::Check(L, idx) == 2)
    return engine::Vector4(engine::Vector3(Convert<engine::Vector2>::Get(L, idx)));
  if (Convert<engine::Vector3>::Check(L, idx) == 2) return engine::Vector4(Convert<engine::Vector3>::Get(L, idx));
  if (Convert<engine::Vector4>::Check(L, idx) == 2) return Convert<engine::Vector4>::Get(L, idx);
  if (Convert<engine::Color>::Check(L, idx) == 2) return Convert<engine::Color>::Get(L, idx).ToVector4();
  return std::nullopt;
}

// The reverse of PushFieldValue: the field's kind picks the conversion, and a mismatch throws
// ArgError. nil gives an empty Value for every kind. Kinds without a case of their own, and Any,
// fall through to the choice by Lua type below.
engine::Value ReadFieldValue(lua_State* L, int idx, FieldKind kind, FieldKind element) {
  // Made absolute because the list and map cases push onto the stack, which would shift a negative
  // index: with five values on the stack, -1 becomes 5 + -1 + 1 = 5.
  idx = idx > 0 ? idx : lua_gettop(L) + idx + 1;
  if (lua_isnoneornil(L, idx)) return engine::Value();
  switch (kind) {
    case FieldKind::Bool: return Convert<bool>::Get(L, idx);
    case FieldKind::Integer: return Convert<int64_t>::Get(L, idx);
    case FieldKind::Number: return Convert<double>::Get(L, idx);
    case FieldKind::String: return Convert<std::string>::Get(L, idx);
    case FieldKind::StringList: return Convert<std::vector<std::string>>::Get(L, idx);
    case FieldKind::Vector2:
    case FieldKind::Vector3:
    case FieldKind::Vector4:
    case FieldKind::Color: {
      if (auto v = VectorAt(L, idx)) return *v;
      throw ArgError(idx, engine::FieldKindName(kind), script::detail::TypeOf(L, idx));
    }
    case FieldKind::Object: {
      auto o = EngineObjectAt(L, idx);
      if (!o) throw ArgError(idx, "scene object or component", script::detail::TypeOf(L, idx));
      return engine::Value::ObjectRef{engine::Handle<engine::Object>(o)};
    }
    case FieldKind::List: {
      if (lua_type(L, idx) != LUA_TTABLE) throw ArgError(idx, "list", script::detail::TypeOf(L, idx));
      engine::Value::List out;
      size_t n = lua_objlen(L, idx);
      for (size_t i = 1; i <= n; ++i) {
        lua_rawgeti(L, idx, static_cast<int>(i));
        // Pops the item at the end of each pass, also when the nested read throws, so the stack
        // stays balanced.
        struct Pop {
          lua_State* L;
          ~Pop() { lua_pop(L, 1); }
        } pop{L};
        out.push_back(ReadFieldValue(L, -1, element, FieldKind::Any));
      }
      return out;
    }
    case FieldKind::Map: {
      if (lua_type(L, idx) != LUA_TTABLE) throw ArgError(idx, "map", script::detail::TypeOf(L, idx));
      engine::Value::Map out;
      lua_pushnil(L);
      while (lua_next(L, idx)) {
        // Removes only the value; the key has to stay on the stack for the next lua_next.
        struct Pop {
          lua_State* L;
          ~Pop() { lua_pop(L, 1); }
        } pop{L};
        // Checked before lua_tostring, which would turn a number key into a string in place and
        // confuse lua_next.
        if (lua_type(L, -2) != LUA_TSTRING) throw ArgError(idx, "map with string keys", "another key");
        out.emplace(lua_tostring(L, -2), ReadFieldValue(L, -1, FieldKind::Any, FieldKind::Any));
      }
      return out;
    }
    case FieldKind::Any: break;
    default:
      if (engine::IsAssetKind(kind)) {
        auto o = EngineObjectAt(L, idx);
        if (!o) throw ArgError(idx, engine::FieldKindName(kind), script::detail::TypeOf(L, idx));
        return engine::Value::AssetRef{o, o->GetName()};
      }
      break;
  }
  // Any: by the Lua value.
  switch (lua_type(L, idx)) {
    case LUA_TBOOLEAN: return static_cast<bool>(lua_toboolean(L, idx));
    case LUA_TNUMBER: {
      double d = lua_tonumber(L, idx);
      // Whole numbers become integers: 3.0 is stored as integer 3, 2.5 stays a double. The limit
      // lies just under 2^53 (about 9.007e15), below which a double holds every whole number
      // exactly; 1e16 therefore stays a double.
      if (script::detail::IsIntegral(d) && std::fabs(d) < 9.0e15) return static_cast<int64_t>(d);
      return d;
    }
    case LUA_TSTRING: return Convert<std::string>::Get(L, idx);
    case LUA_TTABLE:
      // A table with a length is read as a list, so in {1, 2, x = 3} only 1 and 2 are kept. An
      // empty table has length 0 and becomes an empty map.
      return lua_objlen(L, idx) > 0 ? ReadFieldValue(L, idx, FieldKind::List, FieldKind::Any)
                                    : ReadFieldValue(L, idx, FieldKind::Map, FieldKind::Any);
    default: break;
  }
  if (auto v = VectorAt(L, idx)) return *v;
  if (auto o = EngineObjectAt(L, idx)) {
    // Components and scene objects are stored as a handle, any other engine object as an asset
    // reference together with its name.
    if (dynamic_cast<engine::Component*>(o.get()) || dynamic_cast<engine::SceneObject*>(o.get()))
      return engine::Value::ObjectRef{engine::Handle<engine::Object>(o)};
    return engine::Value::AssetRef{o, o->GetName()};
  }
  throw ArgError(idx, "editor field value", script::detail::TypeOf(L, idx));
}

// ---------------------------------------------------------------- generic classes

engine::Component& ComponentOf(Box* box) {
  // A missing box, an expired pointer, an object that is not a component and a destroyed component
  // all end in the same error.
  auto sp = box ? box->weak.lock() : nullptr;
  auto* c = dynamic_cast<engine::Component*>(sp.get());
  if (!c || c->IsDestroyed()) throw std::runtime_error("the component is destroyed");
  return *c;
}

// The object pointer is ignored: the field description stored in impl works on the engine
// component, which is found through the box.
int FieldGet(lua_State* L, const Accessor& a, void*, Box* box) {
  const auto* f = static_cast<const engine::FieldDescription*>(a.impl);
  PushFieldValue(L, f->get(ComponentOf(box)), f->kind, f->elementKind);
  return 1;
}

void FieldSet(lua_State* L, const Accessor& a, void*, int idx) {
  const auto* f = static_cast<const engine::FieldDescription*>(a.impl);
  Box* box = script::detail::ToBox(L, 1);
  // Converted before the component is looked up, so a value of the wrong type is reported first,
  // and the destroyed check comes right before the write.
  engine::Value v = ReadFieldValue(L, idx, f->kind, f->elementKind);
  f->set(ComponentOf(box), v);
}

std::string AnyTypeName() { return "any"; }

// Classes are built once per pair of description and bound base and are kept until the program
// ends, so the returned pointer stays valid. The unbound list is read only on the first call for a
// pair, which fixes the set of fields.
const ClassInfo* GenericClass(const engine::ClassDescription* d, const ClassInfo* base,
                              const std::vector<const engine::ClassDescription*>& unbound) {
  static std::map<std::pair<const engine::ClassDescription*, const ClassInfo*>, std::unique_ptr<ClassInfo>> classes;
  auto& slot = classes[{d, base}];
  if (slot) return slot.get();
  auto info = std::make_unique<ClassInfo>();
  info->name = d->Name();
  info->base = base;
  info->engineObject = true;
  info->published = false;
  // The list runs from derived to base, so it is walked backwards: for {Boss, Enemy} the fields of
  // Enemy are added first, then those of Boss.
  for (auto it = unbound.rbegin(); it != unbound.rend(); ++it) {
    for (const auto& f : (*it)->OwnFields()) {
      auto a = std::make_unique<Accessor>();
      a->cls = info.get();
      a->qualified = d->Name() + "." + f.name;
      a->type = &AnyTypeName;
      // impl is not const, hence the cast; FieldGet and FieldSet turn it back into a const
      // pointer. The description has to outlive the class.
      a->impl = const_cast<engine::FieldDescription*>(&f);
      a->get = &FieldGet;
      if (f.set) a->set = &FieldSet;
      Member& m = info->AddMember(f.name, MemberKind::Field, false);
      m.accessor = std::move(a);
    }
  }
  slot = std::move(info);
  return slot.get();
}

// For a component whose type has no description: the deepest description it is an instance of.
const engine::ClassDescription* DeepestDescription(const engine::Component& c) {
  static std::unordered_map<std::type_index, std::pair<size_t, const engine::ClassDescription*>> cache;
  auto all = engine::ClassRegistry::All();
  auto& entry = cache[std::type_index(typeid(c))];
  // A cached answer holds only while the number of descriptions is unchanged, so registering
  // another one forces a new search. A type that matched nothing is searched for again each time.
  if (entry.second && entry.first == all.size()) return entry.second;
  const engine::ClassDescription* best = nullptr;
  int bestDepth = -1;
  for (const auto* d : all) {
    if (!d->IsInstance(c)) continue;
    int depth = 0;
    // Depth counts the description itself and its bases: in a chain A, B, C with C most derived, C
    // scores 3 and A scores 1. The cap of 64 ends the loop even if the bases form a cycle. On a
    // tie the first one found is kept.
    for (const auto* a = d; a && depth < 64; a = a->Base()) ++depth;
    if (depth > bestDepth) {
      best = d;
      bestDepth = depth;
    }
  }
  entry = {all.size(), best};
  return best;
}

// `c` as a pointer of `cls`'s C++ type: known for the engine's own classes; for a host class, only
// when its chain to Engine.Component keeps the address (every single-inheritance chain does).
void* PointerAs(const ClassInfo* cls, engine::Component* c) {
  const ClassInfo* component = ClassSlot<engine::Component>();
  if (cls == component) return c;
  if (cls == ClassSlot<engine::Behaviour>()) return c->IsBehaviour() ? static_cast<engine::Behaviour*>(c) : nullptr;
  if (!cls->DerivesFrom(component)) return nullptr;
  void* candidate = c;
  // Assumes that the address is shared, then checks it by walking up to Engine.Component. If a
  // base sits at an offset the result differs, null is returned, and the caller goes on to the
  // next base.
  return script::detail::Upcast(cls, candidate, component) == static_cast<void*>(c) ? candidate : nullptr;
}

}  // namespace

// Example: Boss and its base Enemy are described but not bound, and the next base, Behaviour, is
// bound. The walk collects {Boss, Enemy} and stops at Behaviour. If either has fields of its own,
// the result is a generic class named after Boss that derives from Behaviour; if not, it is
// Behaviour itself.
ResolvedClass ResolveComponentClass(engine::Component& c) {
  if (const ClassInfo* exact = ClassRegistry::Find(std::type_index(typeid(c)))) {
    // dynamic_cast to void* gives the start of the complete object, which is the right address
    // here because the class found is the object's exact type.
    if (exact->DerivesFrom(ClassSlot<engine::Component>())) return {exact, dynamic_cast<void*>(&c)};
  }
  const engine::ClassDescription* d = engine::ClassRegistry::FindByType(std::type_index(typeid(c)));
  if (!d) d = DeepestDescription(c);
  std::vector<const engine::ClassDescription*> unbound;
  ResolvedClass out;
  int guard = 0;
  for (const auto* a = d; a && guard < 64; a = a->Base(), ++guard) {
    if (!a->IsInstance(c)) break;
    if (const ClassInfo* ci = ClassRegistry::Find(a->Type())) {
      if (void* p = PointerAs(ci, &c)) {
        out = {ci, p};
        break;
      }
    }
    unbound.push_back(a);
  }
  // No bound class was found on the way up, so the engine's own base classes serve, for which the
  // address is known.
  if (!out.cls) {
    if (c.IsBehaviour())
      out = {ClassSlot<engine::Behaviour>(), static_cast<engine::Behaviour*>(&c)};
    else
      out = {ClassSlot<engine::Component>(), &c};
  }
  bool hasFields = false;
  for (const auto* u : unbound) hasFields = hasFields || !u->OwnFields().empty();
  // Only the class changes. ptr stays the address for the bound base, which its inherited members
  // need, while the generic accessors do not use it.
  if (hasFields && d) out.cls = GenericClass(d, out.cls, unbound);
  return out;
}

// Both lookups happen once, here, so a class registered later is not noticed by a matcher that
// already exists.
ComponentMatcher::ComponentMatcher(std::string_view className)
    : name_(className),
      description_(engine::ClassRegistry::Find(className)),
      bound_(ClassRegistry::FindByName(className)) {}

bool ComponentMatcher::operator()(const engine::Component& c) const {
  if (description_) return description_->IsInstance(c);
  if (bound_) {
    // The const_cast is needed only because the resolver takes a mutable reference; it does not
    // change the component. A generic class passes the test too, since it derives from its bound
    // class.
    const ClassInfo* cls = ResolveComponentClass(const_cast<engine::Component&>(c)).cls;
    return cls && cls->DerivesFrom(bound_);
  }
  return c.GetTypeName() == name_;
}

}  // namespace engine_lua

void EngineTypes::Install(Environment& env) { Install(env.State()); }

// Only the side effect counts: the state's data and operators are made now and not at the first
// engine call. A second call finds them and changes nothing.
void EngineTypes::Install(lua_State* L) { (void)engine_lua::StateOf(L); }

void EngineTypes::PushComponent(lua_State* L, engine::Component* component) {
  if (!component || component->IsDestroyed()) {
    lua_pushnil(L);
    return;
  }
  // C++ code can push a component before a wrapped member has run in this state, so the check is
  // repeated here.
  engine_lua::Ensure(L);
  engine_lua::ResolvedClass r = engine_lua::ResolveComponentClass(*component);
  if (!r.cls) script::detail::ThrowUnbound(typeid(*component));
  auto sp = component->shared_from_this();
  // r.ptr is the address as r.cls sees it; the dynamic_cast gives the address of the complete
  // object, which is the same through whichever base it is reached. Lua receives a weak pointer,
  // so holding the value does not keep the component alive.
  script::detail::PushObject(L, r.cls, r.ptr, dynamic_cast<const void*>(component), nullptr,
                             std::weak_ptr<engine::Object>(sp));
}

// An asset kind named by a script: "Sprite" or "Engine.Sprite"; nil or "" for any object.
engine::AssetKind AssetKindFromName(const std::optional<std::string>& name) {
  if (!name || name->empty()) return engine::AssetKind::Object;
  std::string_view n = *name;
  // Drops the seven characters of the prefix, so "Engine.Sprite" is compared as "Sprite". The
  // comparison is case-sensitive.
  if (n.rfind("Engine.", 0) == 0) n.remove_prefix(7);
  static constexpr engine::AssetKind kKinds[] = {
      engine::AssetKind::Object,        engine::AssetKind::TextAsset,     engine::AssetKind::Texture,
      engine::AssetKind::Texture2D,     engine::AssetKind::Texture3D,     engine::AssetKind::Sprite,
      engine::AssetKind::SpriteAtlas,   engine::AssetKind::AudioClip,     engine::AssetKind::Material,
      engine::AssetKind::AnimationClip, engine::AssetKind::SceneTemplate, engine::AssetKind::FontAsset};
  std::string known;
  for (engine::AssetKind k : kKinds) {
    if (engine::AssetKindName(k) == n) return k;
    // Collects the names passed over, so that when nothing matches the error can list every
    // accepted kind.
    known += (known.empty() ? "" : ", ") + std::string(engine::AssetKindName(k));
  }
  throw std::invalid_argument("unknown asset kind '" + *name + "' (one of " + known + ")");
}

}  // namespace script
