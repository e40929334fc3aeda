// The login screen's skin from a content server served by nginx: none published leaves the
// built-in look, a published skin is downloaded and applied, the next start applies it from the
// cache and revalidates it with a 304, a new skin replaces it, and a withdrawn one (404) removes
// the cached copy. Skins that are not what they should be change nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "download/login_screen_script.h"
#include "download/web_cache.h"
#include "engine/assets/image.h"
#include "engine/assets/sprite.h"
#include "engine/scene/application.h"
#include "http/webcache_fixture.h"
#include "resources/bundle_writer.h"
#include "support/suite_peers.h"

namespace {

namespace fs = std::filesystem;
using namespace webcache_test;
using Vesperin::LoginScreenScript;
using Vesperin::WebCache;

constexpr const char* kSkinPath = "assets/defer_res/login_screen/latest.dat";

engine::Bytes Png(int w) {
  engine::Image image{w, 2, engine::Bytes(static_cast<size_t>(w * 2 * 4), 0x33)};
  return engine::EncodePng(image);
}

engine::Bytes Text(const std::string& s) { return engine::Bytes(s.begin(), s.end()); }

// A template with a VarVars naming `sprites` of the bundle, then pictures `widths` wide.
std::string Skin(const std::vector<int>& widths, const std::string& component = "VarVars") {
  std::string list;
  std::vector<Vesperin::BundleEntry> entries{{"assets/abs/skin/skin.template", {}}};
  for (size_t i = 0; i < widths.size(); ++i) {
    const std::string name = "assets/abs/skin/s" + std::to_string(i) + ".png";
    list += (i ? ", " : "") + std::string("{\"asset\": \"") + name + "\"}";
    entries.push_back({name, Png(widths[i])});
  }
  entries[0].data = Text(R"({"name": "Skin", "components": [{"type": ")" + component + R"(", "fields": {"Sprites": [)" +
                         list + "]}}]}");
  const auto bytes = Vesperin::WriteBundle(entries);
  return std::string(bytes.begin(), bytes.end());
}

std::string NoVarVars() {
  const auto bytes = Vesperin::WriteBundle(
      {{"assets/abs/skin/skin.template", Text(R"({"name": "Skin", "components": []})")}, {"assets/abs/skin/s0.png", Png(3)}});
  return std::string(bytes.begin(), bytes.end());
}

class LoginScreenTest : public test_support::WithSuitePeers<WebCacheTest> {
 protected:
  struct Screen {
    LoginScreenScript* script = nullptr;
    engine::ui::SpriteRenderer* bg = nullptr;
    engine::ui::Image* barBG = nullptr;
    engine::ui::Image* barFill = nullptr;
    // The widths of the three sprites, 0 for none.
    [[nodiscard]] std::vector<int> Widths() const {
      const auto w = [](const std::shared_ptr<engine::Sprite>& s) { return s ? s->GetTexture()->Width() : 0; };
      return {w(bg->sprite), w(barBG->sprite), w(barFill->sprite)};
    }
  };

  void SetUp() override {
    WithSuitePeers::SetUp();
    engine::Application::SetPlatformName("Android");
  }

  std::string Url() const { return nginx_->BaseUrl() + "/" + kSkinPath; }
  void Publish(const std::string& skin) const { nginx_->WriteFile(kSkinPath, skin); }
  void Withdraw() const { fs::remove(nginx_->Root() / kSkinPath); }

  // A login screen; with `toTheEnd` its pass runs until the download's outcome is handled.
  Screen Start(bool toTheEnd = true) {
    Screen s;
    s.bg = engine::SceneObject::Create("BG")->AddComponent<engine::ui::SpriteRenderer>();
    s.barBG = engine::SceneObject::Create("BarBG")->AddComponent<engine::ui::Image>();
    s.barFill = engine::SceneObject::Create("BarFill")->AddComponent<engine::ui::Image>();
    s.script = engine::SceneObject::Create("Login")->AddComponent<LoginScreenScript>();
    s.script->CDN = nginx_->BaseUrl() + "/";
    s.script->BGSpriteRenderer = engine::Handle<engine::ui::SpriteRenderer>(s.bg);
    s.script->progressBG = engine::Handle<engine::ui::Image>(s.barBG);
    s.script->progressFill = engine::Handle<engine::ui::Image>(s.barFill);
    if (toTheEnd) Finish(s);
    return s;
  }
  void Finish(const Screen& s) {
    EXPECT_TRUE(StepUntil([&] { return s.script->Job() && s.script->Job()->IsFinished(); }, 0.05, 20s));
  }
  size_t Logged(const std::string& part) const {
    size_t n = 0;
    for (const auto& l : nginx_->AccessLog()) n += l.find(part) != std::string::npos;
    return n;
  }
  // nginx writes an entry after answering: the count once it has reached `n` (or as it stands).
  size_t LoggedAtLeast(const std::string& part, size_t n) const {
    test_support::PollUntil([&] { return Logged(part) >= n; }, [] {}, 10s, 5ms);
    return Logged(part);
  }
};

TEST_F(LoginScreenTest, SkinIsDownloadedAppliedFromTheCacheReplacedAndWithdrawn) {
  const std::string get = std::string("GET /") + kSkinPath + " 200";
  // Nothing published: the built-in look stays.
  auto none = Start();
  EXPECT_EQ(none.Widths(), (std::vector<int>{0, 0, 0}));

  Publish(Skin({10, 11, 12}));
  auto first = Start();
  EXPECT_EQ(first.Widths(), (std::vector<int>{10, 11, 12}));
  EXPECT_TRUE(WebCache::IsCached(Url(), CacheOption::kCacheTemporary));

  // The next start shows the cached skin before its tag is even asked about, then gets a 304.
  auto cached = Start(false);
  ASSERT_TRUE(StepUntil([&] { return cached.Widths()[0] != 0; }, 0.0, 20s));
  EXPECT_EQ(cached.Widths(), (std::vector<int>{10, 11, 12}));
  EXPECT_FALSE(cached.script->Job()->IsFinished());
  Finish(cached);
  EXPECT_TRUE(nginx_->WaitForAccess(std::string("HEAD /") + kSkinPath + " 304"));
  EXPECT_EQ(cached.Widths(), (std::vector<int>{10, 11, 12}));
  EXPECT_EQ(LoggedAtLeast(get, 1), 1u);

  // A new skin: the cached one first, then the new one.
  Publish(Skin({20, 21, 22}));
  auto replaced = Start(false);
  ASSERT_TRUE(StepUntil([&] { return replaced.Widths()[0] != 0; }, 0.0, 20s));
  EXPECT_EQ(replaced.Widths(), (std::vector<int>{10, 11, 12}));
  Finish(replaced);
  EXPECT_EQ(replaced.Widths(), (std::vector<int>{20, 21, 22}));
  EXPECT_EQ(LoggedAtLeast(get, 2), 2u);

  // Withdrawn: the cached copy goes, so the next start keeps the built-in look.
  Withdraw();
  auto withdrawn = Start();
  EXPECT_FALSE(WebCache::IsCached(Url(), CacheOption::kCacheTemporary));
  EXPECT_EQ(withdrawn.Widths(), (std::vector<int>{20, 21, 22}));  // applied from the cache before the 404
  auto after = Start();
  EXPECT_EQ(after.Widths(), (std::vector<int>{0, 0, 0}));
}

TEST_F(LoginScreenTest, SkinsThatAreNotRightChangeNothing) {
  struct Case {
    std::string name, bytes;
    bool error;
  };
  const auto onlyPicture = Vesperin::WriteBundle({{"assets/abs/skin/s0.png", Png(3)}});
  const auto empty = Vesperin::WriteBundle({});
  const Case cases[] = {
      {"garbage", "not a bundle at all", true},
      {"missing", "", true},
      {"no assets", std::string(empty.begin(), empty.end()), false},
      {"first asset not a template", std::string(onlyPicture.begin(), onlyPicture.end()), true},
      {"two sprites", Skin({4, 5}), false},
      {"four sprites", Skin({4, 5, 6, 7}), false},
      {"no VarVars", NoVarVars(), false},
      {"a field the template cannot set", Skin({4, 5, 6}, "Vesperin.DummyComponent"), true},
  };
  auto screen = Start(false);
  fs::create_directories(dir_ / "skins");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "skins" / c.name;
    if (c.name != "missing") WriteText(path, c.bytes);
    logs_.clear();
    screen.script->setupLoginScreen(path.string());
    EXPECT_EQ(screen.Widths(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(LoggedPrefix("LoginScreenScript setupLoginScreen: ", engine::LogType::Error), c.error);
    if (c.name != "missing") EXPECT_EQ(ReadText(path), c.bytes);
  }
}

}  // namespace
