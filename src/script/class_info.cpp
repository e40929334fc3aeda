/*
 * Keeps the process-wide table of bound classes and the start-up functions that fill it. Registrar
 * objects queue functions during static initialisation; RunRegistrars later runs them, they
 * declare classes and members here, and ResolveBases then links subclasses to bases. Declaring a
 * class or adding a member moves a generation counter, which tells environments to publish again.
 * A separate list maps script globals to class names.
 */
#include "script/class_info.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "script/bind.h"
#include "script/event.h"

namespace script {

namespace {

// `classes` owns the descriptions through unique_ptr, so the raw pointers in both maps stay valid
// when the vector grows. `ran` counts the registrars already started.
struct Registry {
  std::vector<std::unique_ptr<ClassInfo>> classes;
  std::unordered_map<std::type_index, ClassInfo*> byType;
  std::unordered_map<std::string, ClassInfo*> byName;
  uint64_t generation = 1;
  std::vector<void (*)()> registrars;
  std::unordered_set<std::string> registrarSites;
  size_t ran = 0;
  bool builtinsDone = false;
};

// A function-local static is built on first use, so Registrar objects in other source files can
// reach it whatever the static initialisation order.
Registry& Reg() {
  static Registry r;
  return r;
}

}  // namespace

Member* ClassInfo::FindMember(std::string_view n, bool isStatic) const {
  const auto& list = isStatic ? statics : members;
  for (const auto& m : list)
    if (m->name == n) return m.get();
  return nullptr;
}

Member& ClassInfo::AddMember(std::string n, MemberKind kind, bool isStatic) {
  // Touches even when the member exists, since the caller gets a mutable reference and may extend
  // it. An existing member keeps its first kind.
  ClassRegistry::Touch();
  if (Member* m = FindMember(n, isStatic)) return *m;
  auto& list = isStatic ? statics : members;
  auto m = std::make_unique<Member>();
  m->name = std::move(n);
  m->kind = kind;
  list.push_back(std::move(m));
  return *list.back();
}

bool ClassInfo::DerivesFrom(const ClassInfo* other) const noexcept {
  for (const ClassInfo* c = this; c; c = c->base)
    if (c == other) return true;
  return false;
}

ClassInfo& ClassRegistry::Declare(std::type_index type, std::string name) {
  Registry& r = Reg();
  Touch();
  // Declaring a type again returns the first description and ignores the new name.
  if (auto it = r.byType.find(type); it != r.byType.end()) return *it->second;
  auto info = std::make_unique<ClassInfo>();
  info->name = std::move(name);
  info->type = type;
  ClassInfo* p = info.get();
  r.byType.emplace(type, p);
  r.byName.emplace(p->name, p);
  r.classes.push_back(std::move(info));
  return *p;
}

const ClassInfo* ClassRegistry::Find(std::type_index type) {
  Registry& r = Reg();
  auto it = r.byType.find(type);
  return it == r.byType.end() ? nullptr : it->second;
}

const ClassInfo* ClassRegistry::FindByName(std::string_view name) {
  Registry& r = Reg();
  auto it = r.byName.find(std::string(name));
  return it == r.byName.end() ? nullptr : it->second;
}

std::vector<const ClassInfo*> ClassRegistry::All() {
  std::vector<const ClassInfo*> out;
  for (const auto& c : Reg().classes) out.push_back(c.get());
  return out;
}

void ClassRegistry::ResolveBases() {
  Registry& r = Reg();
  for (const auto& c : r.classes) {
    if (c->baseType == std::type_index(typeid(void))) continue;
    auto it = r.byType.find(c->baseType);
    // An unregistered base leaves null; a later call can still link it.
    c->base = it == r.byType.end() ? nullptr : it->second;
  }
}

uint64_t ClassRegistry::Generation() { return Reg().generation; }
void ClassRegistry::Touch() { ++Reg().generation; }

Registrar::Registrar(void (*fn)(), const char* file, int line) {
  std::string key = std::string(file) + ":" + std::to_string(line);
  // A repeated "file:line" key fails to insert, so the second copy queues nothing.
  if (!Reg().registrarSites.insert(std::move(key)).second) return;
  Reg().registrars.push_back(fn);
}

void RunRegistrars() {
  Registry& r = Reg();
  if (!r.builtinsDone) {
    r.builtinsDone = true;
    Bind<EventBase>("Event")
        .Method("Add", &EventBase::Add)
        .Method("Remove", &EventBase::Remove)
        .Method("Clear", &EventBase::Clear)
        .Property("Count", &EventBase::Count)
        .Info()
        .published = false;
  }
  while (r.ran < r.registrars.size()) r.registrars[r.ran++]();
  ClassRegistry::ResolveBases();
}

namespace {
std::vector<std::pair<std::string, std::string>>& Globals() {
  static std::vector<std::pair<std::string, std::string>> globals;
  return globals;
}
}  // namespace

void DeclareGlobal(std::string name, std::string className) {
  for (auto& [n, c] : Globals()) {
    // Redeclaring a name replaces its class but keeps its position.
    if (n == name) {
      c = std::move(className);
      return;
    }
  }
  Globals().emplace_back(std::move(name), std::move(className));
}

std::vector<std::pair<std::string, std::string>> DeclaredGlobals() { return Globals(); }

}  // namespace script
