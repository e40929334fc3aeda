// docs/getting-started.md cannot go stale: every ```sh block of the page runs in order, in one
// folder, with a temporary HOME and `vesperin` on the PATH, and must succeed; every line of the
// ```text block that follows it must appear in its output.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Step {
  std::string script;
  std::vector<std::string> expected;
};

std::vector<Step> ReadSteps(const fs::path& page) {
  std::ifstream in(page);
  std::vector<Step> steps;
  std::string line, fence;
  std::string block;
  while (std::getline(in, line)) {
    if (fence.empty()) {
      if (line == "```sh" || line == "```text") {
        fence = line;
        block.clear();
      }
      continue;
    }
    if (line != "```") {
      block += line + "\n";
      continue;
    }
    if (fence == "```sh") {
      steps.push_back({block, {}});
    } else if (!steps.empty()) {
      std::istringstream lines(block);
      for (std::string l; std::getline(lines, l);)
        if (!l.empty()) steps.back().expected.push_back(l);
    }
    fence.clear();
  }
  return steps;
}

// Runs `script` with bash in `dir`; the exit code and what it printed (stdout and stderr).
std::pair<int, std::string> RunShell(const fs::path& dir, const std::string& script, size_t n) {
  const fs::path file = dir / ("step" + std::to_string(n) + ".sh");
  std::ofstream(file) << script;
  const std::string exeDir = fs::path(VESPERIN_EXE).parent_path().string();
  const std::string command = "cd '" + dir.string() + "' && env -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME='" +
                              (dir / "home").string() + "' PATH='" + exeDir + "':\"$PATH\" bash -eo pipefail '" +
                              file.string() + "' 2>&1";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {-1, "popen failed"};
  std::string out;
  char buf[4096];
  for (size_t got; (got = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, got);
  const int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(GettingStarted, EveryCommandOfThePageWorksAsShown) {
  const auto steps = ReadSteps(fs::path(VESPERIN_SOURCE_DIR) / "docs" / "getting-started.md");
  ASSERT_GE(steps.size(), 5u) << "the page lost its commands";
  test_support::TempDir tmp;
  fs::create_directories(tmp.Path() / "home");
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto [code, out] = RunShell(tmp.Path(), steps[i].script, i);
    ASSERT_EQ(code, 0) << "step " << i << ":\n" << steps[i].script << "---\n" << out;
    for (const auto& line : steps[i].expected)
      EXPECT_NE(out.find(line), std::string::npos) << "step " << i << " did not print: " << line << "\n---\n" << out;
  }
}

}  // namespace
