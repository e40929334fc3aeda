// Bound calls beside careful hand-written bindings doing the same work in the same run. Each pair
// runs the same Lua loop; only the callee differs. The baselines are what a careful engineer
// writes by hand: the metatable kept in an upvalue and compared by identity (no lookup by name),
// members found by one raw lookup in an upvalue table (no string compares in __index).
//
// The value types (Engine.Vector3) are measured beside the same work written directly over a
// LuaJIT FFI struct, which the JIT compiles to plain loads and arithmetic.

#include <lua.hpp>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/math/math.h"
#include "figures.h"
#include "script/bind.h"
#include "script/engine/engine_types.h"
#include "script/engine/value_types.h"
#include "script/environment.h"

namespace {

// The work behind both sides of the binding pairs. The bound and the hand-written versions end in
// the same members, so a difference between them comes from the glue around the call.
struct Meter {
  double value = 1.5;
  int total = 0;
  // The total keeps growing from run to run. That is why loop_method keeps the last result instead
  // of adding the results up.
  int Add(int n) { return total += n; }
  static int Twice(int x) { return 2 * x; }
  static size_t Length(const std::string& s) { return s.size(); }
  static int Sum(const std::vector<int>& v) { return std::accumulate(v.begin(), v.end(), 0); }
  static float Magnitude(const engine::Vector3& v) { return v.Magnitude(); }
};

// A namespace-scope object, so the registrar receives this lambda before main starts. TwiceLambda
// does the same work as Twice and shows what passing a lambda instead of a function pointer costs.
script::Registrar registrar([] {
  script::Bind<Meter>("Bench.Meter")
      .Constructor<>()
      .Static("Twice", &Meter::Twice)
      .Static("TwiceLambda", [](int x) { return Meter::Twice(x); })
      .Static("Length", &Meter::Length)
      .Static("Sum", &Meter::Sum)
      .Static("Magnitude", &Meter::Magnitude)
      .Method("Add", &Meter::Add)
      .Field("value", &Meter::value);
});

// ---- the careful baseline

int CarefulTwice(lua_State* L) {
  // Checks the exact type, so a numeric string such as "3" is refused although Lua could convert
  // it. luaL_typerror raises a Lua error and does not come back.
  if (lua_type(L, 1) != LUA_TNUMBER) return luaL_typerror(L, 1, "number");
  lua_pushnumber(L, Meter::Twice(static_cast<int>(lua_tonumber(L, 1))));
  return 1;
}

int CarefulLength(lua_State* L) {
  size_t n = 0;
  // lua_tolstring also accepts a number and turns it into a string in place, so 12 has length 2.
  // Taking the length from n keeps embedded zero bytes.
  const char* s = lua_tolstring(L, 1, &n);
  if (!s) return luaL_typerror(L, 1, "string");
  lua_pushnumber(L, static_cast<lua_Number>(Meter::Length(std::string(s, n))));
  return 1;
}

int CarefulSum(lua_State* L) {
  if (lua_type(L, 1) != LUA_TTABLE) return luaL_typerror(L, 1, "table");
  // For the script's list {1, 2, 3, 4} this is 4, so the vector allocates once and the sum is 10.
  const int n = static_cast<int>(lua_objlen(L, 1));
  std::vector<int> v;
  v.reserve(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, 1, i);
    v.push_back(static_cast<int>(lua_tonumber(L, -1)));
    // Each element is popped before the next is read, so the stack stays level however long the
    // table is.
    lua_pop(L, 1);
  }
  lua_pushnumber(L, Meter::Sum(v));
  return 1;
}

// A vector argument read the way a hand-written function over the same FFI struct would.
int CarefulMagnitude(lua_State* L) {
  const void* p = script::ffi_values::Payload(L, 1, script::ffi_values::kVector3);
  if (!p) return luaL_typerror(L, 1, "Engine.Vector3");
  engine::Vector3 v;
  // Copies the bytes straight into the C++ vector, which requires the FFI payload and
  // engine::Vector3 to have the same layout.
  std::memcpy(&v, p, sizeof v);
  lua_pushnumber(L, Meter::Magnitude(v));
  return 1;
}

// The object at 1 when its metatable is the one in upvalue 1.
Meter* CarefulSelf(lua_State* L, int mtUpvalue) {
  // A value without a metatable pushes nothing, and the short circuit then skips the comparison.
  // Otherwise the metatable is on top and is compared by identity, without metamethods.
  if (!lua_getmetatable(L, 1) || !lua_rawequal(L, -1, lua_upvalueindex(mtUpvalue))) {
    luaL_typerror(L, 1, "RawMeter");
    // Not reached at run time, because luaL_typerror raises an error. The callers therefore use
    // the result without a null check.
    return nullptr;
  }
  // Removes the metatable again. CarefulIndex depends on this, as it reads its field number from
  // the top of the stack after calling here.
  lua_pop(L, 1);
  return static_cast<Meter*>(lua_touserdata(L, 1));
}

int CarefulAdd(lua_State* L) {
  Meter* m = CarefulSelf(L, 1);
  if (lua_type(L, 2) != LUA_TNUMBER) return luaL_typerror(L, 2, "number");
  lua_pushnumber(L, m->Add(static_cast<int>(lua_tonumber(L, 2))));
  return 1;
}

// __index: upvalue 1 the metatable, upvalue 2 the member table (name -> method, or field number).
int CarefulIndex(lua_State* L) {
  // lua_rawget replaces the key on top with the value it finds, so a copy is looked up and the
  // original stays at 2 for the error message.
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(2));
  // A method is returned as it is, without checking self here. CarefulAdd makes that check when it
  // is called.
  if (lua_type(L, -1) == LUA_TFUNCTION) return 1;
  if (lua_type(L, -1) == LUA_TNUMBER) {
    Meter* m = CarefulSelf(L, 1);
    // Field numbers tie the member table to this switch: "value" is stored as 1 and read by case
    // 1. A new field needs both an entry in InstallCareful and a case here.
    switch (lua_tointeger(L, -1)) {
      case 1: lua_pushnumber(L, m->value); return 1;
      default: break;
    }
  }
  return luaL_error(L, "no member %s", lua_tostring(L, 2));
}

void InstallCareful(lua_State* L) {
  lua_pushcfunction(L, CarefulTwice);
  lua_setglobal(L, "CarefulTwice");
  lua_pushcfunction(L, CarefulLength);
  lua_setglobal(L, "CarefulLength");
  lua_pushcfunction(L, CarefulSum);
  lua_setglobal(L, "CarefulSum");
  lua_pushcfunction(L, CarefulMagnitude);
  lua_setglobal(L, "CarefulMagnitude");
  lua_newtable(L);  // metatable
  // Kept as an absolute index, since the pushes that follow would shift a negative one.
  const int mt = lua_gettop(L);
  lua_newtable(L);  // members
  const int members = mt + 1;
  // The closure takes the metatable as its upvalue 1, the slot CarefulAdd hands to CarefulSelf.
  lua_pushvalue(L, mt);
  lua_pushcclosure(L, CarefulAdd, 1);
  lua_setfield(L, members, "Add");
  lua_pushinteger(L, 1);
  lua_setfield(L, members, "value");
  // The order of the two pushes sets the upvalue numbers CarefulIndex relies on: the metatable is
  // 1 and the members are 2.
  lua_pushvalue(L, mt);
  lua_pushvalue(L, members);
  lua_pushcclosure(L, CarefulIndex, 2);
  lua_setfield(L, mt, "__index");
  // Drops the member table from the stack. It stays alive as an upvalue of __index.
  lua_settop(L, mt);
  // The Meter is built in memory that Lua owns and frees. No __gc is set, which is enough while
  // Meter has only a double and an int; a member with a destructor would need one.
  new (lua_newuserdata(L, sizeof(Meter))) Meter();
  lua_pushvalue(L, mt);
  lua_setmetatable(L, -2);
  lua_setglobal(L, "careful");
  lua_pop(L, 1);
}

// The constructor's order matters: the script below uses Bench.Meter and Engine.Vector3, so the
// engine types are installed before it runs.
struct Fixture {
  script::Environment env;
  Fixture() {
    engine::Log::SetMainThread();
    script::EngineTypes::Install(env);
    InstallCareful(env.State());
    // fresh copies a loop through string.dump, which does not keep the values of upvalues. The
    // loops may therefore use only their parameters, their own locals and globals. This is why the
    // vectors and PlainDot are globals, copied into locals before the counting starts. plain is
    // declared before it is assigned so that its own metamethods can refer to it.
    env.DoString(R"(
      local ffi = require('ffi')
      ffi.cdef('typedef struct { float x, y, z; } bench_vec3;')
      local plain
      plain = ffi.metatype('bench_vec3', {__add = function(a, b) return plain(a.x + b.x, a.y + b.y, a.z + b.z) end,
                                          __mul = function(a, n) return plain(a.x * n, a.y * n, a.z * n) end})
      local function plainDot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
      bound = Bench.Meter()
      BoundTwiceLambda = Bench.Meter.TwiceLambda
      BoundTwice, BoundLength, BoundSum, BoundMagnitude = Bench.Meter.Twice, Bench.Meter.Length, Bench.Meter.Sum, Bench.Meter.Magnitude
      text = 'a string of two dozen ch'
      list = {1, 2, 3, 4}
      local V3 = Engine.Vector3
      bv, bw = V3(1, 2, 3), V3(4, 5, 6)
      pv, pw = plain(1, 2, 3), plain(4, 5, 6)
      BoundDot, PlainDot = V3.Dot, plainDot
      function loop_static(f, n) local s = 0 for i = 1, n do s = s + f(i) end return s end
      function loop_method(o, n) local s = 0 for i = 1, n do s = o:Add(1) end return s end
      function loop_field(o, n) local s = 0 for i = 1, n do s = s + o.value end return s end
      function loop_string(f, n) local s = 0 for i = 1, n do s = s + f(text) end return s end
      function loop_table(f, n) local s = 0 for i = 1, n do s = s + f(list) end return s end
      function loop_bound_x(n) local s, v = 0, bv for i = 1, n do s = s + v.x end return s end
      function loop_plain_x(n) local s, v = 0, pv for i = 1, n do s = s + v.x end return s end
      function loop_bound_dot(n) local s, a, b, d = 0, bv, bw, BoundDot for i = 1, n do s = s + d(a, b) end return s end
      function loop_plain_dot(n) local s, a, b, d = 0, pv, pw, PlainDot for i = 1, n do s = s + d(a, b) end return s end
      function loop_bound_add(n) local s, a, b = 0, bv, bw for i = 1, n do s = s + (a + b).y end return s end
      function loop_plain_add(n) local s, a, b = 0, pv, pw for i = 1, n do s = s + (a + b).y end return s end
      function loop_bound_mul(n) local s, a = 0, bv for i = 1, n do s = s + (a * 2).z end return s end
      function loop_plain_mul(n) local s, a = 0, pv for i = 1, n do s = s + (a * 2).z end return s end
      function loop_vector_arg(f, n) local s, a = 0, bv for i = 1, n do s = s + f(a) end return s end
      function leaf(x) return x + 1 end
      -- A fresh copy of a loop for each run: the JIT specialises a trace on the function it calls,
      -- so a loop shared by a pair would run the second member on the first one's side trace.
      function fresh(name) return loadstring(string.dump(_G[name]), '=' .. name) end
    )");
  }
};

// Built at the first use and shared by the benchmarks here, so Lua globals and the Meter totals
// carry over from one to the next.
Fixture& F() {
  static Fixture f;
  return f;
}

// One protected call covers this many passes of the Lua loop, which spreads the cost of entering
// Lua thinly over them.
constexpr int kInner = 1000;

// Runs a fresh copy of loop as loop(target, kInner) or, without a target, loop(kInner).
void RunLoop(benchmark::State& state, const char* loop, const char* target) {
  lua_State* L = F().env.State();
  lua_getglobal(L, "fresh");
  lua_pushstring(L, loop);
  // loadstring returns nil when it fails, so a successful call is not enough and the result must
  // also be a function. Either way exactly one value is left to pop.
  if (lua_pcall(L, 1, 1, 0) != 0 || !lua_isfunction(L, -1)) {
    state.SkipWithError("no loop function");
    lua_pop(L, 1);
    return;
  }
  // luaL_ref pops the function and keeps it in the registry, where the collector cannot take it
  // and the timed loop can fetch it by number.
  const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  // With no target this stays LUA_NOREF, which luaL_unref ignores at the end.
  int arg = LUA_NOREF;
  if (target) {
    lua_getglobal(L, target);
    arg = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    if (target) lua_rawgeti(L, LUA_REGISTRYINDEX, arg);
    lua_pushinteger(L, kInner);
    // The argument count must match the pushes above: target and count, or the count alone.
    if (lua_pcall(L, target ? 2 : 1, 1, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    // Pops the loop's result, so the stack does not grow with the iterations.
    lua_pop(L, 1);
  }
  // Counts passes of the inner loop, so 50 iterations report 50000 items.
  state.SetItemsProcessed(state.iterations() * kInner);
  luaL_unref(L, LUA_REGISTRYINDEX, fn);
  luaL_unref(L, LUA_REGISTRYINDEX, arg);
}

// Defines the benchmark function and registers it under the same name. The final semicolon is left
// to the line that uses the macro.
#define LOOP(NAME, LOOPFN, TARGET)                               \
  void NAME(benchmark::State& s) { RunLoop(s, LOOPFN, TARGET); } \
  BENCHMARK(NAME)

// Both members of a pair name the same Lua loop and differ only in the target they pass to it.
LOOP(StaticCall_Careful, "loop_static", "CarefulTwice");
LOOP(StaticCall_Bound, "loop_static", "BoundTwice");
LOOP(StaticCallLambda_Bound, "loop_static", "BoundTwiceLambda");
LOOP(MethodCall_Careful, "loop_method", "careful");
LOOP(MethodCall_Bound, "loop_method", "bound");
LOOP(FieldRead_Careful, "loop_field", "careful");
LOOP(FieldRead_Bound, "loop_field", "bound");
LOOP(StringArg_Careful, "loop_string", "CarefulLength");
LOOP(StringArg_Bound, "loop_string", "BoundLength");
LOOP(TableArg_Careful, "loop_table", "CarefulSum");
LOOP(TableArg_Bound, "loop_table", "BoundSum");
// These loops take only the count and find their vectors in globals, so bound and plain versions
// are separate Lua functions.
LOOP(Vector3Field_Ffi, "loop_plain_x", nullptr);
LOOP(Vector3Field_Bound, "loop_bound_x", nullptr);
LOOP(Vector3Dot_Ffi, "loop_plain_dot", nullptr);
LOOP(Vector3Dot_Bound, "loop_bound_dot", nullptr);
LOOP(Vector3Add_Ffi, "loop_plain_add", nullptr);
LOOP(Vector3Add_Bound, "loop_bound_add", nullptr);
LOOP(Vector3Mul_Ffi, "loop_plain_mul", nullptr);
LOOP(Vector3Mul_Bound, "loop_bound_mul", nullptr);
LOOP(VectorArg_Careful, "loop_vector_arg", "CarefulMagnitude");
LOOP(VectorArg_Bound, "loop_vector_arg", "BoundMagnitude");

// Host into Lua: a raw protected call beside script::Function::Invoke.
void HostToLua_RawPcall(benchmark::State& state) {
  lua_State* L = F().env.State();
  lua_getglobal(L, "leaf");
  int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  int i = 0;
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    // The argument changes with each call, so no two calls compute the same result.
    lua_pushinteger(L, ++i);
    if (lua_pcall(L, 1, 1, 0) != 0) state.SkipWithError("failed");
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    // lua_pcall leaves one value in either case, the result or the error message, so a single pop
    // balances the stack.
    lua_pop(L, 1);
  }
  luaL_unref(L, LUA_REGISTRYINDEX, fn);
}
BENCHMARK(HostToLua_RawPcall);

void HostToLua_Function(benchmark::State& state) {
  // The handle is fetched once, outside the timed loop, just as the raw version takes its registry
  // reference beforehand. What is timed is Invoke with its conversions of the argument and the
  // result.
  auto leaf = F().env.GetGlobal<script::Function>("leaf");
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(leaf.Invoke<int>(++i));
}
BENCHMARK(HostToLua_Function);

}  // namespace

int main(int argc, char** argv) {
  // The rows name benchmarks by the identifiers given to LOOP and BENCHMARK. They are plain
  // strings, so a renamed benchmark must be renamed here too.
  return bench::RunWithFigures(
      argc, argv,
      {
          {"bound static call", "StaticCall_Bound", "StaticCall_Careful", 1.2},
          {"bound static call, captureless lambda", "StaticCallLambda_Bound", "StaticCall_Careful", 1.2},
          {"bound method call", "MethodCall_Bound", "MethodCall_Careful", 1.2},
          {"bound field read", "FieldRead_Bound", "FieldRead_Careful", 1.2},
          {"bound static call, string argument", "StringArg_Bound", "StringArg_Careful", 1.5},
          {"bound static call, table argument", "TableArg_Bound", "TableArg_Careful", 1.5},
          {"Vector3 field read", "Vector3Field_Bound", "Vector3Field_Ffi", 2.0},
          {"Vector3.Dot", "Vector3Dot_Bound", "Vector3Dot_Ffi", 2.0},
          {"Vector3 +", "Vector3Add_Bound", "Vector3Add_Ffi", 2.0},
          {"Vector3 * number", "Vector3Mul_Bound", "Vector3Mul_Ffi", 2.0},
          {"bound static call, Vector3 argument", "VectorArg_Bound", "VectorArg_Careful", 1.2},
          {"host call into Lua", "HostToLua_Function", "HostToLua_RawPcall", 1.6},
      });
}
