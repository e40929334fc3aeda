#pragma once
// What the binding layer knows about a bound class, independent of any Lua state. Registrations
// (script::Bind) fill these descriptions once per process; every Environment then builds its
// metatables and class tables from them, and WriteStubs reads them back as annotations.
//
// A member is a list of overloads (methods, statics, constructors) or one accessor (fields,
// properties, events). Each overload carries a type-erased invoker plus the stored callable, so
// the Lua side is one C closure per member whose only upvalue points at this description: no
// string building, lookup or allocation happens per call.

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace engine {
class Object;
}

namespace script {

struct ClassInfo;
struct Box;

// Lua type name of a C++ type, for annotations; resolved lazily so class names can be bound later.
using TypeNameFn = std::string (*)();

struct Signature {
  std::vector<TypeNameFn> params;
  std::vector<TypeNameFn> results;
  bool variadic = false;  // the last parameter takes the remaining arguments
};

struct Overload {
  using InvokeFn = int (*)(lua_State* L, const Overload& self);
  using ScoreFn = int (*)(lua_State* L, int first, int count);  // -1: does not match

  InvokeFn invoke = nullptr;
  // `invoke` made into one C function for the overload alone (its closure holds the overload): no
  // call through a pointer on the way in. Null when `invoke` is a wrapper.
  lua_CFunction direct = nullptr;
  ScoreFn score = nullptr;
  void* impl = nullptr;        // the stored callable
  std::shared_ptr<void> keep;  // owns `impl`
  int first = 1;               // Lua index of the first argument
  int minArgs = 0;
  int maxArgs = 0;  // INT32_MAX for variadic lists
  const ClassInfo* cls = nullptr;
  std::string qualified;  // "Vesperin.Async.Run", for messages
  Signature sig;
  // Parameter names for annotations, in order: "name", or "name: type" where the C++ type says
  // too little (a script function reference). Missing names are made from the types.
  std::vector<std::string> paramNames;
};

struct Accessor {
  using GetFn = int (*)(lua_State* L, const Accessor& self, void* object, Box* box);
  using SetFn = void (*)(lua_State* L, const Accessor& self, void* object, int valueIndex);

  GetFn get = nullptr;
  SetFn set = nullptr;  // null: read-only
  void* impl = nullptr;
  std::shared_ptr<void> keep;
  const ClassInfo* cls = nullptr;
  std::string qualified;
  TypeNameFn type = nullptr;
  std::string luaType;  // annotation type given by the binding; empty: from `type`
};

// Field and StaticField are data members; Property and StaticProperty go through a getter (and
// a setter when writable). Lua reads both alike; reflection tells them apart.
enum class MemberKind { Method, Field, Property, Event, Static, StaticField, StaticProperty, Constant };

struct Member {
  std::string name;
  MemberKind kind = MemberKind::Method;
  std::vector<std::unique_ptr<Overload>> overloads;
  std::unique_ptr<Accessor> accessor;
  double constant = 0;  // enumeration values
};

struct ClassInfo {
  std::string name;  // as scripts spell it: "Vesperin.Async", "AESHelper"
  std::type_index type = typeid(void);
  std::type_index baseType = typeid(void);  // named by Extends<B>(); resolved to `base` at publish
  const ClassInfo* base = nullptr;
  void* (*toBase)(void*) = nullptr;
  bool engineObject = false;  // held weakly through engine::Handle
  // Reads obj[key] for keys that name no member (object at 1, key at 2); null: no such keys.
  lua_CFunction indexFallback = nullptr;
  bool isEnum = false;
  bool published = true;  // false for helper classes that get no global table
  // Value classes whose Lua values are not boxes (LuaJIT FFI structs, script/engine/value_types.h):
  // the object at a stack index or null, and the builder that pushes the class table in place of
  // the generated one.
  void* (*valueSelf)(lua_State* L, int idx) = nullptr;
  void (*pushClassTable)(lua_State* L, const ClassInfo* cls) = nullptr;
  std::vector<std::unique_ptr<Member>> members;  // instance side
  std::vector<std::unique_ptr<Member>> statics;  // class table side
  Member constructor;                            // overloads of Class(...)

  [[nodiscard]] Member* FindMember(std::string_view n, bool isStatic) const;
  Member& AddMember(std::string n, MemberKind kind, bool isStatic);
  // True when `other` is this class or one of its bases.
  [[nodiscard]] bool DerivesFrom(const ClassInfo* other) const noexcept;
};

// Script globals that hold a bound object (set by the host at run time, so the stubs can declare
// them): name -> class name as scripts spell it.
void DeclareGlobal(std::string name, std::string className);
[[nodiscard]] std::vector<std::pair<std::string, std::string>> DeclaredGlobals();

// The process-wide list of bound classes.
class ClassRegistry {
 public:
  static ClassInfo& Declare(std::type_index type, std::string name);
  [[nodiscard]] static const ClassInfo* Find(std::type_index type);
  [[nodiscard]] static const ClassInfo* FindByName(std::string_view name);
  [[nodiscard]] static std::vector<const ClassInfo*> All();
  // Links every class to its named base (bases may be registered after their subclasses).
  static void ResolveBases();
  // Bumped by every registration, so environments know when to publish again.
  [[nodiscard]] static uint64_t Generation();
  static void Touch();
};

// The fast per-type slot (set when T is declared).
template <class T>
inline const ClassInfo*& ClassSlot() {
  static const ClassInfo* slot = nullptr;
  return slot;
}

// A function each *_lua.cpp adds to the start-up list with a static Registrar object; the list
// runs once, when the first Environment is created (or through RunRegistrars).
// A registration that runs once per program even when its object file is linked in twice (a
// binding library taken whole by several static libraries): registrars are told apart by where
// they are declared.
class Registrar {
 public:
  explicit Registrar(void (*fn)(), const char* file = __builtin_FILE(), int line = __builtin_LINE());
};
void RunRegistrars();

}  // namespace script
