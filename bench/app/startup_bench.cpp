// Start-up of the host as a whole process beside an empty LuaJIT in the same run: `vesperin
// --version` (loading the program and its libraries) and `vesperin run --frames 1` of the sample
// game (booting the engine, the script pack and the first frame), against `luajit -e ''`. Real
// time per start, with the children's CPU time as a counter. Reported without a floor: most of
// the program's start is the dynamic loader mapping and relocating its libraries (libcurl alone
// brings some thirty).

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "figures.h"

namespace {

namespace fs = std::filesystem;

void Spawn(benchmark::State& state, const std::vector<std::string>& argv) {
  double cpu = 0;
  for (auto _ : state) {
    bench::ChildResult r = bench::RunChild(argv);
    if (r.status != 0) {
      state.SkipWithError((argv[0] + " failed").c_str());
      break;
    }
    cpu += r.cpuSeconds;
  }
  state.counters["child_cpu_us"] = state.iterations() ? cpu * 1e6 / static_cast<double>(state.iterations()) : 0;
}

const fs::path& Scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vesperin_bench_start_" + std::to_string(::getpid()));
    fs::create_directories(d / "data");
    fs::create_directories(d / "cache");
    return d;
  }();
  return dir;
}

void Startup_LuajitEmpty(benchmark::State& s) { Spawn(s, {"luajit", "-e", ""}); }
void Startup_Version(benchmark::State& s) { Spawn(s, {VESPERIN_EXE, "--version"}); }
void Startup_RunOneFrame(benchmark::State& s) {
  Spawn(s, {VESPERIN_EXE, "run", "--frames", "1", "--data-dir", (Scratch() / "data").string(), "--cache-dir",
            (Scratch() / "cache").string()});
}

BENCHMARK(Startup_LuajitEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Startup_Version)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Startup_RunOneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int rc = bench::RunWithFigures(
      argc, argv,
      {
          {"start-up: vesperin --version", "Startup_Version", "Startup_LuajitEmpty", 0},
          {"start-up: vesperin run --frames 1 (sample)", "Startup_RunOneFrame", "Startup_LuajitEmpty", 0},
          {"start-up CPU: vesperin run --frames 1 (sample)", "Startup_RunOneFrame:child_cpu_us",
           "Startup_LuajitEmpty:child_cpu_us", 0},
      });
  std::error_code ec;
  fs::remove_all(Scratch(), ec);
  return rc;
}
