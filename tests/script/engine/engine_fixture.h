#pragma once
// A manual clock, an uncapped engine and a script environment with the engine types, plus a log
// recorder and helpers to run snippets and step frames.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "script/engine/engine_types.h"
#include "script/environment.h"
#include "script/lua_error.h"

namespace enginelua_test {

struct LogLine {
  std::string text;
  std::string stack;
  engine::LogType type;
};

class EngineLuaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::SetMainThread();
    engine::Log::SetStderrEnabled(false);
    engine::Log::DeliverPending();
    engine::Application::ResetToDefaults();
    clock = std::make_shared<engine::ManualClock>();
    engine::Clock::Install(clock);
    eng = std::make_unique<engine::Engine>();
    eng->SetUncapped(true);
    subscription_ = engine::Log::Subscribe([this](const std::string& text, const std::string& stack, engine::LogType t) {
      lines.push_back({text, stack, t});
    });
    env = std::make_unique<script::Environment>();
    script::EngineTypes::Install(*env);
  }
  void TearDown() override {
    env.reset();
    eng.reset();
    engine::Log::DeliverPending();
    engine::Log::Unsubscribe(subscription_);
    engine::Log::SetStderrEnabled(true);
    engine::Application::ResetToDefaults();
  }

  void Run(const std::string& code) { env->DoString(code, "test"); }
  template <class T>
  T Eval(const std::string& expr) {
    auto results = env->DoString("return " + expr, "test");
    if (results.empty()) return script::Value().As<T>();
    return results.front().As<T>();
  }
  // The message of the Lua error the snippet raises, or "" when it runs.
  std::string ErrorOf(const std::string& code) {
    try {
      env->DoString(code, "test");
    } catch (const script::LuaError& e) {
      return e.Message();
    }
    return "";
  }
  // Advances the clock by `dt` and runs one frame.
  bool Frame(double dt = 0.02) {
    clock->Advance(dt);
    return eng->Step();
  }
  // Log lines that contain `part`.
  int CountLines(const std::string& part) const {
    int n = 0;
    for (const auto& l : lines) n += l.text.find(part) != std::string::npos;
    return n;
  }

  std::shared_ptr<engine::ManualClock> clock;
  std::unique_ptr<engine::Engine> eng;
  std::unique_ptr<script::Environment> env;
  std::vector<LogLine> lines;

 private:
  uint64_t subscription_ = 0;
};

}  // namespace enginelua_test
