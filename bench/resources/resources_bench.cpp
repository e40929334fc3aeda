// The script pack against plain LuaJIT in the same run. A pack of 500 modules (2 MiB of Lua) is
// written once, plain and with encrypted records; each pair below does the same Lua work and
// differs only in where the code comes from:
//   PackBoot_AllModules[_EncryptedRecords] / LooseFiles_AllModules  booting every module
//   RequireFromPack / LoadBufferAndRun  one require from the filed pack against loading and
//                                       running the same buffer
//   PeakRss_*   peak resident memory of a whole process (LuaJIT, libzip, OpenSSL and all) that
//               boots every module from the pack, or from loose files; measured in a child process
//               started from this program
//   PackMemory  the C++ heap while the pack is read and filed, and what the loader keeps after
//               boot (kept_bytes: the filed records)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "child.h"
#include "figures.h"
#include "process.h"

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

// The scratch application: the packs in two persistent data directories, the same modules as
// loose files for package.path. Made once by the benchmark process; its children attach to it.
struct Setup {
  fs::path root;
  std::vector<std::string> sources;
  size_t sourceBytes = 0;
  size_t decryptedBytes = 0;

  explicit Setup(fs::path at = {}) {
    engine::Log::SetStderrEnabled(false);
    engine::Log::SetMainThread();
    const bool attach = !at.empty();
    root = attach ? at : fs::temp_directory_path() / ("vesperin_bench_res_" + std::to_string(::getpid()));
    if (!attach) Write();
    UseData("plain");
    engine::Application::SetVersion("1.0.0");
    engine::Prefs::Open((root / "prefs.json").string());
    owner = !attach;
  }
  ~Setup() {
    if (owner) fs::remove_all(root);
  }

  // Which pack the loader reads: "plain" or "encrypted".
  void UseData(const char* which) const { engine::Application::SetPersistentDataPath((root / which).string() + "/"); }

 private:
  void Write() {
    fs::remove_all(root);
    fs::create_directories(root / "plain");
    fs::create_directories(root / "encrypted");
    fs::create_directories(root / "loose/mods");
    std::vector<Vesperin::LuaSourceFile> plain, encrypted;
    for (int i = 0; i < kModules; ++i) {
      sources.push_back(ModuleSource(i));
      sourceBytes += sources.back().size();
      Vesperin::LuaSourceFile r;
      r.OutFile = "mods/m" + std::to_string(i) + ".lua";
      r.code = engine::ToBytes(sources.back());
      Vesperin::LuaSourceFile e = r;
      e.code = Vesperin::EncryptRecordCode(r.code);
      e.State = 1;
      plain.push_back(std::move(r));
      encrypted.push_back(std::move(e));
      std::ofstream(root / "loose/mods" / ("m" + std::to_string(i) + ".lua"), std::ios::binary) << sources.back();
    }
    const engine::Bytes bundle = Vesperin::BuildScriptBundle(plain);
    decryptedBytes = bundle.size();
    WriteFile(root / "plain/s.paks", Vesperin::BuildScriptPack(plain));
    WriteFile(root / "encrypted/s.paks", Vesperin::BuildScriptPack(encrypted));
  }
  static void WriteFile(const fs::path& p, const engine::Bytes& b) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  bool owner = false;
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

void BootAll(benchmark::State& state, const char* which) {
  S().UseData(which);
  for (auto _ : state) {
    script::Environment env;
    Vesperin::AndroidLoader loader;
    env.SetLoader([&loader](std::string& p) { return loader.Load(p); });
    env.DoString(kRequireAll);
  }
  S().UseData("plain");
}
void PackBoot_AllModules(benchmark::State& state) { BootAll(state, "plain"); }
BENCHMARK(PackBoot_AllModules)->Unit(benchmark::kMillisecond);
void PackBoot_AllModules_EncryptedRecords(benchmark::State& state) { BootAll(state, "encrypted"); }
BENCHMARK(PackBoot_AllModules_EncryptedRecords)->Unit(benchmark::kMillisecond);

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
  state.counters["budget_bytes"] = budget;
}
BENCHMARK(PackMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string gSelf;

void PeakRss(benchmark::State& state, const char* mode) {
  S();
  double kib = 0, cpu = 0;
  for (auto _ : state) {
    bench::ChildResult r = bench::RunChild({gSelf, "--rss-child", mode, S().root.string()});
    if (r.status != 0) {
      state.SkipWithError("the child failed");
      break;
    }
    kib = std::max(kib, std::atof(r.out.c_str()));
    cpu += r.cpuSeconds;
  }
  state.counters["peak_rss_kib"] = kib;
  state.counters["child_cpu_ms"] = state.iterations() ? cpu * 1e3 / static_cast<double>(state.iterations()) : 0;
}
void PeakRss_Pack(benchmark::State& s) { PeakRss(s, "plain"); }
void PeakRss_EncryptedRecords(benchmark::State& s) { PeakRss(s, "encrypted"); }
void PeakRss_Loose(benchmark::State& s) { PeakRss(s, "loose"); }
BENCHMARK(PeakRss_Pack)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PeakRss_EncryptedRecords)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PeakRss_Loose)->Iterations(3)->Unit(benchmark::kMillisecond);

// The child of PeakRss: boots every module one way and exits.
int RssChild(const char* mode, const char* root) {
  Setup setup{fs::path(root)};
  script::Environment env;
  Vesperin::AndroidLoader loader;
  if (std::string(mode) == "loose") {
    env.DoString("package.path = '" + (setup.root / "loose").string() + "/?.lua'\n" + kRequireAll);
  } else {
    setup.UseData(mode);
    env.SetLoader([&loader](std::string& p) { return loader.Load(p); });
    env.DoString(kRequireAll);
  }
  // The high-water mark of this program's own memory (a spawned child's rusage also counts the
  // parent's pages it ran on before exec).
  std::printf("%ld\n", bench::StatusKiB("VmHWM:"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--rss-child") return RssChild(argv[2], argv[3]);
  gSelf = fs::canonical("/proc/self/exe").string();
  return bench::RunWithFigures(
      argc, argv,
      {
          {"boot from the pack vs loose files", "PackBoot_AllModules", "LooseFiles_AllModules", 1.2},
          {"boot from the pack with encrypted records vs loose files", "PackBoot_AllModules_EncryptedRecords",
           "LooseFiles_AllModules", 1.2},
          // The same work in CPU time: on a loaded machine the wall time mostly measures the
          // scheduler.
          {"boot CPU from the pack vs loose files", "cpu:PackBoot_AllModules", "cpu:LooseFiles_AllModules", 1.2},
          {"boot CPU from the pack with encrypted records vs loose files", "cpu:PackBoot_AllModules_EncryptedRecords",
           "cpu:LooseFiles_AllModules", 1.2},
          {"require from the pack vs loading and running the buffer", "RequireFromPack", "LoadBufferAndRun", 1.2},
          {"peak RSS of the process: pack vs loose files", "PeakRss_Pack:peak_rss_kib", "PeakRss_Loose:peak_rss_kib",
           1.5},
          {"peak RSS of the process: encrypted records vs loose files", "PeakRss_EncryptedRecords:peak_rss_kib",
           "PeakRss_Loose:peak_rss_kib", 1.5},
          {"loader heap kept after boot vs the module sources", "PackMemory:kept_bytes", "PackMemory:source_bytes", 0},
          {"loader heap peak while filing vs decrypted pack + sources", "PackMemory:peak_bytes",
           "PackMemory:budget_bytes", 1.0},
      });
}
