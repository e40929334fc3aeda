// The Lua side of the bound classes: boxes, the identity cache, metatables, class tables and the
// error boundary.
//
// Per class and state there is one instance metatable. Its __index closure holds a flattened
// member table (own members over inherited ones): a method name maps straight to its C closure,
// so obj:Method() costs one raw table lookup; a field, property or event name maps to a
// userdata cell pointing at its Accessor, which is called without another Lua call. Static functions
// and enumeration constants are raw entries of the class table; static fields go through the
// class table's own __index/__newindex. Objects pushed twice give the same userdata through a
// weak-valued cache keyed by the object's most-derived address.

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/log.h"
#include "script/bind.h"
#include "script/boundary.h"
#include "script/convert.h"
#include "script/internal.h"
#include "script/value.h"

namespace script {

namespace {

// Only the addresses of these three chars matter. Pushed as light userdata, they are registry keys
// that cannot clash with string keys or with the ClassInfo addresses PushMetatable uses in the
// same registry.
char kLinkKey;
char kCacheKey;
char kClassTablesKey;

// Error text waits here between the place that detects a failure and RaisePending, which copies it
// to the Lua stack and clears it. A C++ local would be a poor home for it, because lua_error does
// not return to the function that calls it.
thread_local std::string tPending;
// Says whether RaisePending puts the script position in front of the text. Code that fills
// tPending must set this too, or the choice made for the previous error carries over.
thread_local bool tPendingWhere = true;

// Members of a class and its bases, own members last so they override.
void Chain(const ClassInfo* cls, std::vector<const ClassInfo*>& out) {
  // Collected from the class up to its root, then reversed: for C deriving from B deriving from A,
  // the result is A, B, C. Callers write names into a table in that order, so a later write from C
  // replaces the one from A.
  out.clear();
  for (const ClassInfo* c = cls; c; c = c->base) out.push_back(c);
  std::reverse(out.begin(), out.end());
}

int SingleThunk(lua_State* L) {
  const Overload* o = detail::PointerCellAt<Overload>(L, lua_upvalueindex(1));
  return detail::Boundary(L, o->qualified.c_str(), o->first, [&] { return o->invoke(L, *o); });
}

int OverloadThunk(lua_State* L) {
  const Member* m = detail::PointerCellAt<Member>(L, lua_upvalueindex(1));
  // The first overload's start index is used for the whole set, so overloads of one member must
  // agree on it. For obj:F(a, b) the top is 3 and first is 2, giving n = 2; a call without even a
  // self gives 0 - 2 + 1 = -1, which is clamped to 0.
  const int first = m->overloads.front()->first;
  const int n = std::max(0, lua_gettop(L) - first + 1);
  const Overload* best = nullptr;
  // Starting at -1 lets a score of 0 win, while a negative score rejects the overload. The strict
  // comparison below means that on a tie the overload registered earlier is kept.
  int bestScore = -1;
  for (const auto& o : m->overloads) {
    int s = o->score(L, first, n);
    if (s > bestScore) {
      best = o.get();
      bestScore = s;
    }
  }
  if (!best) {
    std::string got;
    for (int i = first; i < first + n; ++i) got += (i > first ? ", " : "") + detail::TypeOf(L, i);
    tPending = "no overload of '" + m->overloads.front()->qualified + "' takes (" + got + ")";
    tPendingWhere = true;
    return detail::RaisePending(L);
  }
  return detail::Boundary(L, best->qualified.c_str(), best->first, [&] { return best->invoke(L, *best); });
}

// The closure's upvalue holds the address of the Overload or Member, not a copy, so both must
// outlive the Lua state. The member needs at least one overload: an empty one would get
// OverloadThunk, which reads overloads.front(). A `direct` function replaces SingleThunk and finds
// the same cell in upvalue 1.
void PushMember(lua_State* L, const Member& m) {
  if (m.overloads.size() == 1) {
    const Overload* o = m.overloads.front().get();
    detail::PushPointerCell(L, o);
    lua_pushcclosure(L, o->direct ? o->direct : SingleThunk, 1);
  } else {
    detail::PushPointerCell(L, &m);
    lua_pushcclosure(L, OverloadThunk, 1);
  }
}

std::string KeyText(lua_State* L, int idx) {
  // lua_tostring turns a number into a string in its stack slot, so callers come here only after
  // their raw lookups with that key are done. Other key types are shown by type, for example
  // "(boolean)".
  if (lua_type(L, idx) == LUA_TSTRING || lua_type(L, idx) == LUA_TNUMBER) return lua_tostring(L, idx);
  return std::string("(") + luaL_typename(L, idx) + ")";
}

int NoMember(lua_State* L, const ClassInfo* cls, int keyIdx) {
  tPending = "no member " + KeyText(L, keyIdx) + " in class " + cls->name;
  tPendingWhere = true;
  return detail::RaisePending(L);
}

// The object at index 1 as `target`'s type, alive.
void* ResolveSelf(lua_State* L, const ClassInfo* target, Box*& box) {
  // Failures here are thrown as C++ exceptions, so this must run inside detail::Boundary. Value
  // classes have no Box; their callers get a null box and a pointer supplied by valueSelf.
  if (target->valueSelf) {
    box = nullptr;
    if (void* p = target->valueSelf(L, 1)) return p;
    throw std::runtime_error("bad self (" + target->name + " expected, got " + detail::TypeOf(L, 1) + ")");
  }
  // A null p covers both a value that is no box and a box whose class does not lead to `target`;
  // the two share one message.
  box = detail::ToBox(L, 1);
  void* p = box ? detail::Upcast(box->cls, box->ptr, target) : nullptr;
  if (!p) throw std::runtime_error("bad self (" + target->name + " expected, got " + detail::TypeOf(L, 1) + ")");
  // Only engine boxes can outlive their object, since they hold a weak reference; other boxes own
  // a share. The check comes after the type check, so a wrong type is reported as such even when
  // the object is also destroyed.
  if (box->engine) {
    auto sp = box->weak.lock();
    if (!sp || sp->IsDestroyed()) detail::ThrowDestroyed(box->cls);
  }
  return p;
}

// Upvalue 1 is the flattened member table and upvalue 2 the ClassInfo. Index 1 is the object and
// index 2 the key.
int IndexThunk(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  int t = lua_type(L, -1);
  // The closure is returned without looking at the object; self is dealt with when the method is
  // called.
  if (t == LUA_TFUNCTION) return 1;
  if (t == LUA_TUSERDATA) {
    const Accessor* a = detail::PointerCellAt<Accessor>(L, -1);
    // The cell is popped so that the getter sees just object and key. `a` stays usable because it
    // points at the C++ Accessor, not into the cell.
    lua_pop(L, 1);
    return detail::Boundary(L, a->qualified.c_str(), 0, [&] {
      Box* box = nullptr;
      // The conversion goes to the accessor's own class, which for an inherited accessor is a base
      // of the box's class.
      void* obj = ResolveSelf(L, a->cls, box);
      return a->get(L, *a, obj, box);
    });
  }
  lua_pop(L, 1);
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
  // Reached only after the member table had no entry, so a bound member wins over the fallback for
  // the same name.
  if (cls->indexFallback) return cls->indexFallback(L);
  return NoMember(L, cls, 2);
}

int NewIndexThunk(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (lua_type(L, -1) == LUA_TUSERDATA) {
    const Accessor* a = detail::PointerCellAt<Accessor>(L, -1);
    lua_pop(L, 1);
    // The setters table also lists accessors that have no setter, so writing to one is reported as
    // read-only and not as a missing member.
    if (!a->set) {
      tPending = "member " + KeyText(L, 2) + " of class " + a->cls->name + " is read-only";
      tPendingWhere = true;
      return detail::RaisePending(L);
    }
    return detail::Boundary(L, a->qualified.c_str(), 0, [&] {
      Box* box = nullptr;
      void* obj = ResolveSelf(L, a->cls, box);
      // __newindex receives object, key and value, hence the value at index 3. AccessorCall and
      // StaticNewIndex have their own layouts.
      a->set(L, *a, obj, 3);
      return 0;
    });
  }
  lua_pop(L, 1);
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
  // The methods table serves the error text alone: it separates assigning to a method from
  // assigning to an unknown name.
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(3));
  bool method = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (method) {
    tPending = "member " + KeyText(L, 2) + " of class " + cls->name + " is a method and cannot be assigned";
    tPendingWhere = true;
    return detail::RaisePending(L);
  }
  return NoMember(L, cls, 2);
}

// Runs an accessor as an ordinary function, with the accessor, the set flag and the static flag as
// upvalues 1 to 3. There is no key argument: f(obj, v) has its value at index 2, and a static f(v)
// has it at index 1.
int AccessorCall(lua_State* L) {
  const Accessor* a = detail::PointerCellAt<Accessor>(L, lua_upvalueindex(1));
  const bool set = lua_toboolean(L, lua_upvalueindex(2));
  const bool isStatic = lua_toboolean(L, lua_upvalueindex(3));
  return detail::Boundary(L, a->qualified.c_str(), 0, [&] {
    Box* box = nullptr;
    void* obj = isStatic ? nullptr : ResolveSelf(L, a->cls, box);
    if (!set) return a->get(L, *a, obj, box);
    a->set(L, *a, obj, isStatic ? 1 : 2);
    return 0;
  });
}

// Lua calls this only when the class table has no raw entry for the key, so static functions never
// come through here. Upvalue 1 holds numbers for constants and cells for static accessors.
int StaticIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (lua_type(L, -1) == LUA_TNUMBER) return 1;
  if (lua_type(L, -1) == LUA_TUSERDATA) {
    const Accessor* a = detail::PointerCellAt<Accessor>(L, -1);
    lua_pop(L, 1);
    return detail::Boundary(L, a->qualified.c_str(), 0, [&] { return a->get(L, *a, nullptr, nullptr); });
  }
  lua_pop(L, 1);
  return NoMember(L, static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2))), 2);
}

int StaticNewIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
  if (lua_type(L, -1) == LUA_TUSERDATA) {
    const Accessor* a = detail::PointerCellAt<Accessor>(L, -1);
    lua_pop(L, 1);
    if (a->set)
      return detail::Boundary(L, a->qualified.c_str(), 0, [&] {
        a->set(L, *a, nullptr, 3);
        return 0;
      });
    tPending = "member " + KeyText(L, 2) + " of class " + cls->name + " is read-only";
    tPendingWhere = true;
    return detail::RaisePending(L);
  }
  // Must be read before the pop. For an enum class, the test below also refuses names it does not
  // contain, with the same read-only text.
  bool constant = lua_type(L, -1) == LUA_TNUMBER;
  lua_pop(L, 1);
  if (cls->isEnum || constant) {
    tPending = "enumeration " + cls->name + " is read-only";
    tPendingWhere = true;
    return detail::RaisePending(L);
  }
  return NoMember(L, cls, 2);
}

// Installed as __call when a class has no constructor overloads, so that calling the class gives
// an error naming it instead of Lua's generic one about calling a table.
int NoConstructor(lua_State* L) {
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  tPending = "class " + cls->name + " has no constructor";
  tPendingWhere = true;
  return detail::RaisePending(L);
}

int BoxGc(lua_State* L) {
  if (Box* b = detail::ToBox(L, 1)) {
    // If this box was the last owner, the host object is destroyed here, in the middle of a
    // garbage collection.
    b->strong.reset();
    b->weak.reset();
    b->ptr = nullptr;
    b->magic = 0;  // a resurrected reference now reads as a foreign value
    b->~Box();
  }
  return 0;
}

int BoxToString(lua_State* L) {
  Box* b = detail::ToBox(L, 1);
  if (!b) {
    lua_pushstring(L, "(released object)");
    return 1;
  }
  // Engine objects are shown by name, as in "Door (Gate)", which means locking the weak reference
  // first. Other boxes show the address they hold.
  if (b->engine) {
    auto sp = b->weak.lock();
    if (!sp || sp->IsDestroyed())
      lua_pushfstring(L, "%s (destroyed)", b->cls->name.c_str());
    else
      lua_pushfstring(L, "%s (%s)", b->cls->name.c_str(), sp->GetName().c_str());
  } else {
    lua_pushfstring(L, "%s: %p", b->cls->name.c_str(), b->ptr);
  }
  return 1;
}

// Leaves the new metatable, and nothing else, on the stack. PushMetatable stores it; calling this
// directly would make a second metatable for the same class.
void BuildMetatable(lua_State* L, const ClassInfo* cls) {
  std::vector<const ClassInfo*> chain;
  Chain(cls, chain);
  lua_createtable(L, 0, 8);  // mt
  int mt = lua_gettop(L);
  lua_newtable(L);  // members: name -> closure | accessor
  lua_newtable(L);  // setters: name -> accessor
  lua_newtable(L);  // methods only, for messages
  // Absolute indices, valid because the three tables were pushed in this order right after mt.
  // They stay right while the loop pushes and pops above them.
  int members = mt + 1, setters = mt + 2, methods = mt + 3;
  for (const ClassInfo* c : chain) {
    for (const auto& m : c->members) {
      if (m->accessor) {
        detail::PushPointerCell(L, m->accessor.get());
        // setfield pops its value, so the cell is duplicated to be stored in both tables.
        lua_pushvalue(L, -1);
        lua_setfield(L, members, m->name.c_str());
        lua_setfield(L, setters, m->name.c_str());
      } else if (!m->overloads.empty()) {
        PushMember(L, *m);
        lua_pushvalue(L, -1);
        lua_setfield(L, members, m->name.c_str());
        lua_setfield(L, methods, m->name.c_str());
      }
    }
  }
  // The order of the pushes fixes the upvalue numbers the thunks read: members and class for
  // IndexThunk; setters, class and methods for NewIndexThunk. Change both sides together.
  lua_pushvalue(L, members);
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
  lua_pushcclosure(L, IndexThunk, 2);
  lua_setfield(L, mt, "__index");
  lua_pushvalue(L, setters);
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
  lua_pushvalue(L, methods);
  lua_pushcclosure(L, NewIndexThunk, 3);
  lua_setfield(L, mt, "__newindex");
  lua_pushcfunction(L, BoxGc);
  lua_setfield(L, mt, "__gc");
  lua_pushcfunction(L, BoxToString);
  lua_setfield(L, mt, "__tostring");
  lua_pushstring(L, cls->name.c_str());
  lua_setfield(L, mt, "__name");
  // The three helper tables can leave the stack because the closures now keep them alive as
  // upvalues.
  lua_settop(L, mt);
}

void BuildClassTable(lua_State* L, const ClassInfo* cls) {
  std::vector<const ClassInfo*> chain;
  Chain(cls, chain);
  lua_newtable(L);  // class table
  int ct = lua_gettop(L);
  lua_createtable(L, 0, 4);  // its metatable
  int mt = ct + 1;
  lua_newtable(L);  // static accessors
  int acc = ct + 2;
  for (const ClassInfo* c : chain) {
    for (const auto& m : c->statics) {
      if (m->kind == MemberKind::Constant) {
        // Behind __index, so assigning a constant reaches __newindex and is refused.
        lua_pushnumber(L, m->constant);
        lua_setfield(L, acc, m->name.c_str());
      } else if (m->accessor) {
        detail::PushPointerCell(L, m->accessor.get());
        lua_setfield(L, acc, m->name.c_str());
      } else if (!m->overloads.empty()) {
        // Static functions go into the class table itself, so reading one does not run a
        // metamethod; constants and accessors go into the hidden table.
        PushMember(L, *m);
        lua_setfield(L, ct, m->name.c_str());
      }
    }
  }
  lua_pushvalue(L, acc);
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
  lua_pushcclosure(L, StaticIndex, 2);
  lua_setfield(L, mt, "__index");
  lua_pushvalue(L, acc);
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
  lua_pushcclosure(L, StaticNewIndex, 2);
  lua_setfield(L, mt, "__newindex");
  // Through __call, Lua passes the class table as argument 1, ahead of the arguments the script
  // wrote.
  if (!cls->constructor.overloads.empty()) {
    PushMember(L, cls->constructor);
  } else {
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
    lua_pushcclosure(L, NoConstructor, 1);
  }
  lua_setfield(L, mt, "__call");
  lua_pushstring(L, cls->name.c_str());
  lua_setfield(L, mt, "__name");
  lua_settop(L, mt);
  lua_setmetatable(L, ct);
}

}  // namespace

namespace detail {

// Returns null when InstallStateKeys has not run on this state, since lua_touserdata gives null
// for nil. The pointer is borrowed and the caller does not own it.
const std::shared_ptr<StateLink>* LinkOf(lua_State* L) {
  lua_pushlightuserdata(L, &kLinkKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* p = static_cast<const std::shared_ptr<StateLink>*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return p;
}

// Must run before objects are pushed or classes published: PushObject throws without the cache
// table, and PublishClass writes into the class-table registry. Only the address of `link` is
// stored, so it has to stay valid for as long as the state may call LinkOf.
void InstallStateKeys(lua_State* L, std::shared_ptr<StateLink>* link) {
  lua_pushlightuserdata(L, &kLinkKey);
  lua_pushlightuserdata(L, link);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_pushlightuserdata(L, &kCacheKey);
  lua_newtable(L);
  // Weak values let a box be collected although the cache lists it. Lua clears such an entry
  // before running the finalizer, so a lookup does not hand out a box that BoxGc has emptied.
  lua_createtable(L, 0, 1);
  lua_pushstring(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_pushlightuserdata(L, &kClassTablesKey);
  lua_newtable(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

std::string TypeOf(lua_State* L, int idx) {
  if (Box* b = ToBox(L, idx)) return b->cls->name;
  if (lua_type(L, idx) > LUA_TTHREAD) {  // LuaJIT's cdata: one of the value classes, or foreign
    for (const ClassInfo* c : ClassRegistry::All())
      if (c->valueSelf && c->valueSelf(L, idx)) return c->name;
  }
  if (lua_type(L, idx) == LUA_TNONE) return "no value";
  return luaL_typename(L, idx);
}

// Built on the first push of the class in this state and then reused from the registry. Members
// added to the ClassInfo or its bases after that do not appear in the stored table.
void PushMetatable(lua_State* L, const ClassInfo* cls) {
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_isnil(L, -1)) return;
  lua_pop(L, 1);
  BuildMetatable(L, cls);
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

void PushObject(lua_State* L, const ClassInfo* cls, void* ptr, const void* identity, std::shared_ptr<void> strong,
                std::weak_ptr<engine::Object> weak) {
  // An empty `strong` is what marks an engine object, so a caller with an owned object must pass
  // its shared pointer.
  const bool engineBox = !strong;
  lua_pushlightuserdata(L, &kCacheKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    throw std::logic_error("this Lua state does not belong to a script environment");
  }
  lua_pushlightuserdata(L, const_cast<void*>(identity));
  lua_rawget(L, -2);
  if (Box* b = ToBox(L, -1)) {
    // A matching address is not enough: memory can be reused by a new object while the old box is
    // still cached, and one object can be pushed under another class. Two owner_before calls that
    // are both false mean the same control block, which also works on expired weak pointers.
    bool same = b->cls == cls && b->ptr == ptr && b->engine == engineBox &&
                (engineBox ? !b->weak.owner_before(weak) && !weak.owner_before(b->weak)
                           : !b->strong.owner_before(strong) && !strong.owner_before(b->strong));
    if (same) {
      lua_remove(L, -2);
      return;
    }
  }
  // Drops the nil or the unsuitable box. The new box will replace it in the cache, while scripts
  // still holding the old one keep it.
  lua_pop(L, 1);
  void* mem = lua_newuserdata(L, sizeof(Box));
  Box* b = new (mem) Box();
  b->engine = engineBox;
  b->cls = cls;
  b->ptr = ptr;
  b->strong = std::move(strong);
  b->weak = std::move(weak);
  PushMetatable(L, cls);
  lua_setmetatable(L, -2);
  // The stack is now cache, box, key, box, which puts the cache at -4 for the rawset. Removing it
  // afterwards leaves just the box for the caller.
  lua_pushlightuserdata(L, const_cast<void*>(identity));
  lua_pushvalue(L, -2);
  lua_rawset(L, -4);
  lua_remove(L, -2);
}

void ThrowUnbound(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // When demangling fails, the raw type name is used. The demangled buffer comes from malloc,
  // hence std::free, which accepts null.
  std::string text = status == 0 && name ? name : type.name();
  std::free(name);
  throw std::logic_error("the C++ type " + text + " is not bound to Lua");
}

void ThrowDestroyed(const ClassInfo* cls) { throw std::runtime_error("the " + cls->name + " object is destroyed"); }

// The substr relies on `qualified` being class name, dot, member name, as AddRaw builds it. With
// class "Door" and "Door.Open" it skips 4 + 1 characters and suggests obj:Open(...). Dots inside
// the class name do no harm, because the length is used.
void ThrowBadSelf(lua_State* L, const Overload& o) {
  throw std::runtime_error("bad self (" + o.cls->name + " expected, got " + TypeOf(L, 1) +
                           "); call it as obj:" + o.qualified.substr(o.cls->name.size() + 1) + "(...)");
}

std::string BadIntegerText(double d) {
  // NaN is the one value unequal to itself. Infinities skip the range suffix below, while
  // 4294967296 becomes "number 4294967296 (out of range)".
  if (d != d) return "number nan";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  std::string out = std::string("number ") + buf;
  if (d != HUGE_VAL && d != -HUGE_VAL) out += " (out of range)";
  return out;
}

std::string EnumName(const std::type_info& type) {
  const ClassInfo* c = ClassRegistry::Find(std::type_index(type));
  return c ? c->name : "integer";
}

// Call this from a catch block, since it rethrows the current exception to sort it by type. It
// stores text and returns -1, which cannot be a result count; the Lua error itself is raised later
// by RaisePending.
int CaptureException(const char* context, int first) {
  if (!abi::__cxa_current_exception_type()) throw;  // a Lua error unwinding: not ours to handle
  tPendingWhere = true;
  try {
    throw;
  } catch (const ArgError& e) {
    // Accessors pass 0 for `first`, as they have no argument list to count in. Otherwise stack
    // indices become argument numbers: index 3 of a method with first = 2 is reported as #2.
    if (first <= 0)
      tPending = std::string("bad value for '") + context + "' (" + e.what() + ")";
    else
      tPending = "bad argument #" + std::to_string(e.Index() - first + 1) + " to '" + context + "' (" + e.what() + ")";
  } catch (const LuaError& e) {
    tPending = e.Message();
    // The message of a LuaError is passed on unchanged, so no position is added to it.
    tPendingWhere = false;
  } catch (const std::exception& e) {
    tPending = std::string(context) + ": " + e.what();
  } catch (...) {
    tPending = std::string(context) + ": unknown C++ exception";
  }
  return -1;
}

int RaisePending(lua_State* L) {
  // Level 1 is the caller of the running C function, so the position is that of the script line
  // making the call. The empty string in the other branch keeps two values for lua_concat.
  if (tPendingWhere)
    luaL_where(L, 1);
  else
    lua_pushliteral(L, "");
  lua_pushlstring(L, tPending.data(), tPending.size());
  // Has to come after the push, which copies the bytes, and before lua_error, after which nothing
  // here runs.
  tPending.clear();
  lua_concat(L, 2);
  return lua_error(L);
}

void StackGuardFailed(const char* context, int expected, int actual) {
  std::string text = std::string("[script] stack guard: '") + context + "' left the Lua stack at " +
                     std::to_string(actual) + " instead of " + std::to_string(expected);
  engine::Log::Assert(text);
  // abort skips normal shutdown, so the message is flushed first.
  engine::Log::Flush();
  std::abort();
}

void PushEvent(lua_State* L, EventBase* ev, Box* owner) {
  const ClassInfo* cls = ClassSlot<EventBase>();
  if (!cls) ThrowUnbound(typeid(EventBase));
  // The event's box borrows its owner's references: it keeps a shared owner alive, and reads as
  // destroyed once an engine owner is. The event's own address is the cache identity.
  PushObject(L, cls, ev, ev, owner ? owner->strong : nullptr, owner ? owner->weak : std::weak_ptr<engine::Object>{});
}

void PushMemberFunction(lua_State* L, const Member& m) { PushMember(L, m); }

void PushAccessorFunction(lua_State* L, const Accessor& a, bool set, bool isStatic) {
  detail::PushPointerCell(L, &a);
  lua_pushboolean(L, set);
  lua_pushboolean(L, isStatic);
  lua_pushcclosure(L, AccessorCall, 3);
}

// A custom pushClassTable must leave its table on top, because the index taken next is used
// throughout. On return that table is still on the stack for the caller.
void PublishClass(lua_State* L, const ClassInfo* cls) {
  if (cls->pushClassTable)
    cls->pushClassTable(L, cls);
  else
    BuildClassTable(L, cls);
  int ct = lua_gettop(L);
  // Files the class table under its ClassInfo in the registry, independent of the global name,
  // which a script could overwrite.
  lua_pushlightuserdata(L, &kClassTablesKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
  lua_pushvalue(L, ct);
  lua_rawset(L, -3);
  lua_pop(L, 1);

  // Walk or create the namespace tables, then place the class under its last name part.
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  const std::string& name = cls->name;
  size_t start = 0;
  // At the start of each round the top of the stack is the table to search. For "UI.Panel.Item",
  // the rounds for UI and Panel step into or create tables, and the round for Item stores the
  // class.
  for (;;) {
    size_t dot = name.find('.', start);
    std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (dot == std::string::npos) {
      // Raw access: the parent may be a class table whose metamethods refuse unknown names.
      lua_pushstring(L, part.c_str());
      lua_rawget(L, -2);
      if (lua_istable(L, -1)) {
        // The metatable tells the two cases apart. If "UI.Panel" was published before "UI", the
        // existing UI is a plain table and Panel is copied into the new class table. A table with
        // a metatable is replaced without copying.
        bool hasMt = lua_getmetatable(L, -1);
        if (hasMt) lua_pop(L, 1);
        if (!hasMt) {
          // A namespace made earlier for a nested class: keep its entries.
          lua_pushnil(L);
          while (lua_next(L, -2)) {
            // rawset consumes a key and a value, but lua_next needs the key to continue, so a copy
            // of the key is slipped under the value first.
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, ct);
          }
        }
      }
      lua_pop(L, 1);
      lua_pushstring(L, part.c_str());
      lua_pushvalue(L, ct);
      lua_rawset(L, -3);
      break;
    }
    lua_pushstring(L, part.c_str());
    lua_rawget(L, -2);
    // A global or entry that is not a table is overwritten by a new namespace table here.
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushstring(L, part.c_str());
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    }
    lua_remove(L, -2);
    start = dot + 1;
  }
  lua_settop(L, ct);
}

// This only logs. Refusing the call, by returning without touching Lua, is up to the caller.
void RefuseOffThread(const char* what) {
  std::string text = std::string("[script] ") + what + " was called off the main thread; the call was refused";
#ifdef VESPERIN_DEBUG
  engine::Log::Assert(text);
#else
  engine::Log::Error(text);
#endif
}

// One state per thread, created on first use and closed when the thread ends; null if it could not
// be created. InstallStateKeys is not run on it here, and without that PushObject throws.
lua_State* ScratchState() {
  struct Scratch {
    lua_State* L = luaL_newstate();
    ~Scratch() {
      if (L) lua_close(L);
    }
  };
  thread_local Scratch s;
  return s.L;
}

}  // namespace detail

// True for a missing argument, nil, and an engine object that is gone or destroyed. Any other
// value, including a box that owns its object, counts as not null.
bool IsNullObject(lua_State* L, int idx) {
  if (lua_isnoneornil(L, idx)) return true;
  Box* b = detail::ToBox(L, idx);
  if (!b || !b->engine) return false;
  auto sp = b->weak.lock();
  return !sp || sp->IsDestroyed();
}

Value Value::FromStack(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL: return Value();
    case LUA_TBOOLEAN: return Value(static_cast<bool>(lua_toboolean(L, idx)));
    case LUA_TNUMBER: return Value(static_cast<double>(lua_tonumber(L, idx)));
    case LUA_TSTRING: {
      // The length is taken along because Lua strings may contain zero bytes.
      size_t n = 0;
      const char* s = lua_tolstring(L, idx, &n);
      return Value(std::string(s, n));
    }
    // Tables, functions, userdata and the like are held by reference, so the Value and the script
    // see the same object.
    default: return Value(Reference(L, idx));
  }
}

void Value::Push(lua_State* L) const {
  switch (type_) {
    case Type::Nil: lua_pushnil(L); break;
    case Type::Boolean: lua_pushboolean(L, b_); break;
    case Type::Number: lua_pushnumber(L, n_); break;
    case Type::String: lua_pushlstring(L, s_.data(), s_.size()); break;
    case Type::Reference: ref_.Push(L); break;
    case Type::Host: (*host_)(L); break;
  }
}

// Gives LUA_TNONE both for a Value that is no reference and for a reference without a main state.
// The push and pop leave the stack as it was.
int Value::ReferenceType() const {
  lua_State* L = type_ == Type::Reference ? ref_.MainState() : nullptr;
  if (!L) return LUA_TNONE;
  ref_.Push(L);
  int t = lua_type(L, -1);
  lua_pop(L, 1);
  return t;
}

namespace {
// One member written against the Lua stack; statics take arguments from index 1, methods from 2.
void AddRaw(ClassInfo& info, const std::string& name, RawFn fn, bool isStatic, int minArgs, int maxArgs,
            Signature sig) {
  struct Raw {
    RawFn fn;
  };
  auto o = std::make_unique<Overload>();
  // `impl` is a bare pointer for the call and `keep` owns the allocation; moving the shared_ptr
  // does not change the address.
  auto raw = std::make_shared<Raw>(Raw{fn});
  o->impl = raw.get();
  o->keep = std::move(raw);
  o->invoke = [](lua_State* L, const Overload& self) { return static_cast<Raw*>(self.impl)->fn(L); };
  // A fixed score, whatever the arguments: among several overloads this one loses to a score above
  // 1 and ties with 1. minArgs and maxArgs are stored below but not consulted here.
  o->score = [](lua_State*, int, int) { return 1; };
  o->first = isStatic ? 1 : 2;
  o->minArgs = minArgs;
  o->maxArgs = maxArgs;
  // Stores the address of `info`, which must therefore stay where it is for as long as the
  // overload is in use.
  o->cls = &info;
  o->qualified = info.name + "." + name;
  o->sig = std::move(sig);
  Member& m = info.AddMember(name, isStatic ? MemberKind::Static : MemberKind::Method, isStatic);
  m.overloads.push_back(std::move(o));
}
}  // namespace

void AddRawStatic(ClassInfo& info, const std::string& name, RawFn fn, int minArgs, int maxArgs, Signature sig) {
  AddRaw(info, name, fn, true, minArgs, maxArgs, std::move(sig));
}

void AddRawMethod(ClassInfo& info, const std::string& name, RawFn fn, int minArgs, int maxArgs, Signature sig) {
  AddRaw(info, name, fn, false, minArgs, maxArgs, std::move(sig));
}

}  // namespace script
