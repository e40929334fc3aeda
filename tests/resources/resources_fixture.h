#pragma once
// One engine on a manual clock with the main-thread dispatcher, a scratch folder laid out as an
// application (persistent data, data, built-in resources, preference file), a log recorder, and
// small builders for bundles and script packs. The static registries are emptied around every
// test.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/assets/builtin_resources.h"
#include "engine/assets/image.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/data/prefs.h"
#include "engine/scene/application.h"
#include "engine/scene/engine.h"
#include "resources/asset_bundle_loader.h"
#include "resources/bundle_writer.h"
#include "resources/resource_manager.h"
#include "sched/main_thread.h"

namespace res_test {

namespace fs = std::filesystem;

struct LogLine {
  std::string text;
  engine::LogType type;
};

// A w x h PNG of one colour.
inline engine::Bytes Png(int w, int h, uint8_t red = 200) {
  engine::Image image{w, h, engine::Bytes(static_cast<size_t>(w * h * 4), 255)};
  for (size_t i = 0; i < image.pixels.size(); i += 4) image.pixels[i] = red;
  return engine::EncodePng(image);
}

class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::ResetToDefaults();
    clock_ = std::make_shared<engine::ManualClock>();
    engine::Clock::Install(clock_);
    engine_ = std::make_unique<engine::Engine>();
    engine_->SetUncapped(true);
    engine::Log::SetMainThread();
    Vesperin::MainThread::initMainThread(false);
    logId_ = engine::Log::Subscribe(
        [this](const std::string& text, const std::string&, engine::LogType type) { logs_.push_back({text, type}); });
    dir_ = fs::temp_directory_path() / ("vesperin_res_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "app");
    fs::create_directories(dir_ / "builtin");
    engine::Application::SetPersistentDataPath((dir_ / "data").string() + "/");
    engine::Application::SetDataPath((dir_ / "app").string() + "/");
    engine::Application::SetVersion("1.0.0");
    engine::Prefs::Open((dir_ / "prefs.json").string());
    engine::BuiltinResources::SetRoot((dir_ / "builtin").string());
    Vesperin::AssetBundleLoader::Reset(true);
    Vesperin::ResourceManager::UnloadAll(true);
  }
  void TearDown() override {
    Vesperin::ResourceManager::UnloadAll(true);
    Vesperin::AssetBundleLoader::Reset(true);
    Vesperin::MainThread::ClearTicks();
    engine::Log::Unsubscribe(logId_);
    engine_.reset();
    engine::BuiltinResources::SetRoot("");
    engine::Prefs::Close();
    engine::Clock::Install(std::make_shared<engine::RealClock>());
    engine::Application::ResetToDefaults();
    fs::remove_all(dir_);
  }

  void Frame(double seconds = 1.0 / 60) {
    clock_->Advance(seconds);
    engine_->Step();
  }

  // Steps frames until `done` holds, bounded by real time (the work runs on other threads).
  template <class Pred>
  bool StepUntil(Pred done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Frame();
      std::this_thread::yield();
    }
    return true;
  }

  size_t Logged(const std::string& part, engine::LogType type) {
    engine::Log::DeliverPending();
    size_t n = 0;
    for (const auto& l : logs_) n += (l.type == type && l.text.find(part) != std::string::npos);
    return n;
  }
  size_t LoggedAny(const std::string& part) {
    engine::Log::DeliverPending();
    size_t n = 0;
    for (const auto& l : logs_) n += l.text.find(part) != std::string::npos;
    return n;
  }
  void ClearLogs() {
    engine::Log::DeliverPending();
    logs_.clear();
  }

  std::string Write(const fs::path& path, const engine::Bytes& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
    return path.string();
  }
  std::string WriteText(const fs::path& path, std::string_view text) { return Write(path, engine::ToBytes(text)); }
  static engine::Bytes Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return engine::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A bundle file under the scratch folder.
  std::string MakeBundle(const std::string& file, const std::vector<Vesperin::BundleEntry>& entries) {
    return Write(dir_ / file, Vesperin::WriteBundle(entries));
  }
  fs::path Data() const { return dir_ / "data"; }

  std::shared_ptr<engine::ManualClock> clock_;
  std::unique_ptr<engine::Engine> engine_;
  uint64_t logId_ = 0;
  std::vector<LogLine> logs_;
  fs::path dir_;
};

}  // namespace res_test
