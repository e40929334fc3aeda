#pragma once
// The shared DispatcherTest (tests/support) with the cache directories in the test's temporary
// folder and the HTTP pump running. Network waits step the engine until a condition holds,
// bounded in real time; game time moves only by what each frame is given.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "hostbase/game_conf.h"
#include "http/cacheable_download_handler.h"
#include "http/icacheable_download_handler.h"
#include "http/web_request_caching_extensions.h"
#include "sched/main_thread.h"
#include "support/dispatcher_test.h"
#include "support/peer.h"
#include "support/wait.h"

namespace webcache_test {

using namespace std::chrono_literals;
using Vesperin::CacheOption;
using Store = Vesperin::ICacheableDownloadHandler;

inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::filesystem::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}

class WebCacheTest : public test_support::DispatcherTest {
 protected:
  WebCacheTest() { frameSeconds_ = 0.0; }
  void SetUp() override {
    DispatcherTest::SetUp();
    engine::Application::SetTemporaryCachePath((dir_ / "cache").string());
    engine::Application::SetPersistentDataPath((dir_ / "data").string());
    engine::Application::SetDeviceUniqueIdentifier("device-1234");
    engine::Application::SetIdentifier("com.vesperin.test");
    StartEngine();
  }

  void TearDown() override {
    engine_.reset();
    Vesperin::GameConf::ResEnc = false;
    DispatcherTest::TearDown();
  }

  // A new engine over the same directories (the previous one, if any, is gone first).
  void StartEngine() {
    engine_.reset();
    engine_ = std::make_unique<engine::Engine>();
    engine_->SetUncapped(uncapped_);
    Store::initVars();
    Vesperin::MainThread::initMainThread(false);
    Vesperin::EnsureHttpPump();
  }

  // Steps frames of `dt` seconds until `done` holds; false after `limit` of real time.
  bool StepUntil(const std::function<bool()>& done, double dt = 0.0, std::chrono::milliseconds limit = 10s) {
    return test_support::PollUntil(
        done, [&] { Frame(dt); }, limit, 1ms);
  }

  // Lines whose text is exactly `text`, or begins with `prefix`.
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

  std::filesystem::path TempCacheDir() const { return dir_ / "cache" / "mWebCache"; }
  std::string DataFile(const std::string& url, CacheOption o = CacheOption::kCacheTemporary) const {
    return Store::GetCachePath(url, o) + "_d";
  }
  std::string TagFile(const std::string& url, CacheOption o = CacheOption::kCacheTemporary) const {
    return Store::GetCachePath(url, o) + "_e";
  }
};

}  // namespace webcache_test
