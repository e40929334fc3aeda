#pragma once
// One engine on a manual clock with the main-thread dispatcher, a scratch folder laid out as an
// application (persistent data, data, built-in resources, preference file), a log recorder, and
// small builders for bundles and script packs. The static registries are emptied around every
// test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/assets/builtin_resources.h"
#include "engine/assets/image.h"
#include "engine/data/prefs.h"
#include "resources/asset_bundle_loader.h"
#include "resources/bundle_writer.h"
#include "resources/resource_manager.h"
#include "support/dispatcher_test.h"

namespace res_test {

namespace fs = std::filesystem;

using LogLine = test_support::LogLine;

// A w x h PNG of one colour.
inline engine::Bytes Png(int w, int h, uint8_t red = 200) {
  engine::Image image{w, h, engine::Bytes(static_cast<size_t>(w * h * 4), 255)};
  for (size_t i = 0; i < image.pixels.size(); i += 4) image.pixels[i] = red;
  return engine::EncodePng(image);
}

class Fixture : public test_support::DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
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
    DispatcherTest::TearDown();
    engine::BuiltinResources::SetRoot("");
    engine::Prefs::Close();
  }

  size_t Logged(const std::string& part, engine::LogType type) {
    DeliverLogs();
    return CountLog(part, type);
  }
  size_t LoggedAny(const std::string& part) {
    DeliverLogs();
    return CountLog(part);
  }

  std::string Write(const fs::path& path, const engine::Bytes& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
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
};

}  // namespace res_test
