// Each helper beside the plain OpenSSL code a caller would otherwise write, in the same run; the
// figures at the end are what to look at (helper time / baseline time).
#include <openssl/evp.h>
#include <unistd.h>
#include "figures.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/data/prefs.h"
#include "hostbase/game_conf.h"
#include "security/aes_helper.h"
#include "security/digest.h"
#include "security/player_prefs.h"

namespace {

namespace fs = std::filesystem;

// A multiple of the AES block, shared by both decryption benchmarks so that their times compare
// like with like.
constexpr size_t kAesSize = 16u << 20;
constexpr size_t kFileSize = 256u << 20;

// Encrypts the plaintext on the first call and hands back the same buffer afterwards. The library
// may enter a benchmark function several times while it settles the iteration count, so the static
// keeps that cost to one call; the fixed seed gives each run the same bytes.
const engine::Bytes& Ciphertext() {
  static const engine::Bytes ct = [] {
    engine::Bytes plain(kAesSize);
    std::mt19937 rng(1);
    for (auto& b : plain) b = static_cast<uint8_t>(rng());
    return *AESHelper::Encrypt(Vesperin::GameConf::EncryptPassword(), plain);
  }();
  return ct;
}

// Lets main ask whether the file exists without calling BigFile(), which would write 256 MiB just
// to delete it.
bool bigFileMade = false;

// Written on first use, so a run filtered to other benchmarks never pays for it. The process id in
// the name keeps concurrent runs apart.
const fs::path& BigFile() {
  static const fs::path path = [] {
    bigFileMade = true;
    fs::path p = fs::temp_directory_path() / ("vesperin_md5_bench_" + std::to_string(::getpid()) + ".bin");
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(p.c_str(), "wb"), &std::fclose);
    std::vector<uint8_t> chunk(1u << 20);
    std::mt19937 rng(2);
    // Whole chunks only: 256 writes of 1 MiB. kFileSize has to stay a multiple of the chunk, or
    // the file outgrows the size used for the throughput.
    for (size_t done = 0; done < kFileSize; done += chunk.size()) {
      for (auto& b : chunk) b = static_cast<uint8_t>(rng());
      std::fwrite(chunk.data(), 1, chunk.size(), f.get());
    }
    return p;
  }();
  return path;
}

void BM_Decrpyt_16MiB(benchmark::State& state) {
  const std::string key = Vesperin::GameConf::EncryptPassword();
  // Fetched before the loop, so building the ciphertext is not timed.
  const engine::Bytes& ct = Ciphertext();
  for (auto _ : state) {
    engine::Bytes plain = AESHelper::Decrpyt(key, ct);
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ct.size()));
}

// Baseline: one EVP decryption into a fresh buffer, as a caller would write it.
void BM_EvpDecrypt_16MiB(benchmark::State& state) {
  const std::string key = Vesperin::GameConf::EncryptPassword();
  const engine::Bytes& ct = Ciphertext();
  for (auto _ : state) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // ECB takes no IV, hence the null. AES-256 reads 32 bytes from the key pointer, whatever the
    // string's length.
    EVP_DecryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
    // One spare block, because an update may write up to a block more than its input; the resize
    // below then cuts the buffer to the bytes really produced.
    std::vector<uint8_t> out(ct.size() + 16);
    int n1 = 0, n2 = 0;
    EVP_DecryptUpdate(ctx, out.data(), &n1, ct.data(), static_cast<int>(ct.size()));
    EVP_DecryptFinal_ex(ctx, out.data() + n1, &n2);
    out.resize(static_cast<size_t>(n1 + n2));
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ct.size()));
}

void BM_FileMD5_256MiB(benchmark::State& state) {
  const std::string path = BigFile().string();
  for (auto _ : state) benchmark::DoNotOptimize(security::FileMd5Hex(path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// Baseline: a plain stdio read loop feeding EVP MD5.
void BM_EvpMd5Loop_256MiB(benchmark::State& state) {
  const std::string path = BigFile().string();
  std::vector<unsigned char> buf(64u << 10);
  for (auto _ : state) {
    // Opened and closed inside the loop, so each iteration hashes the file from its first byte;
    // only the 64 KiB buffer is reused.
    FILE* f = std::fopen(path.c_str(), "rb");
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    while (size_t n = std::fread(buf.data(), 1, buf.size(), f)) EVP_DigestUpdate(ctx, buf.data(), n);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    std::fclose(f);
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_PlayerPrefsGetString(benchmark::State& state) {
  Vesperin::PlayerPrefs::SetString("__s_version__", "1.4.27");
  for (auto _ : state) benchmark::DoNotOptimize(Vesperin::PlayerPrefs::GetString("__s_version__", ""));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The names must match the strings in main. MinTime adds a "/min_time:" segment, which the
// reporter strips before the lookup.
BENCHMARK(BM_EvpDecrypt_16MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Decrpyt_16MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EvpMd5Loop_256MiB)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FileMD5_256MiB)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PlayerPrefsGetString)->Unit(benchmark::kMicrosecond);

}  // namespace

// The prefs store is opened before the benchmarks run because one of them writes and reads a key;
// both temporary paths are removed after the figures are printed.
int main(int argc, char** argv) {
  engine::Log::SetMainThread();
  const fs::path prefsDir = fs::temp_directory_path() / ("vesperin_prefs_bench_" + std::to_string(::getpid()));
  engine::Prefs::Open((prefsDir / "prefs.json").string());
  const int rc = bench::RunWithFigures(
      argc, argv,
      {
          {"AESHelper.Decrpyt of 16 MiB vs EVP", "BM_Decrpyt_16MiB", "BM_EvpDecrypt_16MiB", 1.1},
          {"FileMD5 of 256 MiB vs an EVP MD5 read loop", "BM_FileMD5_256MiB", "BM_EvpMd5Loop_256MiB", 1.1},
      });
  // With an error code, a failed removal neither throws nor changes the exit status.
  std::error_code ec;
  if (bigFileMade) fs::remove(BigFile(), ec);
  fs::remove_all(prefsDir, ec);
  return rc;
}
