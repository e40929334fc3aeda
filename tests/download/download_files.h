#pragma once
// Bodies and file checks shared by the download tests.

#include <filesystem>
#include <string>
#include <vector>

namespace download_test {

// n bytes of the fault server's pattern (i % 251).
inline std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// Files under `dir` whose names mark a temporary or a part file.
inline std::vector<std::string> Leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp-") != std::string::npos || name.find(".part") != std::string::npos) out.push_back(name);
  }
  return out;
}

}  // namespace download_test
