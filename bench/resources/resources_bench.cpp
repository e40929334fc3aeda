// The script pack against plain LuaJIT in the same run. A pack of 500 modules (2 MiB of Lua) is
// written once; each pair below does the same Lua work and differs only in where the code comes
// from. Compare the pairs as ratios:
//   PackBoot_AllModules / LooseFiles_AllModules   booting from the pack vs package.path files
//   PackBoot_FirstRequire / LooseFiles_AllModules  the pack's boot up to its first require
//   RequireFromPack / LoadBuffer (and LoadBufferAndRun)  one require from the filed pack
// PackMemory reports the C++ heap while the pack is read and filed: peak_bytes against
// decrypted_pack_bytes + source_bytes (budget_ratio <= 1 keeps within that).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/log.h"
#include "engine/data/prefs.h"
#include "engine/scene/application.h"
#include "hostbase/game_conf.h"
#include "loaders/mobile_loader.h"
#include "loaders/script_pack.h"
#include "script/environment.h"
#include "security/aes_helper.h"

// ---- heap accounting for PackMemory (operator new only; the archive library's own buffers are
// not counted)
namespace {
std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};
void Account(int64_t delta) {
  const int64_t now = gLive.fetch_add(delta, std::memory_order_relaxed) + delta;
  int64_t peak = gPeak.load(std::memory_order_relaxed);
  while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = size;
  Account(static_cast<int64_t>(size));
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  Account(-static_cast<int64_t>(*reinterpret_cast<std::size_t*>(base)));
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

namespace fs = std::filesystem;

constexpr int kModules = 500;
constexpr size_t kModuleBytes = 2 * 1024 * 1024 / kModules;

std::string ModuleSource(int index) {
  std::string s = "local M = {name = 'm" + std::to_string(index) + "'}\n";
  for (int line = 0; s.size() < kModuleBytes - 16; ++line) {
    s += "function M.f" + std::to_string(line) + "(a, b) local c = a * " + std::to_string(line) +
         " + b return c, 'pay' .. c end\n";
  }
  return s + "return M\n";
}

// The scratch application: the pack in the persistent data directory, the same modules as loose
// files for package.path, made once per process.
struct Setup {
  fs::path root;
  std::vector<std::string> sources;
  size_t sourceBytes = 0;
  size_t decryptedBytes = 0;

  Setup() {
    engine::Log::SetStderrEnabled(false);
    engine::Log::SetMainThread();
    root = fs::temp_directory_path() / ("vesperin_bench_res_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "data");
    fs::create_directories(root / "loose/mods");
    std::vector<Vesperin::LuaSourceFile> records;
    for (int i = 0; i < kModules; ++i) {
      sources.push_back(ModuleSource(i));
      sourceBytes += sources.back().size();
      Vesperin::LuaSourceFile r;
      r.OutFile = "mods/m" + std::to_string(i) + ".lua";
      r.code = engine::ToBytes(sources.back());
      records.push_back(std::move(r));
      std::ofstream(root / "loose/mods" / ("m" + std::to_string(i) + ".lua"), std::ios::binary) << sources.back();
    }
    const engine::Bytes bundle = Vesperin::BuildScriptBundle(records);
    decryptedBytes = bundle.size();
    const engine::Bytes pack = *AESHelper::Encrypt(Vesperin::GameConf::EncryptPassword(), bundle);
    std::ofstream(root / "data/s.paks", std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
    engine::Application::SetPersistentDataPath((root / "data").string() + "/");
    engine::Application::SetVersion("1.0.0");
    engine::Prefs::Open((root / "prefs.json").string());
  }
  ~Setup() { fs::remove_all(root); }
};

Setup& S() {
  static Setup setup;
  return setup;
}

const char* kRequireAll = "for i = 0, 499 do require('mods.m' .. i) end";

void PackBoot_FirstRequire(benchmark::State& state) {
  S();
  for (auto _ : state) {
    script::Environment env;
    Vesperin::AndroidLoader loader;
    env.SetLoader([&loader](std::string& p) { return loader.Load(p); });
    env.DoString("require('mods.m0')");
  }
}
BENCHMARK(PackBoot_FirstRequire)->Unit(benchmark::kMillisecond);

void PackBoot_AllModules(benchmark::State& state) {
  S();
  for (auto _ : state) {
    script::Environment env;
    Vesperin::AndroidLoader loader;
    env.SetLoader([&loader](std::string& p) { return loader.Load(p); });
    env.DoString(kRequireAll);
  }
}
BENCHMARK(PackBoot_AllModules)->Unit(benchmark::kMillisecond);

void LooseFiles_AllModules(benchmark::State& state) {
  const std::string path = "package.path = '" + (S().root / "loose").string() + "/?.lua'\n";
  for (auto _ : state) {
    script::Environment env;
    env.DoString(path + kRequireAll);
  }
}
BENCHMARK(LooseFiles_AllModules)->Unit(benchmark::kMillisecond);

// One booted environment with the filed pack, shared by the require benchmark.
struct Booted {
  script::Environment env;
  Vesperin::AndroidLoader loader;
  Booted() {
    env.SetLoader([this](std::string& p) { return loader.Load(p); });
    env.DoString("require('mods.m0')");
  }
};

void RequireFromPack(benchmark::State& state) {
  S();
  static Booted booted;
  lua_State* L = booted.env.State();
  for (auto _ : state) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_pushnil(L);
    lua_setfield(L, -2, "mods.m7");
    lua_pop(L, 2);
    lua_getglobal(L, "require");
    lua_pushliteral(L, "mods.m7");
    if (lua_pcall(L, 1, 1, 0) != 0) state.SkipWithError(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
}
BENCHMARK(RequireFromPack);

void LoadBuffer(benchmark::State& state) {
  const std::string& src = S().sources[7];
  script::Environment env;
  lua_State* L = env.State();
  for (auto _ : state) {
    if (luaL_loadbuffer(L, src.data(), src.size(), "mods/m7") != 0) state.SkipWithError("load");
    lua_pop(L, 1);
  }
}
BENCHMARK(LoadBuffer);

void LoadBufferAndRun(benchmark::State& state) {
  const std::string& src = S().sources[7];
  script::Environment env;
  lua_State* L = env.State();
  for (auto _ : state) {
    if (luaL_loadbuffer(L, src.data(), src.size(), "mods/m7") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
      state.SkipWithError("load");
    }
    lua_pop(L, 1);
  }
}
BENCHMARK(LoadBufferAndRun);

void PackMemory(benchmark::State& state) {
  Setup& s = S();
  int64_t peak = 0, kept = 0;
  for (auto _ : state) {
    const int64_t base = gLive.load();
    gPeak.store(base);
    {
      Vesperin::AndroidLoader loader;
      loader.Init();
      kept = gLive.load() - base;
      peak = gPeak.load() - base;
    }
  }
  const double budget = static_cast<double>(s.decryptedBytes + s.sourceBytes);
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["kept_bytes"] = static_cast<double>(kept);
  state.counters["decrypted_pack_bytes"] = static_cast<double>(s.decryptedBytes);
  state.counters["source_bytes"] = static_cast<double>(s.sourceBytes);
  state.counters["budget_ratio"] = static_cast<double>(peak) / budget;
}
BENCHMARK(PackMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
