// Engine.Reflection: what the binding layer offers of a class, as the scripts can ask it.
//
//   Engine.Reflection.Members("Vesperin.GameApp")  -- {Release = "method", lua = "property", ...}
//   Engine.Reflection.Base("Vesperin.GameApp")     -- "Engine.Behaviour"
//
// Members lists the class's own members and those of its bases (a subclass's member of the same
// name wins), each with its kind: "method", "field", "property", "event" (instance side),
// "static", "staticField", "staticProperty", "constant" (class side), both joined by a comma for
// a name offered on both sides ("method,static"), and "constructor" under the key "()" when
// Class(...) makes objects. nil for a name that is not a bound class.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "script/bind.h"

namespace script {
namespace {

struct ReflectionApi {};

const char* KindName(MemberKind kind) {
  switch (kind) {
    case MemberKind::Method: return "method";
    case MemberKind::Field: return "field";
    case MemberKind::Property: return "property";
    case MemberKind::Event: return "event";
    case MemberKind::Static: return "static";
    case MemberKind::StaticField: return "staticField";
    case MemberKind::StaticProperty: return "staticProperty";
    case MemberKind::Constant: return "constant";
  }
  return "?";
}

std::optional<std::map<std::string, std::string>> Members(const std::string& className) {
  const ClassInfo* cls = ClassRegistry::FindByName(className);
  if (!cls) return std::nullopt;
  std::vector<const ClassInfo*> chain;
  for (const ClassInfo* c = cls; c; c = c->base) chain.insert(chain.begin(), c);
  std::map<std::string, std::string> instance, classSide;
  for (const ClassInfo* c : chain) {
    for (const auto& m : c->members) instance[m->name] = KindName(m->kind);
    for (const auto& m : c->statics) classSide[m->name] = KindName(m->kind);
  }
  std::map<std::string, std::string> out = std::move(instance);
  for (auto& [name, kind] : classSide) {
    auto [it, fresh] = out.try_emplace(name, kind);
    if (!fresh) it->second += "," + kind;
  }
  if (!cls->constructor.overloads.empty()) out["()"] = "constructor";
  return out;
}

std::optional<std::string> Base(const std::string& className) {
  const ClassInfo* cls = ClassRegistry::FindByName(className);
  if (!cls || !cls->base) return std::nullopt;
  return cls->base->name;
}

const Registrar kReflectionBinding([] {
  Bind<ReflectionApi>("Engine.Reflection").Static("Members", &Members).Static("Base", &Base);
});

}  // namespace
}  // namespace script
