#pragma once
// Records the log lines delivered while it runs (the test thread is marked as the log's main
// thread, so lines logged there arrive at once and lines of other threads when the frame loop,
// or Deliver(), hands them over). Quiet keeps expected error lines off stderr.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/log.h"

namespace test_support {

struct LogLine {
  std::string text;
  std::string stack;
  engine::LogType type;
};

class LogRecorder {
 public:
  enum Mode { kIdle, kRecord, kQuiet };

  // kRecord and kQuiet start recording at once; kIdle waits for Start.
  explicit LogRecorder(Mode mode = kRecord) {
    if (mode != kIdle) Start(mode == kQuiet);
  }
  ~LogRecorder() { Stop(); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  void Start(bool quiet) {
    Stop();
    engine::Log::SetMainThread();
    engine::Log::DeliverPending();  // lines queued by other threads before this recorder
    quiet_ = quiet;
    if (quiet_) engine::Log::SetStderrEnabled(false);
    id_ = engine::Log::Subscribe([this](const std::string& text, const std::string& stack, engine::LogType type) {
      lines.push_back({text, stack, type});
    });
    running_ = true;
  }
  void Stop() {
    if (!running_) return;
    engine::Log::DeliverPending();
    engine::Log::Unsubscribe(id_);
    if (quiet_) engine::Log::SetStderrEnabled(true);
    running_ = false;
  }

  static void Deliver() { engine::Log::DeliverPending(); }
  void Clear() {
    Deliver();
    lines.clear();
  }

  // Lines containing `part`, of `type` or of any type, after what other threads queued is
  // delivered.
  [[nodiscard]] size_t Count(const std::string& part, engine::LogType type) const {
    Deliver();
    size_t n = 0;
    for (const auto& l : lines) n += l.type == type && l.text.find(part) != std::string::npos;
    return n;
  }
  [[nodiscard]] size_t Count(const std::string& part) const {
    Deliver();
    size_t n = 0;
    for (const auto& l : lines) n += l.text.find(part) != std::string::npos;
    return n;
  }
  [[nodiscard]] size_t Count(engine::LogType type) const {
    Deliver();
    size_t n = 0;
    for (const auto& l : lines) n += l.type == type;
    return n;
  }
  [[nodiscard]] bool Has(const std::string& part, engine::LogType type) const { return Count(part, type) > 0; }
  [[nodiscard]] bool Has(const std::string& part) const { return Count(part) > 0; }
  // The texts of the error lines, in order.
  [[nodiscard]] std::vector<std::string> Errors() const {
    Deliver();
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.type == engine::LogType::Error) out.push_back(l.text);
    }
    return out;
  }

  std::vector<LogLine> lines;

 private:
  uint64_t id_ = 0;
  bool quiet_ = false;
  bool running_ = false;
};

}  // namespace test_support
