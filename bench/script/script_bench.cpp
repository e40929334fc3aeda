// Bound calls beside the raw Lua C API doing the same work in the same run. Each pair runs the
// same Lua loop; only the callee differs. Compare the pairs as ratios.

#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/core/log.h"
#include "script/bind.h"
#include "script/environment.h"

namespace {

struct Meter {
  double value = 1.5;
  int Add(int n) { return total += n; }
  static int Twice(int x) { return 2 * x; }
  int total = 0;
};

script::Registrar registrar([] {
  script::Bind<Meter>("Bench.Meter")
      .Constructor<>()
      .Static("Twice", &Meter::Twice)
      .Method("Add", &Meter::Add)
      .Field("value", &Meter::value);
});

// Raw baselines: plain lua_CFunctions on a plain userdata.
int RawTwice(lua_State* L) {
  lua_pushnumber(L, 2 * static_cast<int>(luaL_checkinteger(L, 1)));
  return 1;
}
int RawAdd(lua_State* L) {
  auto* m = static_cast<Meter*>(luaL_checkudata(L, 1, "RawMeter"));
  lua_pushnumber(L, m->Add(static_cast<int>(luaL_checkinteger(L, 2))));
  return 1;
}
int RawIndex(lua_State* L) {
  auto* m = static_cast<Meter*>(luaL_checkudata(L, 1, "RawMeter"));
  const char* key = luaL_checkstring(L, 2);
  if (std::strcmp(key, "value") == 0) {
    lua_pushnumber(L, m->value);
    return 1;
  }
  if (std::strcmp(key, "Add") == 0) {
    lua_pushcfunction(L, RawAdd);
    return 1;
  }
  return luaL_error(L, "no member %s", key);
}

struct Fixture {
  script::Environment env;
  Fixture() {
    engine::Log::SetMainThread();
    lua_State* L = env.State();
    lua_pushcfunction(L, RawTwice);
    lua_setglobal(L, "RawTwice");
    luaL_newmetatable(L, "RawMeter");
    // Method lookup through a table, like the bound side, so both pay for obj:Add the same way.
    lua_newtable(L);
    lua_pushcfunction(L, RawAdd);
    lua_setfield(L, -2, "Add");
    lua_pushcclosure(L, [](lua_State* S) -> int {
      lua_pushvalue(S, 2);
      lua_rawget(S, lua_upvalueindex(1));
      if (!lua_isnil(S, -1)) return 1;
      lua_pop(S, 1);
      return RawIndex(S);
    }, 1);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    new (lua_newuserdata(L, sizeof(Meter))) Meter();
    luaL_getmetatable(L, "RawMeter");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "raw");
    env.DoString("bound = Bench.Meter() local M = Bench.Meter BoundTwice = M.Twice");
    env.DoString(R"(
      function loop_static(f, n) local s = 0 for i = 1, n do s = s + f(i) end return s end
      function loop_method(o, n) local s = 0 for i = 1, n do s = o:Add(1) end return s end
      function loop_field(o, n) local s = 0 for i = 1, n do s = s + o.value end return s end
      function leaf(x) return x + 1 end
    )");
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

constexpr int kInner = 1000;

void RunLoop(benchmark::State& state, const char* loop, const char* target) {
  lua_State* L = F().env.State();
  lua_getglobal(L, loop);
  int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_getglobal(L, target);
  int arg = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    lua_rawgeti(L, LUA_REGISTRYINDEX, arg);
    lua_pushinteger(L, kInner);
    if (lua_pcall(L, 2, 1, 0) != 0) state.SkipWithError(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * kInner);
  luaL_unref(L, LUA_REGISTRYINDEX, fn);
  luaL_unref(L, LUA_REGISTRYINDEX, arg);
}

void BM_StaticCall_Raw(benchmark::State& s) { RunLoop(s, "loop_static", "RawTwice"); }
void BM_StaticCall_Bound(benchmark::State& s) { RunLoop(s, "loop_static", "BoundTwice"); }
void BM_MethodCall_Raw(benchmark::State& s) { RunLoop(s, "loop_method", "raw"); }
void BM_MethodCall_Bound(benchmark::State& s) { RunLoop(s, "loop_method", "bound"); }
void BM_FieldRead_Raw(benchmark::State& s) { RunLoop(s, "loop_field", "raw"); }
void BM_FieldRead_Bound(benchmark::State& s) { RunLoop(s, "loop_field", "bound"); }

// Host into Lua: a raw protected call beside script::Function::Invoke.
void BM_HostToLua_RawPcall(benchmark::State& state) {
  lua_State* L = F().env.State();
  lua_getglobal(L, "leaf");
  int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  int i = 0;
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    lua_pushinteger(L, ++i);
    if (lua_pcall(L, 1, 1, 0) != 0) state.SkipWithError("failed");
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  luaL_unref(L, LUA_REGISTRYINDEX, fn);
}

void BM_HostToLua_Function(benchmark::State& state) {
  auto leaf = F().env.GetGlobal<script::Function>("leaf");
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(leaf.Invoke<int>(++i));
}

BENCHMARK(BM_StaticCall_Raw);
BENCHMARK(BM_StaticCall_Bound);
BENCHMARK(BM_MethodCall_Raw);
BENCHMARK(BM_MethodCall_Bound);
BENCHMARK(BM_FieldRead_Raw);
BENCHMARK(BM_FieldRead_Bound);
BENCHMARK(BM_HostToLua_RawPcall);
BENCHMARK(BM_HostToLua_Function);

}  // namespace

BENCHMARK_MAIN();
