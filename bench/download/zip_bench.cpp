// ZipUtility beside the system's zip and unzip on the same folder in the same run (plain and with
// a password, archive size too), and the file logger beside a buffered fwrite loop. The folder is
// 256 MiB of text and random files from 1 KiB to 32 MiB (VESPERIN_ZIP_BENCH_MIB shrinks it).
#include "figures.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "child.h"
#include "diag/logger.h"
#include "download/zip_utility.h"
#include "engine/core/log.h"
#include "engine/scene/application.h"

namespace {

namespace fs = std::filesystem;

// The path is fixed on first use and shared by every benchmark here; the process id keeps runs
// side by side out of each other's folder.
const fs::path& Root() {
  static const fs::path root = fs::temp_directory_path() / ("vesperin_zip_bench_" + std::to_string(::getpid()));
  return root;
}
fs::path Tree() { return Root() / "tree"; }

// Fills the tree until exactly the wanted number of bytes is written. The generator has a fixed
// seed, so the same size gives the same files on each run.
void MakeTree() {
  const char* env = std::getenv("VESPERIN_ZIP_BENCH_MIB");
  // The variable counts MiB: 256 << 20 is 268435456 bytes.
  const size_t total = (env ? std::strtoull(env, nullptr, 10) : 256) << 20;
  std::mt19937 rng(5);
  std::vector<char> buf;
  size_t made = 0;
  for (int i = 0; made < total; ++i) {
    // Sizes spread over 1 KiB .. 32 MiB, a few large files and many small ones.
    const int shift = 10 + static_cast<int>(rng() % 16);
    // The last file is cut to what is left: with 3 MiB to go, a drawn size of 32 MiB becomes 3
    // MiB.
    const size_t size = std::min<size_t>(size_t{1} << shift, total - made);
    buf.resize(size);
    // Odd files are random bytes that hardly compress, even ones are text that does, so both cases
    // are in the measurement.
    if (i % 2) {
      for (auto& c : buf) c = static_cast<char>(rng());
    } else {
      static const char words[] = "the reel stops on seven cherry bar wild scatter bonus coin spin ";
      // Each character is taken up to six places ahead of the running position, so the text is not
      // one plain repetition. The -1 keeps the terminating zero out.
      for (size_t k = 0; k < size; ++k) buf[k] = words[(k + rng() % 7) % (sizeof words - 1)];
    }
    // The files go round eight folders: number 9 becomes d1/f9.bin.
    const fs::path p = Tree() / ("d" + std::to_string(i % 8)) / ("f" + std::to_string(i) + (i % 2 ? ".bin" : ".txt"));
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(size));
    made += size;
  }
}

// Times a child process that writes `archive`. The old archive is removed before each run because
// zip would otherwise update it instead of starting afresh. The size reported is that of the last
// run.
void Command(benchmark::State& state, const std::vector<std::string>& argv, const fs::path& archive) {
  for (auto _ : state) {
    fs::remove(archive);
    const auto r = bench::RunChild(argv);
    if (r.status != 0) state.SkipWithError("command failed");
  }
  if (fs::exists(archive)) state.counters["size"] = static_cast<double>(fs::file_size(archive));
}

// The shell changes into the tree first so that the stored names are relative to it, and the
// archive lies outside the tree so that it does not take in itself. The archive stays behind as
// input for both plain unzip benchmarks.
void BM_ZipCommand(benchmark::State& state) {
  const fs::path out = Root() / "cmd.zip";
  Command(state, {"sh", "-c", "cd '" + Tree().string() + "' && zip -r -6 -q '" + out.string() + "' ."}, out);
}
// Leaves cmd-pw.zip for the two password unzip benchmarks.
void BM_ZipCommandPassword(benchmark::State& state) {
  const fs::path out = Root() / "cmd-pw.zip";
  Command(state, {"sh", "-c", "cd '" + Tree().string() + "' && zip -r -6 -q -P pw '" + out.string() + "' ."}, out);
}

// Passes the folders directly under the tree as separate entries; the listing is made before the
// loop and is not timed.
void Zip(benchmark::State& state, const char* password, const fs::path& out) {
  std::vector<std::string> paths;
  for (const auto& e : fs::directory_iterator(Tree())) paths.push_back(e.path().string());
  for (auto _ : state) {
    if (!ZipUtility::Zip(&paths, out.string(), password, nullptr)) state.SkipWithError("Zip failed");
  }
  state.counters["size"] = static_cast<double>(fs::file_size(out));
}
void BM_Zip(benchmark::State& state) { Zip(state, "", Root() / "host.zip"); }
void BM_ZipPassword(benchmark::State& state) { Zip(state, "pw", Root() / "host-pw.zip"); }

// Needs the archive that BM_ZipCommand left. -o overwrites without asking, since the second
// iteration unpacks into the same folder.
void BM_UnzipCommand(benchmark::State& state) {
  const std::string archive = (Root() / "cmd.zip").string(), out = (Root() / "x-cmd").string();
  for (auto _ : state) {
    if (bench::RunChild({"unzip", "-q", "-o", archive, "-d", out}).status != 0) state.SkipWithError("unzip failed");
  }
}
void BM_UnzipCommandPassword(benchmark::State& state) {
  const std::string archive = (Root() / "cmd-pw.zip").string(), out = (Root() / "x-cmd-pw").string();
  for (auto _ : state) {
    if (bench::RunChild({"unzip", "-q", "-o", "-P", "pw", archive, "-d", out}).status != 0)
      state.SkipWithError("unzip failed");
  }
}

// Starts as false, so an unzip that never reports back counts as failed.
struct Result : ZipUtility::UnzipCallback {
  bool ok = false;
  void OnFinished(bool r) override { ok = r; }
};
// The result lives for one iteration and is read right after the call, so OnFinished must have run
// by the time UnzipFile returns.
void Unzip(benchmark::State& state, const char* password, const fs::path& archive, const fs::path& out) {
  for (auto _ : state) {
    Result r;
    ZipUtility::UnzipFile(archive.string(), out.string(), password, &r);
    if (!r.ok) state.SkipWithError("UnzipFile failed");
  }
}
// Unpacks the zip program's archive rather than the host's own, so both unpackers work on the same
// input.
void BM_UnzipFile(benchmark::State& state) { Unzip(state, "", Root() / "cmd.zip", Root() / "x-host"); }
void BM_UnzipFilePassword(benchmark::State& state) { Unzip(state, "pw", Root() / "cmd-pw.zip", Root() / "x-host-pw"); }

// ---------------------------------------------------------------- file logger

constexpr int kLines = 100000;
const std::string kLine = "[ResourceManager] loaded assets/abs/ui/lobby/slot_machine_frame_07.png in 3 ms";

// The Flush belongs to the timed loop, so that an iteration covers more than handing the lines
// over. The size limit is 8 MiB, the same at which BM_FwriteLoop rotates.
void BM_LoggerToFile(benchmark::State& state) {
  Vesperin::Logger::LimitSize = 8 << 20;
  auto logger = Vesperin::Logger::Instance();
  logger->InitLogger();
  for (auto _ : state) {
    for (int i = 0; i < kLines; ++i) logger->logCallBack(kLine, "", engine::LogType::Log);
    logger->Flush();
  }
  logger->Release();
  state.SetItemsProcessed(state.iterations() * kLines);
}

// What a careful hand-written logger does on one thread: buffered fwrite, rotating at the limit.
void BM_FwriteLoop(benchmark::State& state) {
  const std::string path = (Root() / "plain.log").string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // setvbuf() has to come before any other operation on the stream, so it is repeated after each
  // reopening.
  std::setvbuf(f, nullptr, _IOFBF, 64 * 1024);
  long size = 0;
  for (auto _ : state) {
    for (int i = 0; i < kLines; ++i) {
      std::fwrite(kLine.data(), 1, kLine.size(), f);
      std::fputc('\n', f);
      std::fputc('\n', f);
      // The line has 78 characters, so each adds 80 bytes. One iteration writes 8000000 bytes,
      // below the limit of 8388608; the first rotation therefore comes in the second iteration.
      size += static_cast<long>(kLine.size()) + 2;
      if (size >= (8 << 20)) {
        std::fclose(f);
        // Replaces the previous ".1" file, so at most two files exist.
        std::rename(path.c_str(), (path + ".1").c_str());
        f = std::fopen(path.c_str(), "wb");
        std::setvbuf(f, nullptr, _IOFBF, 64 * 1024);
        size = 0;
      }
    }
    std::fflush(f);
  }
  std::fclose(f);
  state.SetItemsProcessed(state.iterations() * kLines);
}

// The main thread's share: the callback alone, the writer draining behind it.
void BM_LoggerCallback(benchmark::State& state) {
  Vesperin::Logger::LimitSize = 8 << 20;
  auto logger = Vesperin::Logger::Instance();
  logger->InitLogger();
  for (auto _ : state) logger->logCallBack(kLine, "", engine::LogType::Log);
  // Comes after the loop, so the time it takes is not counted.
  logger->Release();
}

// The yardstick for BM_LoggerCallback: build the line, lock, append. No other thread takes the
// mutex, so the lock is never contended.
void BM_MutexVectorPush(benchmark::State& state) {
  std::mutex m;
  std::vector<std::string> v;
  for (auto _ : state) {
    std::string line = kLine + "\n\n";
    std::lock_guard lock(m);
    v.push_back(std::move(line));
    // Bounds the memory; clear() keeps the capacity, so the vector does not have to grow again.
    if (v.size() > 100000) v.clear();
  }
}

// The order matters: the zip commands are registered ahead of the unzip benchmarks that read their
// archives. Real time is used because a child's work does not show in this process's own CPU time.
BENCHMARK(BM_ZipCommand)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Zip)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ZipCommandPassword)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ZipPassword)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_UnzipCommand)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_UnzipFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_UnzipCommandPassword)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_UnzipFilePassword)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_FwriteLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoggerToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MutexVectorPush);
BENCHMARK(BM_LoggerCallback);

}  // namespace

// The folder and the tree must exist before the benchmarks run, since these only read the tree.
// Building it here also keeps its cost out of the figures.
int main(int argc, char** argv) {
  engine::Log::SetMainThread();
  engine::Log::SetStderrEnabled(false);
  fs::create_directories(Root());
  engine::Application::SetTemporaryCachePath(Root().string());
  MakeTree();
  const int rc = bench::RunWithFigures(
      argc, argv,
      {
          {"Zip of a 256 MiB folder vs zip -r -6", "BM_Zip", "BM_ZipCommand", 1.2},
          {"Zip with a password vs zip -r -6 -P", "BM_ZipPassword", "BM_ZipCommandPassword", 1.35},
          {"Zip archive size vs zip -r -6", "BM_Zip:size", "BM_ZipCommand:size", 1.01},
          {"UnzipFile vs unzip -q -o", "BM_UnzipFile", "BM_UnzipCommand", 1.2},
          {"UnzipFile with a password vs unzip -P", "BM_UnzipFilePassword", "BM_UnzipCommandPassword", 1.35},
          {"Logger lines to a rotating file vs a buffered fwrite loop", "BM_LoggerToFile", "BM_FwriteLoop", 1.25},
          {"Logger callback on the main thread vs a mutex-guarded vector push", "BM_LoggerCallback",
           "BM_MutexVectorPush", 2.0},
      });
  // With an error code a failed clean-up does not throw, and the benchmarks' result is still
  // returned.
  std::error_code ec;
  fs::remove_all(Root(), ec);
  return rc;
}
