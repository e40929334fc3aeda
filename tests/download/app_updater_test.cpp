// AppUpdater against a content server laid out as its URLs expect (served by nginx): both packs
// arrive and the start-up objects are activated, the next start gets two 304s, a failing check is
// retried every second of the manual clock, and a pack that is not ours never replaces the
// installed one.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "download/app_updater.h"
#include "download/downloader.h"
#include "download_files.h"
#include "engine/scene/application.h"
#include "http/webcache_fixture.h"
#include "loaders/lua_source_file.h"
#include "loaders/mobile_loader.h"
#include "loaders/script_pack.h"
#include "resources/bundle_writer.h"
#include "security/player_prefs.h"
#include "support/suite_peers.h"

namespace {

namespace fs = std::filesystem;
using namespace webcache_test;
using Vesperin::AppUpdater;

// Builds a pack with a single record in the form the updater accepts. It returns a string so that
// the same bytes can be published and later compared with the installed file.
std::string ScriptPack(const std::string& source) {
  Vesperin::LuaSourceFile record;
  record.OutFile = "main.lua";
  record.code = engine::Bytes(source.begin(), source.end());
  const auto pack = Vesperin::BuildScriptPack({record});
  return std::string(pack.begin(), pack.end());
}

std::string ResourcePack(const std::string& asset) {
  const auto bytes = Vesperin::WriteBundle({{"assets/abs/a.txt", engine::Bytes(asset.begin(), asset.end())}});
  return std::string(bytes.begin(), bytes.end());
}

// Fixes the version and platform that the update URL is built from, so packs published under
// v1.2.3/android are the ones asked for. The pre-release key lives in the player preferences and
// outlasts a test, so it is deleted at the end.
class AppUpdaterTest : public test_support::WithSuitePeers<WebCacheTest> {
 protected:
  void SetUp() override {
    WithSuitePeers::SetUp();
    engine::Application::SetVersion("1.2.3");
    engine::Application::SetPlatformName("Android");
  }
  void TearDown() override {
    Vesperin::PlayerPrefs::DeleteKey("__preversion__");
    WithSuitePeers::TearDown();
  }

  // The content server's folder for the default channel.
  void Publish(const std::string& folder, const std::string& spack, const std::string& rpack) {
    nginx_->WriteFile(folder + "s.paks", spack);
    nginx_->WriteFile(folder + "r.pak", rpack);
  }

  // Creates an updater that activates next once both packs are ready. Tests pass next switched off
  // and wait for it to come on. The CDN is given with its trailing slash, and the rest of the URL
  // follows directly.
  AppUpdater* Make(const std::string& cdn, engine::SceneObject* next) {
    auto* so = engine::SceneObject::Create("Updater");
    auto* u = so->AddComponent<AppUpdater>();
    u->CDN = cdn;
    u->finishedAcvite.emplace_back(next);
    return u;
  }

  std::string Persistent(const char* name) const { return (dir_ / "data" / name).string(); }

  // Matches any part of an access log line, so method, path and status can be asked for together,
  // as in "GET /...s.paks 304".
  size_t LogCount(const std::string& part) const {
    size_t n = 0;
    for (const auto& l : nginx_->AccessLog()) n += l.find(part) != std::string::npos;
    return n;
  }
};

TEST_F(AppUpdaterTest, BaseUrlFollowsChannelPreReleaseAndPlatform) {
  auto* u = engine::SceneObject::Create("U")->AddComponent<AppUpdater>();
  u->CDN = "https://cdn/";
  struct Case {
    std::string platform, channel, pre, url;
  };
  const Case cases[] = {
      {"Android", "", "", "https://cdn/assets/update/v1.2.3/android/"},
      {"IPhonePlayer", "", "", "https://cdn/assets/update/v1.2.3/ios/"},
      {"Android", "", "1", "https://cdn/assets/update/v1.2.3-pre/android/"},
      {"IPhonePlayer", "gp", "", "https://cdn/assets/update-gp/v1.2.3/ios/"},
      {"Android", "gp", "yes", "https://cdn/assets/update/v1.2.3-pre/android/"},
  };
  // One updater serves all cases: BaseUrl() reads platform, channel and preference anew at each
  // call. Any value that is not empty means pre-release, "yes" as much as "1", and it wins over
  // the channel: "gp" with "yes" gives update/v1.2.3-pre, without the -gp.
  for (const auto& c : cases) {
    engine::Application::SetPlatformName(c.platform);
    u->PublisherChannel = c.channel;
    if (c.pre.empty())
      Vesperin::PlayerPrefs::DeleteKey("__preversion__");
    else
      Vesperin::PlayerPrefs::SetString("__preversion__", c.pre);
    EXPECT_EQ(u->BaseUrl(), c.url) << c.platform << " " << c.channel << " " << c.pre;
  }
}

TEST_F(AppUpdaterTest, BothPacksArriveThenTheNextStartGetsTwo304s) {
  const std::string folder = "assets/update/v1.2.3/android/";
  const std::string spack = ScriptPack("return 'new'");
  const std::string rpack = ResourcePack(download_test::Pattern(3000));
  Publish(folder, spack, rpack);
  auto* next = engine::SceneObject::Create("Login");
  // Activation is the signal the wait below looks for, so the object must start inactive.
  next->SetActive(false);
  auto* u = Make(nginx_->BaseUrl() + "/", next);
  auto* bar = engine::SceneObject::Create("Bar")->AddComponent<engine::ui::Image>();
  auto* label = engine::SceneObject::Create("Label")->AddComponent<engine::ui::Text>();
  // Starts empty, so that the full bar checked below must come from the updater.
  bar->SetFillAmount(0);
  u->progressBar = engine::Handle<engine::ui::Image>(bar);
  u->progressBarText = engine::Handle<engine::ui::Text>(label);
  ASSERT_TRUE(StepUntil([&] { return next->IsActiveSelf(); }, 0.05, 20s));
  EXPECT_TRUE(u->IsReady());
  EXPECT_EQ(bar->GetFillAmount(), 1.0f);
  EXPECT_EQ(label->GetText(), "100.0%");
  EXPECT_EQ(ReadText(Persistent("s.paks")), spack);
  EXPECT_EQ(ReadText(Persistent("r.pak")), rpack);
  EXPECT_EQ(u->progress, 1.0f);
  EXPECT_EQ(u->progressText, "100.0%");
  // The installed script pack opens and its record parses: what the next start boots from.
  const auto opened = Vesperin::OpenPack(engine::ReadWholeFile(Persistent("s.paks")));
  // Tells an encrypted pack from a plain bundle that merely opens.
  EXPECT_TRUE(opened.decrypted);
  ASSERT_NE(opened.bundle, nullptr);
  // The phone loader of the next start reads the new script from it.
  Vesperin::MobileLoader loader;
  loader.loadFile(Persistent("s.paks"));
  ASSERT_EQ(loader.Records().size(), 1u);
  // The loader names the record without the ".lua" of its OutFile.
  EXPECT_EQ(loader.Records()[0].first, "main");
  const auto& code = loader.Records()[0].second.code;
  EXPECT_EQ(std::string(code.begin(), code.end()), "return 'new'");

  // A second updater over the same data folder plays the next start. The script pack is checked
  // with a conditional GET and the resource pack with a HEAD; both answer 304, so the installed
  // files are kept and no body is sent again.
  auto* again = engine::SceneObject::Create("Login2");
  again->SetActive(false);
  Make(nginx_->BaseUrl() + "/", again);
  ASSERT_TRUE(StepUntil([&] { return again->IsActiveSelf(); }, 0.05, 20s));
  EXPECT_EQ(LogCount("GET /" + folder + "s.paks 304"), 1u);
  EXPECT_EQ(LogCount("HEAD /" + folder + "r.pak 304"), 1u);
  EXPECT_EQ(LogCount("GET /" + folder + "s.paks 200"), 1u);  // the first start's body only
}

TEST_F(AppUpdaterTest, FailingChecksAreRetriedEverySecondUntilTheyPass) {
  // The server is shared by the suite: each test has a version of its own.
  engine::Application::SetVersion("1.2.4");
  auto* next = engine::SceneObject::Create("Login");
  next->SetActive(false);
  const std::string folder = "assets/update/v1.2.4/android/";
  auto* u = Make(nginx_->BaseUrl() + "/", next);  // nothing published yet: 404
  // Three seconds of the manual clock: about three retries of each pack, never ready.
  ASSERT_TRUE(StepUntil([&] { return LogCount("GET /" + folder + "s.paks 404") >= 3; }, 0.1, 20s))
      << testing::PrintToString(nginx_->AccessLog());
  EXPECT_FALSE(u->IsReady());
  EXPECT_FALSE(next->IsActiveSelf());
  // The wait above watches only s.paks, so the checks of r.pak may be one behind.
  EXPECT_GE(LogCount("HEAD /" + folder + "r.pak 404"), 2u);
  // The same updater has to pick the packs up at a later retry; nothing restarts it.
  Publish(folder, ScriptPack("return 1"), ResourcePack("r"));
  ASSERT_TRUE(StepUntil([&] { return next->IsActiveSelf(); }, 0.1, 20s));
}

TEST_F(AppUpdaterTest, ServerErrorsThenAServerDownAreRetriedNoSoonerThanASecondApart) {
  engine::Application::SetVersion("1.2.6");
  const std::string folder = "assets/update/v1.2.6/android/";
  auto* next = engine::SceneObject::Create("Login");
  next->SetActive(false);
  auto* u = Make(fault_->HttpUrl() + "/fail500/", next);
  // Each check is one download of the URL: a new one appearing is a new attempt.
  struct Attempts {
    std::shared_ptr<iWebCache::Downloader> last;
    int count = 0;
    std::vector<double> at;
  } s;
  const auto watch = [&] {
    // BaseUrl() is asked at each step, so the watch follows the updater when the CDN changes
    // below.
    auto running = iWebCache::Downloader::Running(u->BaseUrl() + "s.paks");
    if (running && running != s.last) {
      ++s.count;
      // Engine time, which StepUntil moves on by a fixed step, so the gaps do not depend on how
      // fast the machine is.
      s.at.push_back(engine::Time::UnscaledTime());
    }
    s.last = running;
  };
  ASSERT_TRUE(StepUntil([&] { watch(); return s.count >= 3; }, 0.1, 20s));
  // Nothing listens on the free port, so these attempts fail to connect instead of getting an HTTP
  // status. The running updater takes the new address at a later retry.
  u->CDN = "http://127.0.0.1:" + std::to_string(test_support::FreeLoopbackPort()) + "/";  // down
  ASSERT_TRUE(StepUntil([&] { watch(); return s.count >= 6; }, 0.1, 20s));
  // The gaps include the one across the change of server. 0.999 instead of 1 leaves room for
  // rounding when steps of 0.1 are added up.
  for (size_t i = 1; i < s.at.size(); ++i) EXPECT_GE(s.at[i] - s.at[i - 1], 0.999) << i;
  EXPECT_FALSE(u->SPackReady());
  EXPECT_FALSE(u->RPackReady());
  EXPECT_FALSE(next->IsActiveSelf());

  // Published before the CDN points here, so the first attempt at this server already finds both
  // packs.
  Publish(folder, ScriptPack("return 3"), ResourcePack("up"));
  u->CDN = nginx_->BaseUrl() + "/";
  ASSERT_TRUE(StepUntil([&] { return next->IsActiveSelf(); }, 0.1, 20s));
}

TEST_F(AppUpdaterTest, APackThatIsNotOursNeverReplacesTheInstalledOne) {
  engine::Application::SetVersion("1.2.5");
  const std::string folder = "assets/update/v1.2.5/android/";
  fs::create_directories(dir_ / "data");
  // Stand for an earlier install; their texts are easy to recognise if either file is touched.
  WriteText(Persistent("s.paks"), "installed script pack");
  WriteText(Persistent("r.pak"), "installed resource pack");
  // A plain (unencrypted) bundle of records: readable only because decryption would hand it back.
  Vesperin::LuaSourceFile record;
  record.OutFile = "main.lua";
  record.code = engine::Bytes{'x'};
  // BuildScriptBundle leaves out the encryption that BuildScriptPack adds, so the records are well
  // formed and only the missing encryption can get the pack refused. The resource pack, in
  // contrast, is not a bundle at all.
  const auto plain = Vesperin::BuildScriptBundle({record});
  Publish(folder, std::string(plain.begin(), plain.end()), "not a bundle");
  auto* next = engine::SceneObject::Create("Login");
  next->SetActive(false);
  auto* u = Make(nginx_->BaseUrl() + "/", next);
  // The second complete download shows that the first was refused and asked for again, so the
  // checks below do not run before a verdict was reached.
  ASSERT_TRUE(StepUntil([&] { return LogCount("GET /" + folder + "s.paks 200") >= 2; }, 0.1, 20s));
  EXPECT_FALSE(u->SPackReady());
  EXPECT_FALSE(u->RPackReady());
  EXPECT_EQ(ReadText(Persistent("s.paks")), "installed script pack");
  EXPECT_EQ(ReadText(Persistent("r.pak")), "installed resource pack");

  // Earlier refusals must not stick: with proper packs in the same place, the same updater
  // finishes and replaces the old script pack.
  Publish(folder, ScriptPack("return 2"), ResourcePack("ok"));
  ASSERT_TRUE(StepUntil([&] { return next->IsActiveSelf(); }, 0.1, 20s));
  EXPECT_NE(ReadText(Persistent("s.paks")), "installed script pack");
}

}  // namespace
