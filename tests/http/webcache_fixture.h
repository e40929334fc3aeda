#pragma once
// One engine per test on a manual clock, the cache directories in a fresh temporary folder, the
// main-thread dispatcher and the HTTP pump running, and a recorder of log lines. Network waits
// step the engine until a condition holds, bounded in real time; game time moves only by what
// each frame is given.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "hostbase/game_conf.h"
#include "http/cacheable_download_handler.h"
#include "http/icacheable_download_handler.h"
#include "http/web_request_caching_extensions.h"
#include "sched/main_thread.h"
#include "support/peer.h"

namespace webcache_test {

using namespace std::chrono_literals;
using Vesperin::CacheOption;
using Store = Vesperin::ICacheableDownloadHandler;

struct LogLine {
  std::string text;
  engine::LogType type;
};

inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::filesystem::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}

class WebCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::ResetToDefaults();
    clock_ = std::make_shared<engine::ManualClock>();
    engine::Clock::Install(clock_);
    engine::Application::SetTemporaryCachePath((dirs_.Path() / "cache").string());
    engine::Application::SetPersistentDataPath((dirs_.Path() / "data").string());
    engine::Application::SetDeviceUniqueIdentifier("device-1234");
    engine::Application::SetIdentifier("com.vesperin.test");
    StartEngine();
    logId_ = engine::Log::Subscribe([this](const std::string& text, const std::string&, engine::LogType type) {
      logs_.push_back({text, type});
    });
  }

  void TearDown() override {
    engine::Log::Unsubscribe(logId_);
    engine_.reset();
    Vesperin::GameConf::ResEnc = false;
    engine::Application::ResetToDefaults();
  }

  // A new engine over the same directories (the previous one, if any, is gone first).
  void StartEngine() {
    engine_.reset();
    engine_ = std::make_unique<engine::Engine>();
    engine_->SetUncapped(true);
    Store::initVars();
    Vesperin::MainThread::initMainThread(false);
    Vesperin::EnsureHttpPump();
  }

  void Frame(double dt = 0.0) {
    clock_->Advance(dt);
    engine_->Step();
  }

  // Steps frames of `dt` seconds until `done` holds; false after ten real seconds.
  bool StepUntil(const std::function<bool()>& done, double dt = 0.0, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      Frame(dt);
      if (done()) return true;
      std::this_thread::sleep_for(1ms);  // bounded poll for network completion
    }
    return false;
  }

  bool Logged(const std::string& text, engine::LogType type) const {
    for (const auto& l : logs_) {
      if (l.type == type && l.text == text) return true;
    }
    return false;
  }
  bool LoggedPrefix(const std::string& prefix, engine::LogType type) const {
    for (const auto& l : logs_) {
      if (l.type == type && l.text.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  std::filesystem::path TempCacheDir() const { return dirs_.Path() / "cache" / "mWebCache"; }
  std::string DataFile(const std::string& url, CacheOption o = CacheOption::kCacheTemporary) const {
    return Store::GetCachePath(url, o) + "_d";
  }
  std::string TagFile(const std::string& url, CacheOption o = CacheOption::kCacheTemporary) const {
    return Store::GetCachePath(url, o) + "_e";
  }

  test_support::TempDir dirs_{"vesperin-webcache-"};
  std::shared_ptr<engine::ManualClock> clock_;
  std::unique_ptr<engine::Engine> engine_;
  std::vector<LogLine> logs_;
  uint64_t logId_ = 0;
};

}  // namespace webcache_test
