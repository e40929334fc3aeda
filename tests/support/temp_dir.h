#pragma once
// A fresh folder under the system's temporary directory, removed with everything in it. Header
// only, so that test executables which link no test-support library can use it.

#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace test_support {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "vesperin-test-") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& Path() const noexcept { return path_; }
  // Writes `content` to `relative` (parents created) and returns the full path.
  std::filesystem::path Write(const std::string& relative, const std::string& content) const {
    auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    return p;
  }
  std::filesystem::path Write(const std::string& relative, std::span<const uint8_t> bytes) const {
    return Write(relative, std::string(bytes.begin(), bytes.end()));
  }

 private:
  std::filesystem::path path_;
};

// Names beside `target` that begin with its name (temporaries of a write to it), the target
// itself left out: a write that ended, well or not, leaves none.
inline std::vector<std::string> LeftoversBeside(const std::filesystem::path& target) {
  std::vector<std::string> names;
  const std::string base = target.filename().string();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name != base && name.starts_with(base)) names.push_back(name);
  }
  return names;
}

}  // namespace test_support
