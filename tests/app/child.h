#pragma once
// Runs the built `vesperin` executable as a child process with captured stdout and stderr, an
// optional environment overlay and a bounded wait, so the tests meet the command line exactly as
// a user does.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace app_test {

struct ChildResult {
  int exitCode = -1;  // -1 when killed by a signal or timed out
  bool timedOut = false;
  std::string out;
  std::string err;
};

class Child {
 public:
  // Starts VESPERIN_EXE with `args`; `env` entries are set (empty value: unset) on top of ours.
  explicit Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads output until stderr holds `text` or `timeout` passes; true when it was seen.
  bool WaitForErr(const std::string& text, std::chrono::milliseconds timeout);
  void Signal(int sig);
  // Reads everything and reaps the child; kills it after `timeout`.
  ChildResult Finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  // One poll round of at most `wait`; false once both pipes are closed.
  bool Pump(std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string outText_, errText_;
  bool reaped_ = false;
  int status_ = 0;
};

// Starts and finishes in one go.
ChildResult RunVesperin(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                        std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace app_test
