#pragma once
// An Environment on the main thread plus a log recorder, and helpers to run snippets.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "script/environment.h"

namespace script::testing {

struct LogLine {
  std::string text;
  std::string stack;
  engine::LogType type;
};

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::SetMainThread();
    engine::Log::SetStderrEnabled(false);
    engine::Log::DeliverPending();  // lines queued by other threads of earlier tests
    subscription_ = engine::Log::Subscribe([this](const std::string& text, const std::string& stack, engine::LogType t) {
      lines.push_back({text, stack, t});
    });
    env = std::make_unique<Environment>();
  }
  void TearDown() override {
    env.reset();
    engine::Log::DeliverPending();
    engine::Log::Unsubscribe(subscription_);
    engine::Log::SetStderrEnabled(true);
  }

  void Run(const std::string& code) { env->DoString(code, "test"); }
  template <class T>
  T Eval(const std::string& expr) {
    auto results = env->DoString("return " + expr, "test");
    if (results.empty()) return Value().As<T>();
    return results.front().As<T>();
  }
  // The message of the Lua error the snippet raises, or "" when it runs.
  std::string ErrorOf(const std::string& code) {
    try {
      env->DoString(code, "test");
    } catch (const LuaError& e) {
      return e.Message();
    }
    return "";
  }

  std::unique_ptr<Environment> env;
  std::vector<LogLine> lines;

 private:
  uint64_t subscription_ = 0;
};

}  // namespace script::testing
