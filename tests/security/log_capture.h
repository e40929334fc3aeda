#pragma once
// Collects the error lines logged while it lives (the test thread is the main thread).

#include <string>
#include <vector>

#include "engine/core/log.h"

namespace security_test {

struct LogCapture {
  std::vector<std::string> errors;
  uint64_t id = 0;
  LogCapture() {
    engine::Log::SetMainThread();
    engine::Log::SetStderrEnabled(false);  // the failures are expected; keep the test output readable
    id = engine::Log::Subscribe([this](const std::string& text, const std::string&, engine::LogType type) {
      if (type == engine::LogType::Error) errors.push_back(text);
    });
  }
  ~LogCapture() {
    engine::Log::Unsubscribe(id);
    engine::Log::SetStderrEnabled(true);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
};

}  // namespace security_test
